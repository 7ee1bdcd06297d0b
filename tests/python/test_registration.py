"""The module's attributes in registration order, and the signature texts: named
arguments and Python type names, also for a class whose attribute comes later."""
import re

import pytest

import pyzarnex as pz

ORDER = [
    "set_current_execute_path", "set_log_levels", "directly_run_config", "get_PES_geoms",
    "InitParaType", "QMachineType",
    "AnsatzType", "UCC", "HardwareEfficient", "SymmetryPreserved", "UserDefine",
    "QCircuit", "VQC", "QVec", "AbstractAnsatz", "AnsatzFactory",
    "Zarnex",
    "load_fermion_from_string", "load_pauli_from_string",
    "Mole",
    "FermionOperator", "PauliOperator", "VarFermionOperator", "VarPauliOperator", "var",
    "OptimizerType", "NELDER_MEAD", "POWELL", "GRADIENT",
    "AbstractOptimizer", "OptimizerFactory", "QOptimizationResult",
    "MappingType", "Jordan_Wigner", "Bravyi_Kitaev", "Parity", "SegmentParity",
    "JordanWignerTransform", "SegmentParityTransform", "ParityTransform", "BravyiKitaevTransform",
    "fermion2pauli", "transCC2UCC",
]

ZARNEX_METHODS = [
    "getQVec", "setQuantumMachineType", "initMachine", "setOptimizerType", "setOptimizerOption",
    "setOptimizerIterNum", "setOptimizerFuncCallNum", "setOptimizerXatol", "setOptimizerFatol", "prepare_vqe",
    "setPauliGroup", "getLossFuncValue", "getExpectationValue", "getOptimizedData", "get_energy_history",
    "get_energy_by_wait", "set_shots", "setRealChip", "submit_chip_task", "init_cloud_machine",
    "setOstrelMachineUrl", "setOstrelMachineApiKey", "qvec",
]


def public(names):
    return [n for n in names if not n.startswith("_")]


def test_module_attributes_in_registration_order():
    names = public(vars(pz))
    # CCSD registers right after Mole; only the names of this list are compared.
    assert [n for n in names if n in ORDER] == ORDER
    assert set(names) - set(ORDER) <= {"CCSD"}
    assert names.index("Mole") < names.index("FermionOperator")


def test_exported_members_are_the_enum_members():
    for enum, members in ((pz.OptimizerType, ["NELDER_MEAD", "POWELL", "GRADIENT"]),
                          (pz.MappingType, ["Jordan_Wigner", "Bravyi_Kitaev", "Parity", "SegmentParity"])):
        assert list(enum.__members__) == members
        for name in members:
            assert getattr(pz, name) is enum.__members__[name]
    assert [int(m) for m in pz.MappingType.__members__.values()] == [0, 2, 1, 3]
    assert pz.MappingType(1) == pz.Parity and pz.Parity < pz.SegmentParity
    assert [int(m) for m in pz.OptimizerType.__members__.values()] == [0, 1, 3]
    assert pz.OptimizerType.__doc__.startswith("Optimizer kinds")


def test_class_docstrings():
    # Every class explains itself (test_docstrings.py checks the methods).
    for cls in (pz.var, pz.AbstractOptimizer, pz.OptimizerFactory, pz.QOptimizationResult, pz.Zarnex,
                pz.FermionOperator, pz.PauliOperator, pz.VarFermionOperator, pz.VarPauliOperator):
        assert cls.__doc__ and len(cls.__doc__.split()) >= 5, cls


def test_driver_members_in_registration_order():
    names = public(vars(pz.Zarnex))
    assert names == ZARNEX_METHODS


