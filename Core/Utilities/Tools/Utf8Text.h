#pragma once
// UTF-8 checks for text that reaches files: record values, the report, paths.
#include <cstddef>
#include <string>

namespace Vessan {

// Length of the UTF-8 sequence that starts at text[i], or 0 when the bytes
// there are not one (overlong forms, surrogates and code points above
// U+10FFFF included).
std::size_t utf8SequenceLength(const std::string& text, std::size_t i);

bool isValidUtf8(const std::string& text);

// The text with every byte that starts no valid sequence replaced by U+FFFD.
std::string toValidUtf8(const std::string& text);

} // namespace Vessan
