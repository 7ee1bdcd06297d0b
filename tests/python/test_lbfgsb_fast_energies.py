"""Whole L-BFGS-B runs from zero parameters. After the first step the
parameters that symmetry keeps at zero hold forward-difference noise of about
1e-5, so their Pauli terms sit near the operators' drop threshold (1e-6) or
under UCC's 1e-4 cutoff. Such a run still takes the fast energies, and its
records equal those of the same run on the circuit path (the grouped exact
expectation, which the fast form leaves to the machine) within rounding. The
runs stop after 7 iterations: later the energy has converged to the rounding
level, and the two line searches part on it."""
import re

import numpy as np
import pytest
from pyscf import gto, mcscf, scf

from test_driver import geoms_block, record, run

CONFIG = """task = energy
basis = sto-3g
mapping = %s
ansatz = UCC
excited_level = SD
cutoff = %s
slices = 1
active = 4,2
init_para_type = Zero
optimizer = L-BFGS-B
iters = 7
fcalls = 5000
xatol = 1e-8
fatol = 1e-10
backend = cpu
omp_num_threads = 1
console_level = 4
"""
LIH = ["Li 0 0 0", "H 0 0 1.6"]
COUNTS = re.compile(r"fast energies: (\d+) \((\d+) near the cutoff\), (\d+) left to the circuit; "
                    r"fast gradients: (\d+) \((\d+) near the cutoff\), (\d+) left to the circuit")


@pytest.fixture(autouse=True)
def scratch_folder(tmp_path, monkeypatch):
    """The optimizer's checkpoint lands in the working folder."""
    monkeypatch.chdir(tmp_path)


def casci(atoms, ncas, nelecas):
    mol = gto.M(atom="; ".join(atoms), basis="sto-3g", unit="Angstrom", verbose=0)
    mf = scf.RHF(mol).run(conv_tol=1e-12)
    return mcscf.CASCI(mf, ncas, nelecas).run(verbose=0).e_tot


@pytest.mark.parametrize("mapping,cutoff", [("JW", "F"), ("BK", "T")])
def test_run_near_the_cutoff_keeps_fast_energies_and_the_circuit_records(zarnex, tmp_path, mapping, cutoff):
    text = CONFIG % (mapping, cutoff) + geoms_block(LIH)
    (tmp_path / "fast").mkdir()
    fast = run(zarnex, tmp_path / "fast", text + "logfile_name = %s\nlogfile_level = 0\n" % (tmp_path / "fast" / "zarnex.log"))
    circuit = run(zarnex, tmp_path / "circuit", text + "pauli_group = naive\n")
    for folder in (fast, circuit):
        assert record(folder, "error.log")["status"] == [0]
    fast_energies = record(fast, "optimized_1.dat")["energy"]
    circuit_energies = record(circuit, "optimized_1.dat")["energy"]
    assert len(fast_energies) == len(circuit_energies)
    np.testing.assert_allclose(fast_energies, circuit_energies, rtol=0, atol=1e-9)

    logged = "".join(p.read_text() for p in fast.iterdir() if p.name.startswith("zarnex"))
    counts = [tuple(map(int, m.groups())) for m in COUNTS.finditer(logged)]
    assert len(counts) == 1
    energies, near, refused, gradients, near_gradients, refused_gradients = counts[0]
    assert (energies, refused, refused_gradients) == (len(fast_energies), 0, 0)
    assert gradients == energies and near > 0 and near_gradients > 0

    params = [float(x) for x in record(fast, "result_1.dat")["best_para"][0].split(",")]
    assert any(0 < abs(p) < 1e-3 for p in params)
    final = record(fast, "result_1.dat")["energy"][0]
    # Under the cutoff the excitations below 1e-4 stay out, and the run ends above CASCI.
    assert final == pytest.approx(casci(LIH, 4, 2), abs=1e-6 if cutoff == "F" else 1e-4)
