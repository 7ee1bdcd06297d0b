#pragma once
// The report "results.zarnexout": entry writers that append to the report text,
// and the file writer that stores it.
#include <ostream>
#include <string>
#include <vector>

namespace Vessan {

// name = {, one line per piece of text cut at the separator (lines inside a
// piece joined by blanks), }.
void writeTextBlock(std::ostream& report, const std::string& name, const std::string& text,
                    const std::string& separator);
// name = {, one number per line with 15 significant digits, }; the stream keeps precision 15.
void writeArrayBlock(std::ostream& report, const std::string& name, const std::vector<double>& values);
// name = text
void writeKeyValue(std::ostream& report, const std::string& name, const std::string& text);
// name = number, in the stream's current precision.
void writeKeyNumber(std::ostream& report, const std::string& name, double value);

// datadir + "/results.zarnexout", converted for the file system.
std::string reportFilePath(const std::string& datadir);

// Replaces the file's content by the text through a temporary file in the same
// folder, so a failure never leaves a truncated file. On failure returns false and
// puts the reason into *error.
[[nodiscard]] bool writeTextFile(const std::string& path, const std::string& text, std::string* error = nullptr);

} // namespace Vessan
