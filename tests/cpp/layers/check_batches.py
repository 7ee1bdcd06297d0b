#!/usr/bin/env python3
"""Nothing a source file sets reaches the files after it in a batch.

Usage: check_batches.py SOURCE_ROOT

A unity build compiles a target's files in batches, each batch one translation
unit, so whatever a file leaves set at its end applies to every later file of
its batch, and only there: the same file compiled on its own sees none of it.
Such a leak need not show as an error (a pragma that switches off fused
multiply-adds changed the code of its neighbours without a word), so a batched
build compiles exactly what a file-by-file build compiles only if no file
leaves anything set. The rule, checked in every C++ source and header of the
tree (bench/ too, although its files are compiled alone):

- No `#pragma` outside a function body; in headers `#pragma once` is the one
  exception. Inside a function body only the pragmas bound to the statement
  after them are allowed: `omp ...`, `GCC unroll`, `GCC ivdep`. A compile
  option that must hold for a whole file goes to that file's source
  properties in CMake instead.
- No using-directive (`using namespace X;`) at namespace scope: neither at
  file scope nor inside a named or unnamed namespace block nor in an
  `extern "C"` block, since an unnamed namespace is shared by the whole batch
  and a named one is reopened by the files that use it. They are allowed only
  inside a function body (a class scope takes none). Using-declarations and
  namespace aliases are not checked.
- In a source file (not a header) every macro it `#define`s is `#undef`'d by
  the end of the file. Headers keep their macros: the files that include them
  see them compiled either way.

Braces are followed through comments, string and character literals (raw
strings too) and preprocessor lines; a brace whose statement starts with
`namespace`, `inline namespace` or `extern "..."` opens a namespace scope,
every other one a scope that is not (a function or class body, an
initialiser). Both branches of a conditional are read, so a file whose braces
do not balance that way is reported as one the check cannot follow.
Before the source tree, the check runs on small planted files to show that it
reports each kind.
"""
import os
import re
import sys
import tempfile

SOURCE_SUFFIXES = (".c", ".cc", ".cpp")
HEADER_SUFFIXES = (".h", ".hpp", ".hh", ".inl")
STATEMENT_PRAGMAS = re.compile(r"(omp|GCC\s+(unroll|ivdep))\b")
TOKEN = re.compile(
    r"""(?P<directive>^[^\S\n]*\#(?:\\\n|[^\n])*)
      | (?P<space>[^\S\n]+|\n)
      | (?P<comment>//[^\n]*|/\*.*?\*/)
      | (?P<raw>(?:u8|[uUL])?R"(?P<delim>[^()\\\s]*)\(.*?\)(?P=delim)")
      | (?P<string>(?:u8|[uUL])?"(?:\\.|[^"\\\n])*")
      | (?P<number>\.?\d(?:[eEpP][+-]|['\w.])*)
      | (?P<char>(?:u8|[uUL])?'(?:\\.|[^'\\\n])*')
      | (?P<word>[A-Za-z_]\w*)
      | (?P<other>::|.)""",
    re.S | re.X | re.M,
)
USING_DIRECTIVE = ("using-directive at namespace scope reaches the files after it in a batch;"
                   " qualify the names or move it into the functions that use it")


def tokens(text):
    """(line, kind, text) of each token but spaces and comments; a preprocessor
    line, its continuations joined and its comments dropped, is one token."""
    line = 1
    for match in TOKEN.finditer(text):
        kind = "raw" if match.lastgroup == "delim" else match.lastgroup
        token = match.group(0)
        if kind == "directive":
            token = re.sub(r"/\*.*?\*/|//.*", " ", token.replace("\\\n", " ")).strip()
        if kind not in ("space", "comment"):
            yield line, kind, token
        line += match.group(0).count("\n")


def opens_namespace(head):
    """Whether a brace after these tokens of its statement opens a namespace
    scope: `namespace`, `namespace A::B`, `inline namespace B` or `extern "C"`."""
    i = len(head)
    if i and re.match(r"[A-Za-z_]\w*$", head[i - 1]) and head[i - 1] != "namespace":
        i -= 1
        while i >= 2 and head[i - 1] == "::" and re.match(r"[A-Za-z_]\w*$", head[i - 2]):
            i -= 2
    if i and head[i - 1] == "namespace":
        return True
    return len(head) >= 2 and head[-2] == "extern" and head[-1].startswith('"')


def scoped_tokens(text):
    """(line, kind, text, in namespace scope) of each token, the scope being the
    one the token stands in; raises ValueError if the braces do not balance."""
    stack = []  # per open brace: whether it opens a namespace scope
    head = []  # the tokens of the current statement
    for line, kind, token in tokens(text):
        yield line, kind, token, all(stack)
        if kind == "directive":
            continue
        if token == "{":
            stack.append(opens_namespace(head))
        elif token == "}":
            if not stack:
                raise ValueError
            stack.pop()
        head = [] if token in ("{", "}", ";") else head + [token]
    if stack:
        raise ValueError


