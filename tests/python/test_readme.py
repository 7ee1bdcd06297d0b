"""Every code block of the README runs as written, each in a new interpreter or
shell inside a temporary folder. A block preceded by
<!-- readme-test: skip (reason) --> is left out, with its reason given; a
`print(...)  # NUMBER` line must print that number to the digits shown."""
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
FENCE = re.compile(r"(<!-- readme-test: skip \((?P<reason>[^)]*)\) -->\s*\n)?```(?P<lang>\w*)\n(?P<body>.*?)```",
                   re.S)


def blocks():
    text = (ROOT / "README.md").read_text()
    found = []
    for number, match in enumerate(FENCE.finditer(text), 1):
        line = text[:match.start("body")].count("\n")
        found.append(pytest.param(match.group("lang"), match.group("body"), match.group("reason"),
                                  id="line%d-%s" % (line, match.group("lang") or "text")))
    return found


def printed_numbers(body):
    """The numbers in `print(...)  # -1.13728 Eh` comments, with their tolerance."""
    expected = []
    for value in re.findall(r"^\s*print\(.*\)\s*#\s*(-?\d+\.\d+)", body, re.M):
        expected.append((float(value), 0.5 * 10.0 ** -len(value.split(".")[1])))
    return expected


def workspace(tmp_path):
    """The checkout's examples and the interpreter's environment, seen from a
    temporary folder, so that what a block writes stays there."""
    (tmp_path / "examples").symlink_to(ROOT / "examples")
    (tmp_path / ".venv").symlink_to(Path(sys.prefix))
    return tmp_path


def test_the_readme_has_python_and_shell_blocks():
    kinds = [param.values[0] for param in blocks()]
    assert kinds.count("python") >= 2 and "sh" in kinds
    # Python blocks always run.
    assert all(param.values[2] is None for param in blocks() if param.values[0] == "python")


@pytest.mark.parametrize("lang, body, reason", blocks())
def test_block_runs_as_written(lang, body, reason, tmp_path):
    if reason is not None:
        pytest.skip(reason)
    assert lang in ("python", "sh"), "a block of unknown language: " + lang
    command = [sys.executable, "-c", body] if lang == "python" else ["bash", "-euo", "pipefail", "-c", body]
    env = dict(os.environ, PATH=os.path.dirname(sys.executable) + os.pathsep + os.environ.get("PATH", ""))
    done = subprocess.run(command, capture_output=True, text=True, timeout=900, cwd=workspace(tmp_path), env=env)
    assert done.returncode == 0, done.stdout + done.stderr
    # The module's log shares standard output; the printed numbers are the last
    # lines that are a number alone (Python flushes its output at exit).
    outputs = [float(x) for x in re.findall(r"^(-?\d+\.\d+)$", done.stdout, re.M)]
    expected = printed_numbers(body)
    assert len(outputs) >= len(expected)
    for (value, tolerance), got in zip(expected, outputs[len(outputs) - len(expected):]):
        assert got == pytest.approx(value, abs=tolerance)
