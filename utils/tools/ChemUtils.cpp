/*
 * Normalises the text of molecular geometries and holds a few small string helpers. Several
 * geometries are cut at ";" and each one at ",", after which an atom piece is either dropped or
 * loses the running number of its label. The line check applies the same normalisation before it
 * tries each atom, so it judges the text as the normalisation leaves it. A fault comes back as
 * text and not as an exception. The functions share no state.
 */
#include "utils/tools/ChemUtils.h"

#include <algorithm>

#include "Core/Utilities/Tools/StringUtils.h"
#include "geometry/Mole.h"

namespace Vessan {
namespace {

bool isSkippedAtomPiece(const std::string& piece)
{
    // front() needs a piece that is not empty; the split that feeds this drops empty ones.
    char first = piece.front();
    return (first >= '0' && first <= '9') || first == '%' || piece.find("card") != std::string::npos ||
           piece.find("Card") != std::string::npos;
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The first run of letters directly followed by digits loses the digits and
// whatever stood before it ("H1" -> "H", "Li12" -> "Li"); a label without one
// stays as it is.
std::string bareLabel(const std::string& label)
{
    std::size_t start = 0;
    while (start < label.size()) {
        while (start < label.size() && !isLetter(label[start]))
            ++start;
        std::size_t letters = start;
        while (letters < label.size() && isLetter(label[letters]))
            ++letters;
        // "C-H1" shows the search: "C" is followed by "-", so the scan goes on to "H", finds the
        // digit and returns "H". Text after the digits is kept, so "H1a" gives "Ha".
        if (letters > start && letters < label.size() && isDigit(label[letters])) {
            std::size_t digits = letters;
            while (digits < label.size() && isDigit(label[digits]))
                ++digits;
            return label.substr(start, letters - start) + label.substr(digits);
        }
        start = letters;
    }
    return label;
}

} // namespace

std::string utf8ToAnsi(const std::string& text)
{
    return text;
}

std::string makeIndexedPath(const std::string& directory, const std::string& prefix, int index,
                            const std::string& suffix)
{
    return directory + "/" + prefix + std::to_string(index) + suffix;
}

std::string splitAndJoin(const std::string& text, const std::string& delimiters, const std::string& joiner)
{
    std::string joined;
    bool first = true;
    for (const auto& piece : split(text, delimiters, 1)) {
        if (!first)
            joined += joiner;
        joined += piece;
        first = false;
    }
    return joined;
}

std::string normalizeGeoms(const std::string& geoms)
{
    std::string out;
    for (const auto& geometry : split(geoms, ";", 1))
        out += normalizeAtomLabels(geometry) + ";";
    return out;
}

std::string normalizeAtomLabels(const std::string& geometry)
{
    std::string out;
    for (const auto& piece : split(geometry, ",", 1)) {
        if (isSkippedAtomPiece(piece))
            continue;
        // Only the label, the first token, can carry a running number: the
        // coordinates ("1e6", "0.0074e2") stay as written.
        const std::size_t labelEnd = std::min(piece.find_first_of(" \t"), piece.size());
        // "H1 0 0 0" has labelEnd = 2 and becomes "H 0 0 0,". A piece without blanks counts as
        // label to its end.
        out += bareLabel(piece.substr(0, labelEnd)) + piece.substr(labelEnd) + ",";
    }
    return out;
}

std::string geometryLineFault(const std::string& line)
{
    for (const auto& geometry : split(line, ";", 1)) {
        for (const auto& atom : splitString(normalizeAtomLabels(geometry), ",")) {
            try {
                // Called for its exception alone; the result is not used.
                atomText(atom);
            } catch (const std::exception&) {
                return "an atom is not a symbol and three coordinates";
            }
        }
    }
    return {};
}

} // namespace Vessan
