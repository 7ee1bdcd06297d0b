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
    ("c_func_type = hyb_gga_xc_b3lyp\n", "ERROR: hyb_gga_xc_b3lyp is a hybrid functional; hybrid functionals are "
                                         "not supported (the Kohn-Sham SCF builds no exact exchange)"),
    ("x_func_type = hyb_gga_xc_pbeh\n", "ERROR: hyb_gga_xc_pbeh is a hybrid functional; hybrid functionals are "
                                        "not supported (the Kohn-Sham SCF builds no exact exchange)"),
    ("x_func_type = lda_k_tf\n", "ERROR: lda_k_tf is a kinetic-energy functional, not an exchange functional "
                                 "(x_func_type)"),
    ("x_func_type = gga_c_pbe\n", "ERROR: gga_c_pbe is a correlation functional, not an exchange functional "
                                  "(x_func_type)"),
    ("c_func_type = gga_x_b88\n", "ERROR: gga_x_b88 is an exchange functional, not a correlation functional "
                                  "(c_func_type)"),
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


# Molecules whose SCF, damped by the default mix_scf = 0.5 alone, falls into a two-cycle.
OSCILLATING = {
    "co": ["C 0 0 0", "O 0 0 1.128"],
    "n2": ["N 0 0 0", "N 0 0 1.0977"],
    "hcn": ["H 0 0 -1.0655", "C 0 0 0", "N 0 0 1.1532"],
    "c2h2": ["C 0 0 0.6015", "C 0 0 -0.6015", "H 0 0 1.6615", "H 0 0 -1.6615"],
    "h2co": ["C 0 0 0", "O 0 0 1.205", "H 0 0.943 -0.587", "H 0 -0.943 -0.587"],
}


def dft_only_run(data_dir, folder, text):
    path = write_config(folder, text + "dft_only = T\n")
    script = ("import pyzarnex\npyzarnex.set_current_execute_path(%r)\npyzarnex.directly_run_config(%r)\n"
              % (data_dir, str(path)))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600,
                          cwd=folder)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.parametrize("molecule,basis,exchange,correlation", [
    ("co", "sto-3g", "lda_x", "lda_c_vwn"),
    ("co", "6-31g", "gga_x_pbe", "gga_c_pbe"),
    ("co", "6-31g", "gga_x_b88", "gga_c_lyp"),
    ("n2", "6-31g", "gga_x_pbe", "gga_c_pbe"),
    ("hcn", "6-31g", "gga_x_pbe", "gga_c_pbe"),
    ("c2h2", "6-31g", "lda_x", "lda_c_vwn"),
    ("h2co", "6-31g", "gga_x_pbe", "gga_c_pbe"),
])
def test_default_mixing_converges_to_pyscf(data_dir, tmp_path, molecule, basis, exchange, correlation):
    atoms = OSCILLATING[molecule]
    mol = gto.M(atom="; ".join(atoms), basis=basis, verbose=0)
    reference = matched_rks(mol, exchange + "," + correlation, 3).e_tot
    text = BASE.replace("basis = 6-31G", "basis = " + basis).replace("H 0 0 0\nH 0 0 0.74", "\n".join(atoms))
    text += "x_func_type = %s\nc_func_type = %s\n" % (exchange, correlation)
    out = dft_only_run(data_dir, tmp_path / molecule, text)
    energies = re.findall(r"Final converged energy     : (\S+)", out)
    assert len(energies) == 1, out[-2000:]
    # The installed basis file and PySCF's own data differ in their last digits (N2: 1.3e-6 Eh).
    assert float(energies[0]) == pytest.approx(reference, abs=2e-6)


def test_an_unconverged_run_never_reads_as_converged(data_dir, tmp_path):
    out = dft_only_run(data_dir, tmp_path / "short", BASE + "scf_iter_max_num = 3\n")
    assert "Final converged energy" not in out
    assert "Last energy, not converged : " in out
    failed = record(tmp_path / "short", "error_1.log")
    assert failed["status"] == [-1] and "did not converge" in failed["message"][0]
