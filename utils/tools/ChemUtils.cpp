#include "utils/tools/ChemUtils.h"

#include <regex>

#include "Core/Utilities/Tools/StringUtils.h"

namespace Vessan {
namespace {

bool isSkippedAtomPiece(const std::string& piece)
{
    char first = piece.front();
    return (first >= '0' && first <= '9') || first == '%' || piece.find("card") != std::string::npos ||
           piece.find("Card") != std::string::npos;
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
    static const std::regex label("([a-zA-Z]+)\\d+");
    std::string out;
    for (const auto& piece : split(geometry, ",", 1)) {
        if (isSkippedAtomPiece(piece))
            continue;
        std::smatch match;
        if (std::regex_search(piece, match, label))
            out += match[1].str() + match.suffix().str();
        else
            out += piece;
        out += ",";
    }
    return out;
}

} // namespace Vessan
