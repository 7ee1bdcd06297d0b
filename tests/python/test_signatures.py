"""Signatures a user can read: every registered callable names its arguments and
shows Python type names, and a call by keywords gives what the call by position
gives."""
import inspect
import os
import re

import numpy as np
import pytest
from pyscf import gto, scf
from pyscf.gto.basis import parse_gaussian

import pyzarnex as pz

H2 = "H 0 0 0, H 0 0 0.74"

# Native spellings that may stand in a signature, each with its reason.
ALLOWED_NATIVE = {
    # No Python class exists for it: the overloads taking it match only objects
    # that another module registers for this native type, so its native name is
    # the honest one.
    "Vessan::complex_var",
}
NATIVE = re.compile(r"::|std::|<|Vessan|Eigen")
UNNAMED = re.compile(r"\barg\d+\b")
OVERLOAD = re.compile(r"^\d+\. ")


def callables():
    """(name, callable) of every function, method and constructor the module registers."""
    found = []
    for name, value in vars(pz).items():
        if name.startswith("__"):
            continue
        if inspect.isclass(value):
            # Methods only: help() shows a property's own text, not its accessors' signatures.
            found += [("%s.%s" % (name, member), item) for member, item in vars(value).items()
                      if type(item).__name__ == "instancemethod"]
        elif type(value).__name__ == "builtin_function_or_method":
            found.append((name, value))
    return found


def signatures(item):
    """The signature lines pybind11 wrote at the head of the docstring, one per overload."""
    lines = item.__doc__.split("\n")
    if len(lines) > 1 and lines[1] == "Overloaded function.":
        return [OVERLOAD.sub("", line) for line in lines if OVERLOAD.match(line)]
    return [lines[0]]


def parameters(signature):
    """[(name, type text)] of one signature line, split at the top-level commas."""
    inner = signature[signature.index("(") + 1: signature.rindex(") ->")]
    params, depth, start = [], 0, 0
    for i, ch in enumerate(inner + ","):
        if ch in "[(":
            depth += 1
        elif ch in "])":
            depth -= 1
        elif ch == "," and depth == 0:
            if inner[start:i].strip():
                name, _, kind = inner[start:i].strip().partition(": ")
                params.append((name, kind))
            start = i + 1
    return params


ALL = callables()


def test_the_walk_reaches_every_kind_of_callable():
    names = {name for name, _ in ALL}
    assert {"load_pauli_from_string", "Mole.__init__", "Zarnex.prepare_vqe", "var.__radd__",
            "OptimizerFactory.makeOptimizer", "QMachineType.__init__", "transCC2UCC"} <= names
    assert len(signatures(pz.Zarnex.getLossFuncValue)) == 2


def test_signatures_name_arguments_and_python_types():
    unreadable = []
    for name, item in ALL:
        for line in signatures(item):
            shown = line
            for allowed in ALLOWED_NATIVE:
                shown = shown.replace(allowed, "")
            if not re.match(r"^\w+\(.*\) -> \S", line) or UNNAMED.search(line) or NATIVE.search(shown):
                unreadable.append((name, line))
    assert unreadable == []


def leading_call(text):
    """Argument names of a text that opens as "name(a, b[, c]):" (or "(a, b):"), or None."""
    match = re.match(r"^(?:[A-Za-z_]\w*)?\(([^()]*)\)[:.]", text)
    if not match:
        return None
    return [n.strip() for n in match.group(1).replace("[", "").replace("]", "").split(",") if n.strip()]


def overload_texts(item):
    doc = item.__doc__
    lines = doc.split("\n")
    if len(lines) > 1 and lines[1] == "Overloaded function.":
        parts = re.split(r"^\d+\. ", "\n".join(lines[2:]), flags=re.M)
        return [("\n".join(p.split("\n")[1:]).strip(), p.split("\n")[0]) for p in parts if p.strip()]
    return [("\n".join(lines[1:]).strip(), lines[0])]


def differs_from_text(owner, text, signature):
    """Whether a signature's names differ from those its own text opens with."""
    documented = leading_call(text)
    if documented is None:
        return False
    names = [n for n, kind in parameters(signature) if n != "self" or kind != owner]
    if names and names[0] == "self":  # a static operation bound as a method: the first argument
        names[0] = documented[0]
    # Each overload takes the documented names in order; a bracketed one may be absent.
    rest = iter(documented)
    optional = re.findall(r"\[, (\w+)\]", re.match(r"^[^:]*", text).group(0))
    return not all(n in rest for n in names) or not set(documented) - set(optional) <= set(names)


