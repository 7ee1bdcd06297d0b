#pragma once
// Value kinds of the settings readers and the list of known keys, defined with
// the key table in ZarnexKeyTable.cpp.
#include <cstddef>
#include <string>
#include <vector>

#include "utils/tools/ConfigParser.h"

namespace Vessan {

// The datadir value as the run uses it: quotes at both ends removed, "/"
// appended; an empty value gives "./".
std::string normaliseDatadir(std::string value);
// Every key a settings reader or the configuration checks know.
std::vector<std::string> knownConfigKeys();
// The keys of the map that no reader and no check knows, sorted.
std::vector<std::string> unknownConfigKeys(const ConfigValues& values);

// Leading blanks, an optional sign, the decimal digits that follow; none gives 0.
long long lenientInteger(const std::string& text);
// The longest floating-number prefix after leading blanks; none gives 0.0.
double lenientReal(const std::string& text);
// lenientReal truncated toward zero; negative values give 0.
std::size_t lenientCount(const std::string& text);

// Pieces of the text (split in skipping mode) through stringToInt / stringToDouble:
// a piece that is not a number is reported on standard output and counts as 0.
std::vector<int> stringToIntList(const std::string& text, const std::string& separator);
std::vector<double> stringToDoubleList(const std::string& text, const std::string& separator);

// "start,end,count": count evenly spaced values from start to end.
std::vector<double> generatePESValues(const std::string& text, const std::string& separator);

} // namespace Vessan
