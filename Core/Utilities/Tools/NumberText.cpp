/*
 * Converts text to numbers through the strto*_l functions with one fixed "C" locale, so a process
 * locale with a decimal comma cannot change the result. The textTo functions hand convertWhole a
 * small converter and their own error texts, and it turns the end pointer and errno into
 * exceptions. A converter for a narrower type reports its range by setting errno to ERANGE itself.
 */
#include "Core/Utilities/Tools/NumberText.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace Vessan {
namespace {

locale_t cLocale()
{
    // Created on first use and then shared by all conversions for the life of the process.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Text after the number is no error: "12ab" gives 12 and sets *consumed to 2. When an exception is
// thrown, *consumed keeps its old value.
template <typename T, typename Convert>
T convertWhole(const std::string& text, std::size_t* consumed, const char* invalid, const char* range, Convert convert)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // A successful strto* call does not reset errno, so an ERANGE left from earlier would look
    // like an overflow here.
    errno = 0;
    auto value = convert(begin, &end);
    if (end == begin)
        throw std::invalid_argument(invalid);
    if (errno == ERANGE)
        throw std::out_of_range(range);
    if (consumed)
        *consumed = static_cast<std::size_t>(end - begin);
    return static_cast<T>(value);
}

} // namespace

// Unlike textToDouble, this throws nothing: the caller judges the result by end and errno, which
// is not cleared first.
double cLocaleStrtod(const char* text, char** end)
{
    return strtod_l(text, end, cLocale());
}

int textToInt(const std::string& text, std::size_t* consumed, int base)
{
    return convertWhole<int>(text, consumed, "invalid stoi argument", "stoi argument out of range",
                             [base](const char* b, char** e) {
                                 long long v = strtoll_l(b, e, base, cLocale());
                                 // "2147483648" fits a long long but is one past INT_MAX, so it
                                 // becomes ERANGE.
                                 if (errno == 0 && (v < INT_MIN || v > INT_MAX))
                                     errno = ERANGE;
                                 return v;
                             });
}

long long textToLongLong(const std::string& text, std::size_t* consumed, int base)
{
    return convertWhole<long long>(text, consumed, "invalid stoll argument", "stoll argument out of range",
                                   [base](const char* b, char** e) { return strtoll_l(b, e, base, cLocale()); });
}

unsigned long textToULong(const std::string& text, std::size_t* consumed, int base)
{
    // The reported type is 32 bits wide: a magnitude past it is out of range, and a
    // negated value wraps modulo 2^32 as strtoul does.
    return convertWhole<unsigned long>(text, consumed, "invalid stoul argument", "stoul argument out of range",
                                       [base](const char* b, char** e) -> unsigned long long {
                                           unsigned long long v = strtoull_l(b, e, base, cLocale());
                                           if (errno != 0)
                                               return v;
                                           // "-1" arrives as 2^64 - 1, has magnitude 1 and returns
                                           // 4294967295; "4294967296" gets the magnitude 2^64 -
                                           // 2^32 and is out of range.
                                           unsigned long long magnitude = v > UINT32_MAX ? 0 - v : v;
                                           if (magnitude > UINT32_MAX)
                                               errno = ERANGE;
                                           return v & UINT32_MAX;
                                       });
}

unsigned long long textToULongLong(const std::string& text, std::size_t* consumed, int base)
{
    return convertWhole<unsigned long long>(text, consumed, "invalid stoull argument", "stoull argument out of range",
                                            [base](const char* b, char** e) { return strtoull_l(b, e, base, cLocale()); });
}

double textToDouble(const std::string& text, std::size_t* consumed)
{
    return convertWhole<double>(text, consumed, "invalid stod argument", "stod argument out of range",
                                [](const char* b, char** e) { return strtod_l(b, e, cLocale()); });
}

} // namespace Vessan
