#include "algorithms/ZarnexIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>

#include "Core/Utilities/Tools/StringUtils.h"
#include "utils/tools/ChemUtils.h"

namespace Vessan {
namespace {

// Default float format (like printf's %g) at the given precision, in the "C" locale.
std::string formatNumber(double value, std::streamsize precision)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(precision);
    out << value;
    return out.str();
}

void openBlock(std::ostream& report, const std::string& name)
{
    report << name << " = {\n";
}

void closeBlock(std::ostream& report)
{
    report << "}\n";
}

std::string failure(const std::string& path, int code)
{
    return "cannot write the file " + path + ": " + std::strerror(code);
}

// A new file beside the target, created exclusively so that no other writer shares it.
int createTemporary(const std::string& target, std::string& temporary)
{
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target + "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".tmp";
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

void writeTextBlock(std::ostream& report, const std::string& name, const std::string& text,
                    const std::string& separator)
{
    openBlock(report, name);
    for (const auto& piece : split(text, separator, 1))
        report << splitAndJoin(piece, "\n", " ") << "\n";
    closeBlock(report);
}

void writeArrayBlock(std::ostream& report, const std::string& name, const std::vector<double>& values)
{
    report.precision(15);
    openBlock(report, name);
    for (double value : values)
        report << formatNumber(value, 15) << "\n";
    closeBlock(report);
}

void writeKeyValue(std::ostream& report, const std::string& name, const std::string& text)
{
    report << name << " = " << text << "\n";
}

void writeKeyNumber(std::ostream& report, const std::string& name, double value)
{
    report << name << " = " << formatNumber(value, report.precision()) << "\n";
}

std::string reportFilePath(const std::string& datadir)
{
    return utf8ToAnsi(datadir + "/results.zarnexout");
}

bool writeTextFile(const std::string& path, const std::string& text, std::string* error)
{
    const std::string target = utf8ToAnsi(path);
    std::string temporary;
    int fd = createTemporary(target, temporary);
    if (fd < 0) {
        if (error)
            *error = failure(path, errno);
        return false;
    }
    bool good = writeAll(fd, text) && ::fsync(fd) == 0;
    int code = errno;
    if (::close(fd) != 0 && good) {
        good = false;
        code = errno;
    }
    if (good && ::rename(temporary.c_str(), target.c_str()) != 0) {
        good = false;
        code = errno;
    }
    if (!good) {
        ::unlink(temporary.c_str());
        if (error)
            *error = failure(path, code);
    }
    return good;
}

} // namespace Vessan