# Signature texts: the first line of each docstring (pybind11's own rendering).
SIGNATURES = [
    (pz.load_fermion_from_string, "load_fermion_from_string(text: str) -> pyzarnex.FermionOperator"),
    (pz.load_pauli_from_string, "load_pauli_from_string(text: str) -> pyzarnex.PauliOperator"),
    (pz.Zarnex.getQVec, "getQVec(self: pyzarnex.Zarnex, n: int) -> pyzarnex.QVec"),
    (pz.Zarnex.getOptimizedData,
     "getOptimizedData(self: pyzarnex.Zarnex, index: int, para: List[float], "
     "hamiltonian: pyzarnex.PauliOperator, qubits: pyzarnex.QVec, ansatz: pyzarnex.AbstractAnsatz) "
     "-> pyzarnex.QOptimizationResult"),
    (pz.Zarnex.set_shots, "set_shots(self: pyzarnex.Zarnex, n: int) -> None"),
    (pz.Mole.getHamiltonian, "getHamiltonian(self: pyzarnex.Mole) -> pyzarnex.FermionOperator"),
    (pz.JordanWignerTransform, "JordanWignerTransform(op: pyzarnex.FermionOperator) -> pyzarnex.PauliOperator"),
    (pz.SegmentParityTransform,
     "SegmentParityTransform(op: pyzarnex.FermionOperator, segments: List[int]) -> pyzarnex.PauliOperator"),
    (pz.fermion2pauli,
     "fermion2pauli(op: pyzarnex.FermionOperator, mapping: pyzarnex.MappingType) -> pyzarnex.PauliOperator"),
    (pz.AbstractOptimizer.registerFunc,
     "registerFunc(self: pyzarnex.AbstractOptimizer, loss: Callable[[List[float], List[float], int, int], "
     "Tuple[str, float]], para: List[float]) -> None"),
    (pz.AbstractOptimizer.getResult, "getResult(self: pyzarnex.AbstractOptimizer) -> pyzarnex.QOptimizationResult"),
    (pz.AbstractOptimizer.setOptionalPara,
     "setOptionalPara(self: pyzarnex.AbstractOptimizer, options: Dict[str, str]) -> None"),
    (pz.var.set_value, "set_value(*args, **kwargs)\nOverloaded function.\n\n"
     "1. set_value(self: pyzarnex.var, matrix: numpy.ndarray[numpy.float64[m, n]]) -> None\n\n"
     "2. set_value(self: pyzarnex.var, x: float) -> None\n"),
]


def signature_lines(doc):
    """pybind11's own lines of a docstring: the signatures, without the texts after them."""
    lines = doc.split("\n")
    if len(lines) > 1 and lines[1] == "Overloaded function.":
        return "\n".join(lines[:3] + [line + "\n" for line in lines if re.match(r"\d+\. ", line)])
    return lines[0]


@pytest.mark.parametrize("function,text", SIGNATURES)
def test_signature_texts(function, text):
    assert signature_lines(function.__doc__) == text


def test_overloaded_docstrings():
    prepare = pz.Zarnex.prepare_vqe.__doc__
    assert ("1. prepare_vqe(self: pyzarnex.Zarnex, type: pyzarnex.QMachineType, mapping: pyzarnex.MappingType, "
            "electrons: int, terms: int, qubits: int, config: Dict[str, str]) -> None") in prepare
    loss = pz.Zarnex.getLossFuncValue.__doc__
    assert ("groups: Dict[str, List[Tuple[Dict[int, str], float]]], qubits: pyzarnex.QVec, "
            "ansatz: pyzarnex.AbstractAnsatz) -> Tuple[str, float]") in loss
    ucc = pz.transCC2UCC.__doc__
    assert "1. transCC2UCC(op: pyzarnex.PauliOperator) -> pyzarnex.PauliOperator" in ucc
    assert "2. transCC2UCC(op: pyzarnex.VarPauliOperator) -> pyzarnex.VarPauliOperator" in ucc
    assert ucc.count("Hermitian generator of the unitary coupled") == 2
    make = pz.OptimizerFactory.makeOptimizer.__doc__
    assert "1. makeOptimizer(self: pyzarnex.OptimizerType) -> pyzarnex.AbstractOptimizer" in make
    var_ops = pz.VarPauliOperator.__init__.__doc__
    # complex_var has no Python class, so its overloads keep the native name.
    assert "c: Vessan::complex_var" in var_ops
    assert "5. __init__(self: pyzarnex.VarPauliOperator, term: str, v: pyzarnex.var) -> None" in var_ops
    assert "numpy.ndarray[numpy.float64[m, n], flags.writeable]" in pz.var.__init__.__doc__
