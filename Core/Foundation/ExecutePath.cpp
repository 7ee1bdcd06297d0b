/*
 * Finds data files on disk. findDataFile tries the process-wide execution path first, then the
 * folder beside the binary that contains this code, which installedDataDir learns from dladdr.
 * Paths are joined by plain concatenation, so a prefix naming a folder must already end in "/".
 */
#include "Core/Foundation/ExecutePath.h"

#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace Vessan {

std::string currentExecutePath;

std::string directoryOfPath(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string getExecutableDir()
{
    char buffer[1024];
    // readlink adds no terminating null, so the string is built from the returned length; a longer
    // path is cut to 1023 bytes.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return std::string();
    return directoryOfPath(std::string(buffer, static_cast<std::size_t>(length)));
}

void set_current_execute_path(const std::string& path)
{
    currentExecutePath = path;
}

std::string installedDataDir()
{
    static const char marker = 0; // any object of this binary names its file
    Dl_info info{};
    if (dladdr(&marker, &info) == 0 || !info.dli_fname)
        return std::string();
    const std::string dir = directoryOfPath(info.dli_fname);
    return dir.empty() ? std::string() : dir + "pyzarnex_data/";
}

std::string findDataFile(const std::string& relative)
{
    const std::string first = currentExecutePath + relative;
    if (std::ifstream(first).is_open())
        return first;
    const std::string installed = installedDataDir();
    // Without the empty check, an unknown folder would turn this into a second lookup relative to
    // the working directory.
    if (!installed.empty() && std::ifstream(installed + relative).is_open())
        return installed + relative;
    throw std::runtime_error(first + " not exist! Not in the installed data either (" +
                             (installed.empty() ? std::string("unknown folder") : installed + relative) +
                             "); point the module at a data folder with "
                             "pyzarnex.set_current_execute_path(folder + \"/\")");
}

} // namespace Vessan
