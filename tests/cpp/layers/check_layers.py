#!/usr/bin/env python3
"""Layers include downward only.

Usage: check_layers.py SOURCE_ROOT

Every C++ file of the library belongs to the layer of the longest folder
prefix in LAYERS. An entry of LAYERS is a folder: a file given on its own, or
a folder the tree does not have, is reported (a file is placed by moving it
into a folder of its layer). A project header a file includes (resolved
against the root, include/ and the file's own folder) must lie in the same
layer or a lower one, unless EXCEPTIONS lists that header for the file or its
folder. Prints each upward include, each file in no layer and each exception
no longer used, and exits 1 if there is any.
Folders do not include each other in a loop either: the entries of LAYERS are
the nodes, every include between two of them (listed exceptions too) an edge,
and each loop is printed with one include per edge. Any loop fails the check;
no list excuses one.
Before the source tree, the check runs on small planted trees to show that
it finds what it should.
"""
import os
import re
import sys
import tempfile

# (layer, path prefixes). Lower numbers are lower layers.
LAYERS = [
    # Framework value types that every layer uses: state vectors and flat
    # complex matrices, gate-type codes, the framework's exceptions; qubit and
    # classical-bit handles and qubit lists, shared by circuits and machines;
    # the execution path that data files are read under; bit operations on
    # masks and numeric constants; the run context (the mask and the logger a
    # run shows its text through, current for the threads working for it).
    (0, ["Core/Foundation"]),
    # State-vector and density-matrix kernels: free functions over plain arrays.
    (1, ["Core/VirtualQuantumProcessor/Kernels"]),
    # Framework tools: text, numbers and files, the JSON configuration and the
    # configuration map, gate-type names, matrices, Pauli Hamiltonians.
    (1, ["Core/Utilities/Tools", "Core/Utilities/QProgInfo"]),
    # Simulator back ends, noise models and the noisy back end; the interface
    # through which a back end hands its state to a debug node.
    (2, ["Core/VirtualQuantumProcessor"]),
    # Gates, circuits and programs, with their traversal, deep copy and
    # flattening.
    (3, ["Core/QuantumCircuit"]),
    # Machines: qubits and memory, running programs, noise insertion, the
    # debug node, expectations; the machine factory.
    (4, ["Core/QuantumMachine"]),
    # The IR writer and the cloud machine, which sends that IR.
    (5, ["Core/Utilities/Compiler", "Core/QuantumCloud"]),
    # Variational expressions: a graph of matrix values, the coefficients of
    # the variational operators.
    (6, ["Core/Variational/Expression"]),
    # Operators; variational circuits and the nodes bound to a machine, which
    # take operators.
    (6, ["Components/Operator", "Core/Variational"]),
    # Molecule, CCSD and DFT with the chemistry logger; mappings, Hamiltonian
    # simulation and ansatzes; optimizers and the optimisation library.
    (7, ["geometry", "include/geometry", "utils/logger", "mappings", "Components/HamiltonianSimulation", "ansatzs",
         "Components/Optimizer", "Components/OptLib"]),
    # The driver, its settings and I/O, and the chemistry utilities.
    (8, ["algorithms", "include/algorithms", "utils"]),
    # The Python module.
    (9, ["bindings"]),
]

