#include "Core/Foundation/VessanException.h"

#include <iostream>

#include "Core/Foundation/RunContext.h"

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
    // A message may quote the run's configuration: it shows through the run's mask.
    const RunContext* run = currentRunContext();
    std::cerr << sourceFileName(file) << " " << line << " " << function << " " << (run ? run->masked(message) : message)
              << std::endl;
}

} // namespace Vessan
