"""Ansatzes that do not keep the electron number can reach the energies of other
electron counts, below every state of the molecule: such a state is refused,
a state of the molecule's sector matches PySCF's FCI or CASCI."""
import json

import numpy as np
import pytest
from pyscf import fci, gto, mcscf, scf

from test_driver import BASE, dense, geoms_block, record, run

HEH = ["He 0 0 0", "H 0 0 0.9"]
OH = ["O 0 0 0", "H 0 0 0.97"]
H2 = ["H 0 0 0", "H 0 0 0.74"]
LIH = ["Li 0 0 0", "H 0 0 1.6"]

# COBYLA leaves the Hartree-Fock point of the hardware-efficient circuit (a stationary
# point for gradient methods) within a thousand evaluations.
TEXT = BASE.replace("init_para_type = MP2", "init_para_type = Zero").replace("iters = 5000", "iters = 1000") \
    .replace("fcalls = 5000", "fcalls = 1000").replace("optimizer = Nelder-Mead", "optimizer = COBYLA")


def exact(atoms, charge, active):
    mol = gto.M(atom="; ".join(atoms), basis="sto-3g", charge=charge, unit="Angstrom", verbose=0)
    mf = scf.RHF(mol).run(conv_tol=1e-12)
    if active is None:
        return fci.FCI(mf).kernel()[0], mol.nelectron
    return mcscf.CASCI(mf, active[0], active[1]).run(verbose=0).e_tot, active[1]


def configuration(atoms, charge, active, ansatz, extra=""):
    base = BASE if ansatz == "UCC" else TEXT
    text = base.replace("ansatz = UCC", "ansatz = " + ansatz) + geoms_block(atoms) + extra
    if charge:
        text += "charge = %d\n" % charge
    if active:
        text += "active = %d,%d\n" % active
    return text


def sector_minima(pauli, qubits):
    """Lowest eigenvalue of the qubit Hamiltonian per electron count (Jordan-Wigner: bit q is spin orbital q)."""
    values, vectors = np.linalg.eigh(dense(pauli, qubits))
    counts = np.array([bin(i).count("1") for i in range(2 ** qubits)])
    minima = {}
    for k, value in enumerate(values):
        weights = np.abs(vectors[:, k]) ** 2
        n = int(round(weights @ counts))
        minima.setdefault(n, value)
    return minima


@pytest.mark.parametrize("name,atoms,charge,active", [
    ("heh+", HEH, 1, None),
    ("oh-", OH, -1, (3, 4)),
])
def test_states_of_another_electron_count_are_refused(zarnex, tmp_path, monkeypatch, name, atoms, charge, active):
    monkeypatch.chdir(tmp_path)  # COBYLA's checkpoint
    folder = run(zarnex, tmp_path / name, configuration(atoms, charge, active, "HardwareEfficient"))
    reference, electrons = exact(atoms, charge, active)
    # The Hamiltonian has states of other electron counts below the molecule's ground state.
    molecule = record(folder, "molecule_1.dat")
    qubits = 2 * molecule["nmo"][0]
    minima = sector_minima(molecule["pauli"][0], qubits)
    assert minima[electrons] == pytest.approx(reference, abs=1e-5)
    assert min(minima.values()) < reference - 1e-2
    status = record(folder, "error_1.log")
    assert status["status"] == [-1], "status 0 with %s" % record(folder, "result_1.dat")["energy"]
    message = status["message"][0]
    assert message.startswith("ERROR: the optimised state of the ansatz (ansatz = hardwareefficient) holds ")
    assert "not the molecule's %d electrons and S_z = 0.000000" % electrons in message
    assert not (folder / "result_1.dat").exists()
    assert record(folder, "error.log")["status"] == [-1]


@pytest.mark.parametrize("name,atoms,charge,active,ansatz,extra", [
    ("h2_symmetry", H2, 0, None, "SymmetryPreserved", ""),
    ("heh+_symmetry", HEH, 1, None, "SymmetryPreserved", ""),
    ("lih_ucc_bk", LIH, 0, (3, 2), "UCC", "reorder = T\n"),
    ("oh-_ucc", OH, -1, (3, 4), "UCC", ""),
])
def test_number_keeping_ansatzes_still_give_the_molecules_energy(zarnex, tmp_path, monkeypatch, name, atoms, charge,
                                                                 active, ansatz, extra):
    monkeypatch.chdir(tmp_path)
    text = configuration(atoms, charge, active, ansatz, extra)
    if "reorder" in extra:
        text = text.replace("mapping = JW", "mapping = BK")
    folder = run(zarnex, tmp_path / name, text)
    status = record(folder, "error_1.log")
    # A thousand evaluations may stop COBYLA short: a warning, still a result.
    assert status["status"] == [0], status
    assert status["message"] == [""] or status["message"][0].startswith("WARNING: the optimizer COBYLA")
    energy = record(folder, "result_1.dat")["energy"][0]
    reference, _ = exact(atoms, charge, active)
    assert energy >= reference - 1e-7
    if ansatz == "UCC":
        assert energy == pytest.approx(reference, abs=1e-5)


def test_a_state_of_the_molecules_sector_passes_whatever_the_ansatz(zarnex, tmp_path, monkeypatch):
    """H2's hardware-efficient run starts from the Hartree-Fock state and keeps to
    the molecule's sector (no other electron count lies below its ground state):
    the state passes, with an energy between FCI and Hartree-Fock."""
    monkeypatch.chdir(tmp_path)
    folder = run(zarnex, tmp_path / "h2", configuration(H2, 0, None, "HardwareEfficient"))
    minima = sector_minima(record(folder, "molecule_1.dat")["pauli"][0], 4)
    assert min(minima, key=minima.get) == 2
    status = record(folder, "error_1.log")
    assert status == {"status": [0], "message": [""], "task_id": [""]}
    assert record(folder, "error.log")["status"] == [0]
    energy = record(folder, "result_1.dat")["energy"][0]
    mol = gto.M(atom="; ".join(H2), basis="sto-3g", unit="Angstrom", verbose=0)
    hartree_fock = scf.RHF(mol).run(conv_tol=1e-12).e_tot
    # The best of the evaluations, the first of which is the Hartree-Fock state.
    assert exact(H2, 0, None)[0] - 1e-7 <= energy <= hartree_fock + 1e-8