# Upward includes the design itself asks for: (file or folder, included
# header, why). None are needed today.
EXCEPTIONS = []

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".inl", ".c", ".cc", ".cpp")
SKIPPED_DIRS = ("tests", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')


def in_prefix(path, prefix):
    return path == prefix or path.startswith(prefix + "/")


def entry_of(path, layers):
    """(layer, prefix) of the longest prefix in layers that holds path, or None."""
    best = None
    for layer, prefixes in layers:
        for prefix in prefixes:
            if in_prefix(path, prefix) and (best is None or len(prefix) > len(best[1])):
                best = (layer, prefix)
    return best


def layer_of(path, layers):
    best = entry_of(path, layers)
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
    found = [f"{prefix}: a LAYERS entry is a folder of the tree; move a file into one"
             for _, prefixes in layers for prefix in prefixes if not os.path.isdir(os.path.join(root, prefix))]
    used = set()
    for path in source_files(root):
        layer = layer_of(path, layers)
        if layer is None:
            found.append(f"{path}: in no layer; add its folder to LAYERS")
            continue
        for number, text, header in project_includes(root, path):
            target = layer_of(header, layers)
            if target is None or target <= layer:
                continue
            exception = next((e for e in exceptions if header == e[1] and in_prefix(path, e[0])), None)
            if exception:
                used.add(exception)
                continue
            found.append(f'{path}:{number}: includes "{text}" (layer {target}) from layer {layer}')
    for exception in exceptions:
        if exception not in used:
            found.append(f"exception no longer used: {exception[0]} -> {exception[1]}")
    return found


def project_includes(root, path):
    """(line number, include text, resolved header) of each project header path includes."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            header = match and resolve(root, path, match.group(1))
            if header:
                yield number, match.group(1), header


def folder_edges(root, layers):
    """{(from folder, to folder): first include between them}, folders being the entries of layers."""
    edges = {}
    for path in source_files(root):
        source = entry_of(path, layers)
        for number, _, header in project_includes(root, path):
            target = entry_of(header, layers)
            if source and target and source[1] != target[1]:
                edges.setdefault((source[1], target[1]), f"{path}:{number} -> {header}")
    return edges


def strongly_connected(nodes, edges):
    """The sets of two or more nodes that reach each other (Tarjan), in a stable order."""
    successors = {n: sorted(b for a, b in edges if a == n) for n in nodes}
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in successors[node]:
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = set()
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.add(top)
                if top == node:
                    break
            if len(component) > 1:
                found.append(component)

    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return sorted(found, key=sorted)


def loop_problems(root, layers):
    edges = folder_edges(root, layers)
    nodes = {n for edge in edges for n in edge}
    found = []
    for loop in strongly_connected(nodes, edges):
        found.append("folders include each other in a loop: " + ", ".join(sorted(loop)))
        found += [f"  {a} -> {b}: {where}" for (a, b), where in sorted(edges.items()) if a in loop and b in loop]
    return found


def planted_tree_is_caught():
    """A tree with one downward include, one listed and one unlisted upward
    include, a file in no layer, and a file given as a LAYERS entry: exactly
    the last three are reported."""
    files = {
        "low/a.h": '#include "high/b.h"\n',
        "low/c.cpp": '#include "low/a.h"\n#include <vector>\n',
        "low/d.cpp": '  #  include "high/b.h"\n',
        "high/b.h": '#include "low/a.h"\n',
        "other/e.cpp": "",
    }
    layers = [(0, ["low"]), (1, ["high", "high/b.h"])]
    exceptions = [("low/a.h", "high/b.h", "planted")]
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        found = problems(root, layers, exceptions)
    expected = ["high/b.h: a LAYERS entry is a folder of the tree; move a file into one",
                'low/d.cpp:1: includes "high/b.h" (layer 1) from layer 0',
                "other/e.cpp: in no layer; add its folder to LAYERS"]
    if found != expected:
        print("the check itself is broken; on the planted tree it reported:", *found, sep="\n  ")
        return False
    return True


def write_tree(root, files):
    for name, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(root, name), "w") as f:
            f.write(text)


def planted_loops_are_caught():
    """Folders a and b of one layer include each other, and so do c and d through
    an upward include the exceptions allow; b/x, a folder of b placed on its
    own, breaks no loop of a, and folder g, included one way only, is in no loop. Both loops
    are reported: an exception excuses an upward include, never a loop."""
    files = {
        "a/a.h": '#include "b/b.h"\n',
        "b/b.h": '#include "g/g.h"\n',
        "b/b.cpp": '#include "a/a.h"\n#include "b/x/x.h"\n',
        "b/x/x.h": "",
        "c/c.h": '#include "d/d.h"\n',
        "d/d.h": '#include "c/c.h"\n',
        "g/g.h": "",
    }
    layers = [(0, ["g", "b/x"]), (1, ["a", "b", "c"]), (2, ["d"])]
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        if problems(root, layers, [("c/c.h", "d/d.h", "planted")]) != []:
            print("the check itself is broken; the planted exception is not honoured")
            return False
        found = loop_problems(root, layers)
    expected = ["folders include each other in a loop: a, b",
                "  a -> b: a/a.h:1 -> b/b.h",
                "  b -> a: b/b.cpp:1 -> a/a.h",
                "folders include each other in a loop: c, d",
                "  c -> d: c/c.h:1 -> d/d.h",
                "  d -> c: d/d.h:1 -> c/c.h"]
    if found != expected:
        print("the loop check itself is broken; on the planted tree it reported:", *found, sep="\n  ")
        return False
    return True


def main(root):
    if not planted_tree_is_caught() or not planted_loops_are_caught():
        return 1
    found = problems(root, LAYERS, EXCEPTIONS) + loop_problems(root, LAYERS)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
