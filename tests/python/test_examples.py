"""Every example script runs from a temporary working folder and prints the
numbers an independent calculation gives: PySCF (RHF, CCSD, RKS on a matched
grid, FCI, CASCI and its nuclear gradients) over the module's own basis files."""
import os
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from pyscf import cc, fci, gto, mcscf, scf
from pyscf.gto.basis import parse_gaussian

from matched_grid import matched_rks

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
WATER = "O 0 0 0.1173; H 0 0.7572 -0.4692; H 0 -0.7572 -0.4692"


@pytest.fixture(scope="module")
def molecule(data_dir):
    """A PySCF molecule over the module's basis file of the same name."""
    def make(atoms, basis_file="sto3g.g94"):
        symbols = {atom.split()[0] for atom in atoms.split(";")}
        path = os.path.join(data_dir, "basis", basis_file)
        return gto.M(atom=atoms, basis={s: parse_gaussian.load(path, s) for s in symbols}, verbose=0)
    return make


def rhf(mol):
    return scf.RHF(mol).run(conv_tol=1e-12)


def h2(r):
    return "H 0 0 0; H 0 0 %g" % r


def fci_energy(mol):
    return fci.FCI(rhf(mol)).kernel()[0]


def run_example(script, tmp_path):
    done = subprocess.run([sys.executable, str(EXAMPLES / script)], capture_output=True, text=True,
                          timeout=1800, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def energies(output):
    """The numbers printed with the unit Eh, in order."""
    return [float(x) for x in re.findall(r"(-?\d+\.\d+) Eh(?![/\w])", output)]


def test_every_example_script_is_tested():
    tested = {name for name in re.findall(r'"(run_\w+\.py)"', Path(__file__).read_text())}
    assert {p.name for p in EXAMPLES.glob("run_*.py")} == tested


def test_h2_energy(tmp_path, molecule):
    out = run_example("run_h2.py", tmp_path)
    assert energies(out)[0] == pytest.approx(fci_energy(molecule(h2(0.74))), abs=1e-6)


def test_potential_energy_curve(tmp_path, molecule):
    out = run_example("run_pes.py", tmp_path)
    bonds = [0.5, 0.6, 0.74, 0.9, 1.2, 1.6, 2.0]
    expected = [fci_energy(molecule(h2(r))) for r in bonds]
    assert energies(out) == pytest.approx(expected, abs=1e-6)
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        return
    assert (tmp_path / "pes_results" / "pes_h2.png").stat().st_size > 0


def test_ccsd(tmp_path, molecule):
    water, correlation, lih = energies(run_example("run_ccsd.py", tmp_path))
    ccsd = cc.CCSD(rhf(molecule(WATER))).run(conv_tol=1e-10)
    assert water == pytest.approx(ccsd.e_tot, abs=1e-6)
    assert correlation == pytest.approx(ccsd.e_corr, abs=1e-6)
    # L-BFGS-B on forward-difference gradients (step 1e-4) over ten qubits stops
    # a few 1e-6 Eh above the minimum.
    assert lih == pytest.approx(lih_frozen_core(molecule), abs=1e-5)


def test_dft(tmp_path, molecule):
    ks_energy, vqe = energies(run_example("run_dft.py", tmp_path))
    ks = matched_rks(molecule(h2(0.74), "631g.g94"), "gga_x_pbe,gga_c_pbe", 3)
    assert ks_energy == pytest.approx(ks.e_tot, abs=1e-6)
    assert vqe == pytest.approx(mcscf.CASCI(ks, 2, 2).kernel()[0], abs=1e-6)


def lih_frozen_core(molecule):
    """Frozen 1s core: five active orbitals with two electrons."""
    return mcscf.CASCI(rhf(molecule("Li 0 0 0; H 0 0 1.6")), 5, 2).run(verbose=0).e_tot


def test_adapt_vqe(tmp_path, molecule):
    out = run_example("run_adapt.py", tmp_path)
    assert "excitations chosen: " in out
    assert energies(out)[-1] == pytest.approx(lih_frozen_core(molecule), abs=1e-5)


def test_molecular_dynamics(tmp_path, molecule):
    out = run_example("run_md.py", tmp_path)
    rows = np.loadtxt(tmp_path / "md_results" / "MD_trajectory.csv", delimiter=",", ndmin=2)
    assert rows.shape == (8, 13)
    assert len(energies(out)) == 4
    for step in range(4):
        here = rows[2 * step:2 * step + 2]
        mol = molecule("; ".join("H %.6f %.6f %.6f" % tuple(row[1:4]) for row in here))
        mc = mcscf.CASCI(rhf(mol), 2, 2)
        mc.fcisolver.conv_tol = 1e-12
        mc.run(verbose=0)
        # Central differences of 0.001 angstrom in a state optimised with
        # forward-difference gradients: forces good to about 5e-5 Eh/bohr.
        np.testing.assert_allclose(here[:, 7:10], -mc.nuc_grad_method().kernel(), atol=1e-4)
        assert here[0, 10] == pytest.approx(mc.e_tot, abs=1e-6)
        assert energies(out)[step] == pytest.approx(mc.e_tot, abs=1e-6)
    assert rows[-1, 3] - rows[-2, 3] < 0.9  # the stretched bond contracts


def test_noisy_grouped_measurement(tmp_path, molecule):
    (noisy,) = energies(run_example("run_noise.py", tmp_path))
    exact = fci_energy(molecule(h2(0.74)))
    # One estimate has a shot error of about 0.005 Eh (4000 shots per basis): the
    # lowest of 40 estimates lies a few of those below its mean. Each shot is its own
    # noise trajectory: with 64 CNOTs at p = 0.001 at most 6.4 % of the shots see an
    # error, each raising the energy by at most the spectrum's width above the ground
    # state (2.06 Eh for this Hamiltonian), so the mean lies at most 0.132 Eh higher.
    assert exact - 0.04 <= noisy <= exact + 0.064 * 2.06 + 0.01


def test_interrupted_run_continued(tmp_path, molecule):
    out = run_example("run_restore.py", tmp_path)
    expected = [fci_energy(molecule(h2(r))) for r in (0.6, 0.74, 1.0, 1.4)]
    # A continued geometry restarts from parameters recorded with six decimals.
    assert energies(out) == pytest.approx(expected, abs=1e-5)


def test_library_optimizers(tmp_path, molecule):
    out = run_example("run_optimizers.py", tmp_path)
    exact = fci_energy(molecule(h2(0.74)))
    assert energies(out) == pytest.approx([exact] * 3, abs=1e-6)
    minima = [tuple(map(float, m)) for m in re.findall(r"x = (\S+), y = (\S+)", out)]
    assert len(minima) == 2
    for point in minima:
        assert point == pytest.approx((1.0, 1.0), abs=1e-3)


def test_step_by_step_driver(tmp_path, molecule):
    hf, vqe = energies(run_example("run_driver.py", tmp_path))
    mol = molecule(h2(0.74))
    assert hf == pytest.approx(rhf(mol).e_tot, abs=1e-8)
    assert vqe == pytest.approx(fci_energy(mol), abs=1e-5)
