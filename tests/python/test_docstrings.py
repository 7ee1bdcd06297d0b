"""help() inside Python: every registered class, function, method and property
of the module explains itself (the signature line alone does not count)."""
import enum
import inspect
import re

import pytest

import pyzarnex as pz

SIGNATURE = re.compile(r"^(\d+\. )?[\w.]+\(.*\)( -> .*)?$")


def overload_texts(doc):
    """The text each overload adds after its signature line."""
    lines = (doc or "").strip().split("\n")
    if len(lines) > 1 and lines[1].strip() == "Overloaded function.":
        parts = re.split(r"^\d+\. ", "\n".join(lines[2:]), flags=re.M)
        return ["\n".join(part.split("\n")[1:]).strip() for part in parts if part.strip()]
    return ["\n".join(line for line in lines if not SIGNATURE.match(line.strip())).strip()]


def registered():
    """(name, object, kind) of everything the module registers itself."""
    found = []
    for name, value in vars(pz).items():
        if name.startswith("__"):
            continue
        if inspect.isclass(value):
            found.append((name, value, "class"))
            if hasattr(value, "__members__"):  # an enum: its methods are pybind11's own
                continue
            for member, item in vars(value).items():
                if member in ("__module__", "__doc__", "__dict__", "__weakref__") or member.startswith("_pybind11"):
                    continue
                if isinstance(item, property) or callable(item):
                    found.append(("%s.%s" % (name, member), item, "property" if isinstance(item, property) else "method"))
        elif callable(value) and not isinstance(value, enum.Enum) and type(value).__name__ == "builtin_function_or_method":
            found.append((name, value, "function"))
    return found


def test_the_module_registers_what_is_checked():
    kinds = {kind for _, _, kind in registered()}
    assert kinds == {"class", "method", "function", "property"}
    names = {name for name, _, _ in registered()}
    assert {"Mole", "Mole.HF", "Mole.__init__", "Zarnex.getLossFuncValue", "Zarnex.qvec",
            "PauliOperator.__add__", "directly_run_config", "QOptimizationResult.fun_val"} <= names


@pytest.mark.parametrize("name, item, kind", registered(), ids=lambda x: x if isinstance(x, str) else "")
def test_every_registered_item_has_a_docstring(name, item, kind):
    doc = item.__doc__
    if kind == "class":
        assert doc and len(doc.split()) >= 3, name
        return
    for text in overload_texts(doc):
        assert len(text.split()) >= 3, "%s: %r" % (name, doc)


def test_mole_help_names_its_arguments():
    doc = pz.Mole.__init__.__doc__
    for words in ("geometry", "angstrom", "bohr", "2S+1", "Cartesian", "not read", "rectangular"):
        assert words in doc, words
