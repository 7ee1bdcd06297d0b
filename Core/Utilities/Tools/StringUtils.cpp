/*
 * Splits, trims and converts text by fixed ASCII rules. The two number conversions fail in the
 * same way: they print a line to stdout, clear the caller's flag if one is given and return 0, so
 * only the flag tells a failure from a real zero. Trimming and the white-space test share one
 * blank list, and splitting in mode 1 trims its pieces with it.
 */
#include "Core/Utilities/Tools/StringUtils.h"

#include <cerrno>
#include <climits>
#include <iostream>

#include "Core/Utilities/Tools/NumberText.h"

namespace Vessan {
namespace {

const char* const kBlanks = " \f\n\r\t\v";

void reportConversion(const char* kind, const char* text)
{
    std::cout << kind << text << std::endl;
}

bool isAsciiUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool isAsciiLower(unsigned char c) { return c >= 'a' && c <= 'z'; }

} // namespace

std::vector<std::string> split(const std::string& text, const std::string& delimiters, int mode)
{
    std::vector<std::string> pieces;
    if (mode == 1) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t start = text.find_first_not_of(delimiters, pos);
            if (start == std::string::npos)
                break;
            std::size_t stop = text.find_first_of(delimiters, start);
            std::string piece = trim(text.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
            if (!piece.empty())
                pieces.push_back(std::move(piece));
            if (stop == std::string::npos)
                break;
            pos = stop + 1;
        }
        return pieces;
    }
    // Every delimiter ends a piece, even an empty one: "a,,b" split at the comma gives "a", "" and
    // "b", and an empty text gives one empty piece. With no delimiters the whole text is one
    // piece.
    std::size_t pos = 0;
    while (true) {
        std::size_t stop = delimiters.empty() ? std::string::npos : text.find_first_of(delimiters, pos);
        if (stop == std::string::npos) {
            pieces.push_back(text.substr(pos));
            return pieces;
        }
        pieces.push_back(text.substr(pos, stop - pos));
        pos = stop + 1;
    }
}

double stringToDouble(const std::string& text, bool* ok)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an ERANGE left by an
    // earlier call would be taken for this one's.
    errno = 0;
    double value = cLocaleStrtod(begin, &end);
    bool good = true;
    if (end == begin) {
        reportConversion("Invalid argument: ", "invalid stod argument");
        good = false;
    } else if (errno == ERANGE) {
        reportConversion("Out of Range error: ", "stod argument out of range");
        good = false;
    }
    if (ok)
        *ok = good;
    return good ? value : 0.0;
}

int stringToInt(const std::string& text, bool* ok, int kind)
{
    static const int bases[] = {2, 10, 16};
    if (kind < 0 || kind > 2) {
        if (ok)
            *ok = true;
        return 0;
    }
    try {
        int value = textToInt(text, nullptr, bases[kind]);
        if (ok)
            *ok = true;
        return value;
    } catch (const std::invalid_argument& e) {
        reportConversion("Invalid argument: ", e.what());
    } catch (const std::out_of_range& e) {
        reportConversion("Out of Range error: ", e.what());
    }
    if (ok)
        *ok = false;
    return 0;
}

bool isDecimalIndex(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long long value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        // Tested after each digit, so value never passes INT_MAX * 10 + 9 and cannot overflow,
        // however long the text. "2147483648" is refused, while "007" passes.
        if (value > INT_MAX)
            return false;
    }
    return true;
}

std::string toLower(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        if (isAsciiUpper(static_cast<unsigned char>(c)))
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string toUpper(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        if (isAsciiLower(static_cast<unsigned char>(c)))
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool isWhite(char c)
{
    // The explicit length leaves out the list's closing null, so '\0' does not count as white
    // space.
    return std::char_traits<char>::find(kBlanks, std::char_traits<char>::length(kBlanks), c) != nullptr;
}

std::string trim(const std::string& text)
{
    std::size_t last = text.find_last_not_of(kBlanks);
    // An empty or all-blank text ends here, so the search for the first character below always
    // finds one. For " a b " last is 3 and first is 1, which gives "a b".
    if (last == std::string::npos)
        return std::string();
    std::size_t first = text.find_first_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

} // namespace Vessan
