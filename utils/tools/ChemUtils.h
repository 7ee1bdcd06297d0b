#pragma once
// Small text and path helpers shared by the driver's readers and writers.
#include <string>

namespace Vessan {

// Text in the platform's narrow code page; Linux takes UTF-8 as it is.
std::string utf8ToAnsi(const std::string& text);

// directory + "/" + prefix + index + suffix; the "/" is added even after a trailing one.
std::string makeIndexedPath(const std::string& directory, const std::string& prefix, int index,
                            const std::string& suffix);

// Splits at any of the delimiters (runs count once, pieces trimmed, empty pieces
// dropped) and joins the pieces with the joiner between neighbours.
std::string splitAndJoin(const std::string& text, const std::string& delimiters, const std::string& joiner);

// Every geometry of a ";"-separated text through normalizeAtomLabels, each followed by ";".
std::string normalizeGeoms(const std::string& geoms);

// Numbered atom labels ("H1 0 0 0") become element symbols ("H 0 0 0"); pieces that
// start with a digit or "%", or mention a card, are dropped. Each kept piece ends with ",".
std::string normalizeAtomLabels(const std::string& geometry);

// Why the molecule cannot read a line of the geoms block, or an empty text:
// each atom the labels' normalisation keeps, of each ";"-separated geometry,
// must be a symbol and three coordinates. Whether the symbol is an element is
// the molecule's own check. Writes nothing.
std::string geometryLineFault(const std::string& line);

} // namespace Vessan
