"""SLSQP as the driver's optimizer: whole calculations through directly_run_config,
checked against PySCF's FCI and CASCI energies; the forward-difference gradient
the optimizer asks for is kept in the iteration records."""
import json
import math

import pytest
from pyscf import fci, gto, mcscf, scf

CONFIG = """task = energy
geoms = {
%s
}
basis = sto-3g
mapping = JW
ansatz = UCC
excited_level = SD
slices = 1
nfrozen = %d
init_para_type = Zero
optimizer = SLSQP
iters = 500
fcalls = 20000
xatol = 1e-7
fatol = 1e-10
backend = cpu
omp_num_threads = 1
console_level = 4
datadir = %s
"""

CASES = {
    # name: atoms, frozen core orbitals, active space (orbitals, electrons) or None for FCI
    "h2": (["H 0 0 0", "H 0 0 0.74"], 0, None),
    "lih": (["Li 0 0 0", "H 0 0 1.6"], 1, (5, 2)),
}


def reference(atoms, active):
    mol = gto.M(atom="; ".join(atoms), basis="sto-3g", unit="Angstrom")
    mf = scf.RHF(mol).run(verbose=0, conv_tol=1e-12)
    if active is None:
        return fci.FCI(mf).kernel()[0]
    return mcscf.CASCI(mf, *active).run(verbose=0).e_tot


@pytest.mark.parametrize("name", sorted(CASES))
def test_slsqp_reaches_the_reference_energy(zarnex, tmp_path, monkeypatch, name):
    atoms, nfrozen, active = CASES[name]
    # The library writes its default checkpoint file in the working directory.
    monkeypatch.chdir(tmp_path)
    path = tmp_path / "run.cfg"
    path.write_text(CONFIG % ("\n".join(atoms), nfrozen, tmp_path))
    zarnex.directly_run_config(str(path))

    with open(tmp_path / "error.log") as f:
        assert json.load(f)["status"] == [0]
    with open(tmp_path / "result_1.dat") as f:
        result = json.load(f)
    assert result["energy"][0] == pytest.approx(reference(atoms, active), abs=1e-5)

    with open(tmp_path / "optimized_1.dat") as f:
        optimized = json.load(f)
    nparams = len(result["best_para"][0].split(","))
    filled = [g for g in optimized["grad"] if g]
    # The start point is evaluated with its gradient, and so is every accepted step.
    assert len(optimized["grad"][0]) == nparams
    assert len(filled) >= 2
    assert all(len(g) == nparams and all(math.isfinite(v) for v in g) for g in filled)
    assert (tmp_path / "slsqp_break_point.json").exists()
