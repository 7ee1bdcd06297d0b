"""Kohn-Sham DFT through directly_run_config, checked against PySCF's RKS on a
grid of the same construction (matched_grid.py).

The VQE reference is independent of the module: CASCI in PySCF's own KS
orbitals. H2 in 6-31G with two active orbitals of four makes the answer depend
on the orbitals, so Hartree-Fock orbitals would miss it.
"""
import re
import subprocess
import sys

import pytest
from pyscf import gto, mcscf, scf

from matched_grid import matched_rks
from test_driver import record

ATOMS = ["H 0 0 0", "H 0 0 0.74"]
BASE = """task = energy
basis = 6-31G
mapping = JW
ansatz = UCC
excited_level = SD
slices = 1
init_para_type = MP2
optimizer = Nelder-Mead
iters = 5000
fcalls = 5000
xatol = 1e-7
fatol = 1e-11
backend = cpu
chem_method = DFT
active = 2,2
geoms = {
H 0 0 0
H 0 0 0.74
}
"""


@pytest.fixture(scope="module")
def references():
    mol = gto.M(atom="; ".join(ATOMS), basis="6-31g", verbose=0)
    ks = matched_rks(mol, "gga_x_pbe,gga_c_pbe", 3)
    hf = scf.RHF(mol).run(conv_tol=1e-12)
    return {"rks": ks.e_tot, "cas_ks": mcscf.CASCI(ks, 2, 2).kernel()[0],
            "cas_hf": mcscf.CASCI(hf, 2, 2).kernel()[0]}


def write_config(folder, text):
    folder.mkdir()
    path = folder / "run.cfg"
    path.write_text(text + "datadir = %s\n" % folder)
    return path


def test_vqe_in_kohn_sham_orbitals_matches_casci(zarnex, tmp_path, references):
    assert abs(references["cas_ks"] - references["cas_hf"]) > 1e-4
    path = write_config(tmp_path / "dft", BASE)
    zarnex.directly_run_config(str(path))
    assert record(tmp_path / "dft", "error_1.log")["status"] == [0]
    molecule = record(tmp_path / "dft", "molecule_1.dat")
    assert molecule["nmo"] == [2] and molecule["nelec"] == [2]
    energy = record(tmp_path / "dft", "result_1.dat")["energy"][0]
    assert energy == pytest.approx(references["cas_ks"], abs=1e-6)


def test_dft_only_ends_the_process_after_the_scf(data_dir, tmp_path, references):
    folder = tmp_path / "only"
    path = write_config(folder, BASE + "dft_only = T\n")
    script = ("import pyzarnex\npyzarnex.set_current_execute_path(%r)\npyzarnex.directly_run_config(%r)\n"
              "print('still running')\n" % (data_dir, str(path)))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "still running" not in done.stdout
    energies = re.findall(r"Final converged energy     : (\S+)", done.stdout)
    assert len(energies) == 1
    assert float(energies[0]) == pytest.approx(references["rks"], abs=1e-6)
    assert (folder / "results.zarnexout").exists()
    assert record(folder, "error.log")["status"] == [0]
    assert record(folder, "error_1.log")["status"] == [0]
    assert not (folder / "molecule_1.dat").exists() and not (folder / "result_1.dat").exists()


@pytest.mark.parametrize("extra,message", [
    ("grid_level = 26\n", "ERROR: grid_level 26 is outside the range 1 to 25"),
    ("x_func_type = no_such_x\n", "no_such_x Not Found!!!!"),
    ("c_func_type = hyb_gga_xc_b3lyp\n", "func id 402Not Available Yet!!!"),
    ("scf_iter_max_num = 3\n", "ERROR: the Kohn-Sham SCF did not converge within scf_iter_max_num = 3 cycles"),
    ("charge = 1\nspin = 2\n", "ERROR: the Kohn-Sham SCF is restricted and closed-shell: it needs an even electron "
                               "count and spin multiplicity 1 (electrons 1, multiplicity 2)"),
])
def test_refused_kohn_sham_settings_are_recorded(zarnex, tmp_path, extra, message):
    folder = tmp_path / "bad"
    zarnex.directly_run_config(str(write_config(folder, BASE + extra)))
    failed = record(folder, "error_1.log")
    assert failed["status"] == [-1] and failed["message"] == [message]
    assert not (folder / "result_1.dat").exists()
