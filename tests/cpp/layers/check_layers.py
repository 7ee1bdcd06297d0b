#!/usr/bin/env python3
"""Layers include downward only.

Usage: check_layers.py SOURCE_ROOT

Every C++ file of the library belongs to the layer of the longest path prefix
in LAYERS. A project header it includes (resolved against the root, include/
and the file's own folder) must lie in the same layer or a lower one, unless
EXCEPTIONS lists that header for the file or its folder. Prints each upward
include, each file in no layer and each exception no longer used, and exits 1
if there is any.
Before the source tree, the check runs on a small planted tree to show that
it finds what it should.
"""
import os
import re
import sys
import tempfile

# (layer, path prefixes). Lower numbers are lower layers.
LAYERS = [
    # Framework value types that every layer uses: state vectors and flat
    # complex matrices, gate-type codes, the framework's exceptions.
    (0, ["Core/Utilities/Tools/QStat.h", "Core/QuantumCircuit/GateType.h",
         "Core/Utilities/Tools/VessanException.h", "Core/Utilities/Tools/VessanException.cpp"]),
    # State-vector kernels: free functions over plain arrays.
    (1, ["Core/VirtualQuantumProcessor/Kernels"]),
    # Simulator back ends, the noisy back end and noise models.
    (2, ["Core/VirtualQuantumProcessor"]),
    # Gates, circuits and programs; machines (the cloud machine included);
    # the IR writer, traversal and tools.
    (3, ["Core/QuantumCircuit", "Core/QuantumMachine", "Core/QuantumCloud", "Core/Utilities"]),
    # Operators and variational expressions.
    (4, ["Components/Operator", "Core/Variational"]),
    # Molecule, CCSD and DFT with the chemistry logger; mappings, Hamiltonian
    # simulation and ansatzes; optimizers and the optimisation library.
    (5, ["geometry", "include/geometry", "utils/LoggerHolder.h", "utils/LoggerHolder.cpp", "mappings",
         "Components/HamiltonianSimulation", "ansatzs", "Components/Optimizer", "Components/OptLib"]),
    # The driver, its settings and I/O, and the chemistry utilities.
    (6, ["algorithms", "include/algorithms", "utils"]),
    # The Python module.
    (7, ["bindings"]),
]

# Upward includes the design itself asks for: (file or folder, included
# header, why).
EXCEPTIONS = [
    ("Core/VirtualQuantumProcessor/CPUImplQPU.cpp", "Core/QuantumMachine/QDebugNode.h",
     "the back end's debug operation hands its state vector to the debug-node interface of the machines"),
    ("Core/VirtualQuantumProcessor/NoiseQPU/NoiseNodes.h", "Core/QuantumCircuit/QNoiseNode.h",
     "Kraus noise nodes are program nodes"),
    ("Core/VirtualQuantumProcessor/NoiseQPU/NoiseProgGenerator.h", "Core/Utilities/Tools/QNodeDeepCopy.h",
     "noise insertion is a deep copy of the program with noise nodes added"),
    ("Core/VirtualQuantumProcessor/NoiseQPU/NoiseProgGenerator.cpp", "Core/QuantumMachine/TavrenDebug.h",
     "each inserted Kraus node follows the shared debug node, which saves the state it draws from"),
    ("geometry", "utils/tools/ExecutePath.h",
     "basis-set and grid files are read under the execution path that the module sets at import"),
]

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".inl", ".c", ".cc", ".cpp")
SKIPPED_DIRS = ("tests", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')


def in_prefix(path, prefix):
    return path == prefix or path.startswith(prefix + "/")


def layer_of(path, layers):
    best = None
    for layer, prefixes in layers:
        for prefix in prefixes:
            if in_prefix(path, prefix) and (best is None or len(prefix) > len(best[1])):
                best = (layer, prefix)
    return None if best is None else best[0]


def source_files(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == ".":
            dirs[:] = [d for d in dirs if not d.startswith((".", "build")) and d not in SKIPPED_DIRS]
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel, name)).replace(os.sep, "/")


def resolve(root, path, included):
    for base in ("", "include", os.path.dirname(path)):
        candidate = os.path.normpath(os.path.join(base, included)).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None  # a system or dependency header


def problems(root, layers, exceptions):
    found = []
    used = set()
    for path in source_files(root):
        layer = layer_of(path, layers)
        if layer is None:
            found.append(f"{path}: in no layer; add its folder to LAYERS")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                header = match and resolve(root, path, match.group(1))
                if not header:
                    continue
                target = layer_of(header, layers)
                if target is None or target <= layer:
                    continue
                exception = next((e for e in exceptions if header == e[1] and in_prefix(path, e[0])), None)
                if exception:
                    used.add(exception)
                    continue
                found.append(f'{path}:{number}: includes "{match.group(1)}" (layer {target}) from layer {layer}')
    for exception in exceptions:
        if exception not in used:
            found.append(f"exception no longer used: {exception[0]} -> {exception[1]}")
    return found


def planted_tree_is_caught():
    """A tree with one downward include, one listed and one unlisted upward
    include, and a file in no layer: exactly the last two are reported."""
    files = {
        "low/a.h": '#include "high/b.h"\n',
        "low/c.cpp": '#include "low/a.h"\n#include <vector>\n',
        "low/d.cpp": '  #  include "high/b.h"\n',
        "high/b.h": '#include "low/a.h"\n',
        "other/e.cpp": "",
    }
    layers = [(0, ["low"]), (1, ["high"])]
    exceptions = [("low/a.h", "high/b.h", "planted")]
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        found = problems(root, layers, exceptions)
    expected = ['low/d.cpp:1: includes "high/b.h" (layer 1) from layer 0',
                "other/e.cpp: in no layer; add its folder to LAYERS"]
    if found != expected:
        print("the check itself is broken; on the planted tree it reported:", *found, sep="\n  ")
        return False
    return True


def main(root):
    if not planted_tree_is_caught():
        return 1
    found = problems(root, LAYERS, EXCEPTIONS)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
