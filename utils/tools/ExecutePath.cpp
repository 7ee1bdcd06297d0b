/*
 * Finds the directory of the running program through /proc and holds a path set by callers.
 */
#include "utils/tools/ExecutePath.h"

#include <unistd.h>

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
    // readlink writes no terminator, so the text is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return std::string();
    return directoryOfPath(std::string(buffer, static_cast<std::size_t>(length)));
}

void set_current_execute_path(const std::string& path)
{
    currentExecutePath = path;
}

} // namespace Vessan
