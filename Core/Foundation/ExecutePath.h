#pragma once
// The execution path: the directory prefix under which the "basis" folder is found.
#include <string>

namespace Vessan {

// Process-wide; set at import to the host program's directory, replaced from Python.
extern std::string currentExecutePath;

// Directory of the running program's executable, with its trailing "/"
// (empty when the path has no separator).
std::string getExecutableDir();

// Cuts a path after its last "/", keeping the separator.
std::string directoryOfPath(const std::string& path);

// Stores the path unchanged: no separator is appended.
void set_current_execute_path(const std::string& path);

// The data folder installed beside the binary that holds this library
// ("<dir>/pyzarnex_data/"; the module and the package sit side by side).
std::string installedDataDir();

// The path of a data file ("basis/sto3g.g94"): under the execution path, else
// under the installed data folder. Throws naming both places when neither has it.
std::string findDataFile(const std::string& relative);

} // namespace Vessan