def file_problems(path, text):
    """The leaks of one file, in line order."""
    header = path.endswith(HEADER_SUFFIXES)
    found, defined = [], {}
    previous = ""
    try:
        for line, kind, token, at_namespace in scoped_tokens(text):
            if kind == "directive":
                found += directive_problems(path, line, token, header, at_namespace, defined)
                continue
            if at_namespace and previous == "using" and token == "namespace":
                found.append(f"{path}:{line}: {USING_DIRECTIVE}")
            previous = token
    except ValueError:
        return [f"{path}: braces do not balance when both branches of each conditional are read;"
                " the check cannot follow this file"]
    found += [f"{path}:{line}: macro {macro} is still defined at the end of the file; #undef it there"
              for macro, line in defined.items()]
    return sorted(found, key=lambda message: int(message.split(":")[1]))


def directive_problems(path, line, directive, header, at_namespace, defined):
    """The leak a preprocessor line makes, if any; follows the macros the file defines in `defined`."""
    match = re.match(r"#\s*(\w+)\s*(.*)", directive)
    name, rest = match.groups() if match else ("", "")
    if name == "define" and not header:
        defined[re.match(r"\w*", rest).group(0)] = line
    elif name == "undef":
        defined.pop(rest.strip(), None)
    elif name == "pragma" and not (header and rest == "once") and not (
            not at_namespace and STATEMENT_PRAGMAS.match(rest)):
        return [f"{path}:{line}: #pragma {rest} reaches the files after it in a batch;"
                " set a file's compile options in CMake"]
    return []


def checked_files(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == ".":
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES):
                yield os.path.normpath(os.path.join(rel, name)).replace(os.sep, "/")


def problems(root):
    found = []
    for path in checked_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            found += file_problems(path, f.read())
    return found


PLANTED = {
    # Each kind of leak once, at file scope and in namespace blocks.
    "leaks.cpp": """#include <vector>
#pragma GCC optimize("fp-contract=off")
#define KEPT(x) (x)
#define DROPPED 1
using namespace std;
namespace named {
using namespace std;
}
namespace {
namespace inner { using namespace std; }
}
extern "C" {
using namespace std;
}
namespace outer::inner {
using namespace std;
}
#undef DROPPED
""",
    # What may stay: statement pragmas and using-directives in function bodies,
    # class bodies and initialisers, look-alikes in comments and literals.
    "clean.cpp": """// using namespace std; #pragma in a comment
/* using namespace std;
#define COMMENTED 1 */
#include <vector>
namespace fs = std::filesystem;
using std::vector;
struct Point {
    Point() : x{1}, y{2} {}
    int x, y;
};
int table[] = {1, 2};
int sum(const char* s)
{
    using namespace std;
    const char* raw = R"x(using namespace std; { #pragma once)x";
    char brace = '{';
    int n = 1'000'000;
#pragma omp parallel for
    for (int i = 0; i < n; ++i) {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            n += s[j] + raw[0] + brace;
    }
    return n;
}
#define LOCAL(a) \\
    ((a) + 1)
int three() { return LOCAL(2); }
#undef LOCAL
""",
    # A header keeps its macros and its #pragma once, but not a directive or another pragma.
    "tools.h": """#pragma once
#pragma GCC diagnostic ignored "-Wshadow"
#define HEADER_MACRO 1
inline int one() { using namespace std; return 1; }
using namespace std;
""",
    "broken.cpp": """namespace a {
#if 1
void f() {
#else
void f(int) {
#endif
}
}
""",
}

PLANTED_EXPECTED = [
    "broken.cpp: braces do not balance when both branches of each conditional are read;"
    " the check cannot follow this file",
    'leaks.cpp:2: #pragma GCC optimize("fp-contract=off") reaches the files after it in a batch;'
    " set a file's compile options in CMake",
    "leaks.cpp:3: macro KEPT is still defined at the end of the file; #undef it there",
    "leaks.cpp:5: using-directive at namespace scope reaches the files after it in a batch;"
    " qualify the names or move it into the functions that use it",
    "leaks.cpp:7: using-directive at namespace scope reaches the files after it in a batch;"
    " qualify the names or move it into the functions that use it",
    "leaks.cpp:10: using-directive at namespace scope reaches the files after it in a batch;"
    " qualify the names or move it into the functions that use it",
    "leaks.cpp:13: using-directive at namespace scope reaches the files after it in a batch;"
    " qualify the names or move it into the functions that use it",
    "leaks.cpp:16: using-directive at namespace scope reaches the files after it in a batch;"
    " qualify the names or move it into the functions that use it",
    'tools.h:2: #pragma GCC diagnostic ignored "-Wshadow" reaches the files after it in a batch;'
    " set a file's compile options in CMake",
    "tools.h:5: using-directive at namespace scope reaches the files after it in a batch;"
    " qualify the names or move it into the functions that use it",
]


def planted_files_are_caught():
    """Planted files with each kind of leak and with every allowed look-alike:
    exactly the leaks are reported."""
    with tempfile.TemporaryDirectory() as root:
        for name, text in PLANTED.items():
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        found = problems(root)
    if found != PLANTED_EXPECTED:
        print("the check itself is broken; on the planted files it reported:", *found, sep="\n  ")
        return False
    return True


def main(root):
    if not planted_files_are_caught():
        return 1
    found = problems(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
