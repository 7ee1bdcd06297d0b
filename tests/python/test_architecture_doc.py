"""docs/architecture.md describes the layers the layering check enforces."""
import importlib.util
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DOC = ROOT / "docs" / "architecture.md"


@pytest.fixture(scope="module")
def checker():
    spec = importlib.util.spec_from_file_location("check_layers", ROOT / "tests/cpp/layers/check_layers.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def doc():
    return DOC.read_text(encoding="utf-8")


def section(text, title):
    """The lines of the section that starts with the heading `title`, up to the next heading of its level."""
    level = title.split(" ")[0]
    lines = text.splitlines()
    start = lines.index(title) + 1
    end = next((i for i in range(start, len(lines)) if re.match(rf"{level} ", lines[i])), len(lines))
    return lines[start:end]


def layer_rows(text):
    """(layer, [prefixes]) of each row of the layer table, in order."""
    rows = []
    for line in section(text, "## Layers"):
        match = re.match(r"\|\s*(\d+)\s*\|([^|]*)\|", line)
        if match:
            rows.append((int(match.group(1)), re.findall(r"`([^`]+)`", match.group(2))))
    return rows


def test_layer_table_is_the_checkers(checker, doc):
    assert layer_rows(doc) == [(layer, list(prefixes)) for layer, prefixes in checker.LAYERS]


def test_layer_table_lists_folders_only(doc):
    # A file of another layer than its folder's moves to a folder of its layer.
    entries = [prefix for _, prefixes in layer_rows(doc) for prefix in prefixes]
    assert entries and [e for e in entries if not (ROOT / e).is_dir()] == []


def test_every_exception_is_explained(checker, doc):
    missing = [name for entry in checker.EXCEPTIONS for name in entry[:2] if f"`{name}`" not in doc]
    assert missing == []


def test_every_file_the_doc_names_exists(doc):
    named = {name for name in re.findall(r"`([A-Za-z_./]+/[A-Za-z_./]+)`", doc)}
    assert named, "the page names no file"
    # Headers are named as they are included: from the root or from include/.
    assert sorted(n for n in named if not (ROOT / n).exists() and not (ROOT / "include" / n).exists()) == []


def test_readme_links_the_page():
    assert "(docs/architecture.md)" in (ROOT / "README.md").read_text(encoding="utf-8")
