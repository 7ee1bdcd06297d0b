#pragma once
// Text helpers used by every reader of configuration, molecule and operator texts.
// Number conversion and letter case always follow the "C" locale.
#include <string>
#include <vector>

namespace Vessan {

// Mode 1: pieces trimmed, empty pieces dropped; any other mode keeps every piece.
std::vector<std::string> split(const std::string& text, const std::string& delimiters, int mode);

// strtod in the C locale; on failure prints a line to stdout, sets *ok false, returns 0.
double stringToDouble(const std::string& text, bool* ok = nullptr);

// kind 0: base 2, 1: base 10, 2: base 16 (optional 0x); 32-bit signed range.
int stringToInt(const std::string& text, bool* ok = nullptr, int kind = 1);

// Decimal digits only (at least one), of a value within the int range.
bool isDecimalIndex(const std::string& text);

std::string toLower(const std::string& text);
std::string toUpper(const std::string& text);

// Blank, \f, \n, \r, \t or \v: the white space trim removes.
bool isWhite(char c);

// Removes blank, \f, \n, \r, \t and \v from both ends.
std::string trim(const std::string& text);

} // namespace Vessan
