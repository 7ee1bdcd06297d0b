"""Where the module finds its data: under the execution path first, else in the
installed pyzarnex_data folder; an error names both places."""
import json
import os
import re
import subprocess
import sys

import pytest
from pyscf import fci, gto, scf
from pyscf.gto.basis import parse_gaussian

H2_DFT = """task = energy
geoms = {
H 0 0 0
H 0 0 0.74
}
basis = sto-3g
chem_method = DFT
mapping = JW
ansatz = UCC
excited_level = SD
slices = 1
init_para_type = MP2
optimizer = Nelder-Mead
iters = 2000
fcalls = 2000
xatol = 1e-7
fatol = 1e-11
backend = cpu
datadir = out
"""


def h2_reference(data_dir, basis_file):
    """PySCF's RHF of H2 over the module's own basis file."""
    basis = parse_gaussian.load(os.path.join(data_dir, "basis", basis_file), "H")
    mol = gto.M(atom="H 0 0 0; H 0 0 0.74", basis={"H": basis}, verbose=0)
    return scf.RHF(mol).run(conv_tol=1e-12)


def run_fresh(script, cwd):
    """A new interpreter, so the module starts as a user's would."""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600, cwd=cwd)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_a_user_who_never_sets_the_path_gets_the_installed_data(data_dir, tmp_path):
    # A Kohn-Sham run reads a basis set and a grid; H2 in a minimal basis is
    # exact in any orbitals, so the VQE energy is the full CI energy.
    (tmp_path / "out").mkdir()
    (tmp_path / "run.cfg").write_text(H2_DFT)
    script = ("import pyzarnex\n"
              "m = pyzarnex.Mole('H 0 0 0, H 0 0 0.74', 'sto-3g', 0, 1, False, True, '', 'rectangular')\n"
              "m.HF(100, 1e-10)\n"
              "print('Ehf', repr(m.getEhf()))\n"
              "pyzarnex.directly_run_config('run.cfg')\n")
    ehf = float(re.search(r"^Ehf (\S+)$", run_fresh(script, tmp_path), re.M).group(1))
    mf = h2_reference(data_dir, "sto3g.g94")
    assert ehf == pytest.approx(mf.e_tot, abs=1e-8)
    status = json.loads((tmp_path / "out" / "error.log").read_text())
    assert status["status"] == [0], status["message"]
    energy = json.loads((tmp_path / "out" / "result_1.dat").read_text())["energy"][0]
    assert energy == pytest.approx(fci.FCI(mf).kernel()[0], abs=1e-6)


def test_the_installed_data_is_the_fallback_of_a_set_path(zarnex, data_dir, tmp_path):
    zarnex.set_current_execute_path(str(tmp_path) + "/")
    mol = zarnex.Mole("H 0 0 0, H 0 0 0.74", "6-31G", 0, 1, False, True, "", "rectangular")
    mol.HF(100, 1e-10)
    reference = h2_reference(data_dir, "631g.g94")
    assert mol.getEhf() == pytest.approx(reference.e_tot, abs=1e-8)
    # A file under the set path wins over the installed one.
    (tmp_path / "basis").mkdir()
    (tmp_path / "basis" / "sto3g.g94").write_text("no separator here\n")
    with pytest.raises(RuntimeError, match="sto3g.g94 is broken"):
        zarnex.Mole("H 0 0 0, H 0 0 0.74", "sto-3g", 0, 1, False, True, "", "rectangular")


def test_a_missing_basis_names_both_places_and_the_setter(zarnex, data_dir, tmp_path):
    zarnex.set_current_execute_path(str(tmp_path) + "/")
    with pytest.raises(RuntimeError) as raised:
        zarnex.Mole("H 0 0 0, H 0 0 0.74", "no-such-basis", 0, 1, False, True, "", "rectangular")
    text = str(raised.value)
    assert str(tmp_path) + "/basis/nosuchbasis.g94 not exist!" in text
    installed = os.path.realpath(os.path.join(data_dir, "basis", "nosuchbasis.g94"))
    named = text.split("(")[1].split(")")[0]
    assert os.path.realpath(named) == installed
    assert "set_current_execute_path" in text
