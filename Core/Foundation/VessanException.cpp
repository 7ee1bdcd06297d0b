#include "Core/Foundation/VessanException.h"

#include <iostream>

namespace Vessan {

std::string sourceFileName(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash != std::string::npos)
        return path.substr(slash + 1);
    auto backslash = path.rfind('\\');
    if (backslash != std::string::npos)
        return path.substr(backslash + 1);
    return path;
}

void writeLocationLine(const char* file, int line, const char* function, const std::string& message)
{
    std::cerr << sourceFileName(file) << " " << line << " " << function << " " << message << std::endl;
}

} // namespace Vessan
