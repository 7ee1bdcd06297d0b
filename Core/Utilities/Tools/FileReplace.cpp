#include "Core/Utilities/Tools/FileReplace.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace Vessan {
namespace {

// The target's path with its file name shortened, so that a temporary name
// made from it stays a valid name.
std::string temporaryStem(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, base + std::min<std::size_t>(target.size() - base, 160));
}

// A name beside the target that is fresh on every call and that no one can
// foresee (so no file planted under it makes every attempt fail).
std::string temporaryName(const std::string& target)
{
    static std::atomic<unsigned long> serial{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    char tag[64];
    std::snprintf(tag, sizeof tag, ".%ld.%lu.%016llx.tmp", static_cast<long>(::getpid()), serial++,
                  static_cast<unsigned long long>(random()));
    return temporaryStem(target) + tag;
}

// The length of the run of decimal digits (lower-case hexadecimal ones with hex)
// from text[at] on.
std::size_t digitRun(const std::string& text, std::size_t at, bool hex)
{
    std::size_t end = at;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (!((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f')))
            break;
    }
    return end - at;
}

int createTemporary(const std::string& target, std::string& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryName(target);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// All pieces through as few system calls as the kernel allows; 0 or an errno.
int writePieces(int fd, std::vector<TextPiece> pieces)
{
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const TextPiece& piece : pieces)
        if (piece.size > 0)
            vectors.push_back(iovec{const_cast<char*>(piece.data), piece.size});
    std::size_t first = 0;
    while (first < vectors.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - first, IOV_MAX));
        const ssize_t written = ::writev(fd, vectors.data() + first, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written == 0 ? EIO : errno;
        std::size_t left = static_cast<std::size_t>(written);
        while (first < vectors.size() && left >= vectors[first].iov_len)
            left -= vectors[first++].iov_len;
        if (left > 0) {
            vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
            vectors[first].iov_len -= left;
        }
    }
    return 0;
}

// Puts the new file in the target's place. A rename over an existing file makes
// some file systems (ext4) write the new file out at once and wait for the old
// one, so every short-lived version of a record would reach the disk. Swapping
// the two names and unlinking the old version lets an old version that was never
// written out simply vanish. Plain rename where there is nothing to swap with or
// the file system cannot swap.
int putInPlace(const std::string& temporary, const std::string& target)
{
    struct stat found;
    if (::lstat(target.c_str(), &found) == 0 && S_ISDIR(found.st_mode))
        return EISDIR;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        // The temporary name now holds the old version.
        if (::unlink(temporary.c_str()) == 0 || errno != EISDIR)
            return 0;
        // A folder took the target's place meanwhile: it goes back where it was.
        ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
        return EISDIR;
    }
    if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != EXDEV)
        return errno;
    return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}

} // namespace

bool isTemporaryFor(const std::string& path, const std::string& target)
{
    const std::string stem = temporaryStem(target);
    if (path.size() <= stem.size() || path.compare(0, stem.size(), stem) != 0)
        return false;
    // ".<pid>.<serial>.<16 hex digits>.tmp" and nothing after it.
    std::size_t at = stem.size();
    for (int field = 0; field < 3; ++field) {
        if (at >= path.size() || path[at] != '.')
            return false;
        const std::size_t length = digitRun(path, ++at, field == 2);
        if (length == 0 || (field == 2 && length != 16))
            return false;
        at += length;
    }
    return path.compare(at, std::string::npos, ".tmp") == 0;
}

bool isPathText(const std::string& path)
{
    return path.find('\0') == std::string::npos;
}

int replaceFileContent(const std::string& path, const std::vector<TextPiece>& pieces, bool sync)
{
    if (path.empty() || !isPathText(path))
        return EINVAL;
    std::string temporary;
    const int fd = createTemporary(path, temporary);
    if (fd < 0)
        return errno;
    int code = writePieces(fd, pieces);
    if (code == 0 && sync && ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && (code = putInPlace(temporary, path)) == 0)
        return 0;
    ::unlink(temporary.c_str());
    return code;
}

int replaceFileContent(const std::string& path, const std::string& text, bool sync)
{
    return replaceFileContent(path, std::vector<TextPiece>{{text.data(), text.size()}}, sync);
}

} // namespace Vessan