def test_signature_names_are_the_ones_the_text_uses():
    differing = [(name, signature) for name, item in ALL for text, signature in overload_texts(item)
                 if differs_from_text("pyzarnex." + name.split(".")[0], text, signature)]
    assert differing == []


# ---------------------------------------------------------------- calls by keyword


def pyscf_hf(data_dir):
    path = os.path.join(data_dir, "basis", "sto3g.g94")
    mol = gto.M(atom=H2.replace(",", ";"), basis={"H": parse_gaussian.load(path, "H")}, verbose=0)
    mf = scf.RHF(mol)
    mf.conv_tol = 1e-12
    return mf.kernel()


def test_mole_by_keywords_matches_positional_and_reference(zarnex, data_dir):
    zarnex.set_log_levels(logfile_name="", console_level=4, logfile_level=4)
    positional = zarnex.Mole(H2, "sto-3g", 0, 1, False, True, "", "rectangular")
    assert positional.HF(100, 1e-12)
    # Keywords in another order than the parameters: each value must reach its own parameter.
    named = zarnex.Mole(coord_type="rectangular", unused="", pure=True, bohr=False, spin=1, charge=0,
                        basis="sto-3g", geometry=H2)
    assert named.HF(conv_tol=1e-12, max_cycle=100)
    assert named.getEhf() == positional.getEhf()
    assert named.getEhf() == pytest.approx(pyscf_hf(data_dir), abs=1e-9)
    named.setCharge(charge=1)
    assert named.getElectronNum() == 1
    named.setCharge(0)
    named.setActiveSpace(active_space=[2, 2])
    positional.setActiveSpace([2, 2])
    assert str(named.getHamiltonian()) == str(positional.getHamiltonian())


def run_nelder_mead(by_name):
    """Nelder-Mead on a shifted quadratic, set up by keywords or by position."""
    def loss(p, g, i, n):
        return "k", (p[0] - 0.3) ** 2 + (p[1] + 0.2) ** 2

    optimizer = pz.OptimizerFactory.makeOptimizer("Nelder-Mead")
    if by_name:
        optimizer.registerFunc(para=[1.0, 1.0], loss=loss)
        optimizer.setMaxIter(n=15)
        optimizer.setMaxFCalls(n=500)
        optimizer.setXatol(x=1e-12)
        optimizer.setFatol(f=1e-12)
    else:
        optimizer.registerFunc(loss, [1.0, 1.0])
        optimizer.setMaxIter(15)
        optimizer.setMaxFCalls(500)
        optimizer.setXatol(1e-12)
        optimizer.setFatol(1e-12)
    optimizer.exec()
    result = optimizer.getResult()
    return result.iters, result.fcalls, result.fun_val, result.para


# (positional call, keyword call): each pair must give the same value.
KEYWORD_CALLS = [
    ("pauli operator",
     lambda: str(pz.PauliOperator("x1 z0", 0.5 - 1j)),
     lambda: str(pz.PauliOperator(c=0.5 - 1j, term="x1 z0"))),
    ("fermion operator dict",
     lambda: str(pz.FermionOperator({"1+ 0": 2, "0+ 1": 1j})),
     lambda: str(pz.FermionOperator(terms={"1+ 0": 2, "0+ 1": 1j}))),
    ("mapping by kind",
     lambda: str(pz.fermion2pauli(pz.FermionOperator("3+ 0", 1), pz.Parity)),
     lambda: str(pz.fermion2pauli(mapping=pz.Parity, op=pz.FermionOperator(term="3+ 0", c=1)))),
    ("segment parity",
     lambda: str(pz.SegmentParityTransform(pz.FermionOperator("5+ 0", 1), [2, 3])),
     lambda: str(pz.SegmentParityTransform(segments=[2, 3], op=pz.FermionOperator("5+ 0", 1)))),
    ("remap",
     lambda: str(pz.PauliOperator("Z3 X7", 1).remap_qubit_index({})),
     lambda: str(pz.PauliOperator("Z3 X7", 1).remap_qubit_index(mapping={}))),
    ("operator text",
     lambda: str(pz.load_pauli_from_string("Z0 Z1 : 0.17\nX0 : 0.5")),
     lambda: str(pz.load_pauli_from_string(text="Z0 Z1 : 0.17\nX0 : 0.5"))),
    ("scan geometries",
     lambda: pz.get_PES_geoms("H 0 0 0, O 0 0 1, H 0 1 1", [1, 2, 3], [100.0, 110.0]),
     lambda: pz.get_PES_geoms(values=[100.0, 110.0], indices=[1, 2, 3], molecule="H 0 0 0, O 0 0 1, H 0 1 1")),
    ("var",
     lambda: pz.var(np.arange(4.0).reshape(2, 2), True).get_value().tolist(),
     lambda: pz.var(differentiable=True, matrix=np.arange(4.0).reshape(2, 2)).get_value().tolist()),
    ("var operator",
     lambda: str(pz.VarPauliOperator("Z0 Y2", pz.var(0.25))),
     lambda: str(pz.VarPauliOperator(v=pz.var(x=0.25), term="Z0 Y2"))),
    ("result record",
     lambda: vars_of(pz.QOptimizationResult("m", 1, 2, "k", 0.5, [1.0])),
     lambda: vars_of(pz.QOptimizationResult(para=[1.0], fun_val=0.5, key="k", fcalls=2, iters=1, message="m"))),
    ("optimizer setters", lambda: run_nelder_mead(False), lambda: run_nelder_mead(True)),
]


