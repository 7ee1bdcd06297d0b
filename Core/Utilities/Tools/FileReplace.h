#pragma once
// Replacing a file's whole content so that no moment leaves it truncated or
// mixed: the bytes go to a new file beside it, which is renamed over it.
#include <cstddef>
#include <string>
#include <vector>

namespace Vessan {

struct TextPiece {
    const char* data;
    std::size_t size;
};

// Writes the pieces, in order, as the new content of path. The temporary file
// is created exclusively (never an existing file, never a link) in the target's
// folder, and on failure only that file is removed. A path holding a NUL byte is
// refused (EINVAL) before anything is touched. With sync the content reaches the
// disk before the rename. Returns 0, or the errno of the failure.
int replaceFileContent(const std::string& path, const std::vector<TextPiece>& pieces, bool sync);
int replaceFileContent(const std::string& path, const std::string& text, bool sync);

// True when path is a name replaceFileContent gives the temporary file of target
// (both as the same kind of path: full, or the names alone).
bool isTemporaryFor(const std::string& path, const std::string& target);

// True when the text can name a file: it holds no NUL byte.
bool isPathText(const std::string& path);

} // namespace Vessan