def vars_of(result):
    return result.message, result.iters, result.fcalls, result.key, result.fun_val, result.para


@pytest.mark.parametrize("case,positional,named", KEYWORD_CALLS, ids=[c[0] for c in KEYWORD_CALLS])
def test_keyword_call_gives_the_positional_result(case, positional, named):
    assert named() == positional()


def test_optimizer_setters_by_keyword_take_effect():
    # Guards the table's pair against both sides ignoring their limits alike.
    iters, fcalls, value, _ = run_nelder_mead(True)
    assert iters == 15 and fcalls < 500 and value < 0.1


def test_driver_step_by_step_by_keywords(zarnex, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    zarnex.set_log_levels("", 4, 4)
    mol = zarnex.Mole(H2, "sto-3g", 0, 1, False, True, "", "rectangular")
    mol.HF(100, 1e-12)
    mol.setActiveSpace([2, 2])
    pauli = zarnex.JordanWignerTransform(op=mol.getHamiltonian())
    terms = pauli.to_hamiltonian(flag=True)
    para = [0.05, 0.11]
    energies = []
    for by_name in (False, True):
        z = zarnex.Zarnex()
        if by_name:
            z.prepare_vqe(qubits=4, terms=len(terms), electrons=2, mapping=zarnex.Jordan_Wigner,
                          type=zarnex.QMachineType.CPU)
            ansatz = zarnex.AnsatzFactory.makeAnsatz(zarnex.UCC, options={"excited_level": "SD"}, electrons=2,
                                                     qubits=z.qvec)
            key, loss = z.getLossFuncValue(index=1, para=para, grad=[], iter=0, fcall=0, hamiltonian=pauli,
                                           qubits=z.qvec, ansatz=ansatz)
            expectation = z.getExpectationValue(a=0, b=0, c=0, qubits=z.qvec, hamiltonian=terms, para=para,
                                                ansatz=ansatz, total=False)
        else:
            z.prepare_vqe(zarnex.QMachineType.CPU, zarnex.Jordan_Wigner, 2, len(terms), 4)
            ansatz = zarnex.AnsatzFactory.makeAnsatz(zarnex.UCC, z.qvec, 2, {"excited_level": "SD"})
            key, loss = z.getLossFuncValue(1, para, [], 0, 0, pauli, z.qvec, ansatz)
            expectation = z.getExpectationValue(0, 0, 0, z.qvec, terms, para, ansatz, False)
        assert ansatz.get_para_num() == len(para)
        energies.append((loss, expectation))
    assert energies[1] == energies[0]
    # The parameters move the state off Hartree-Fock, so a parameter that got lost would show.
    assert energies[0][0] != pytest.approx(mol.getEhf(), abs=1e-6)


def test_wrong_names_and_doubled_arguments_fail():
    with pytest.raises(TypeError):
        pz.PauliOperator("Z0", 1, 2)
    with pytest.raises(TypeError):
        pz.PauliOperator("Z0", term="Z1")
    with pytest.raises(TypeError):
        pz.JordanWignerTransform(fermion=pz.FermionOperator())
