"""Settings that once were dropped without a word: each is now refused with a
message naming it, and a typo in a key's name is named also when the
configuration is then refused."""
import pytest
from pyscf import gto, mcscf, scf

from test_driver import BASE, geoms_block, h2, record, run

LIH = geoms_block(["Li 0 0 0", "H 0 0 1.6"])
H2 = geoms_block(h2(0.74))


def refused(zarnex, tmp_path, capfd, text):
    folder = run(zarnex, tmp_path / "run", text)
    status = record(folder, "error.log")
    assert status["status"] == [-1]
    assert not (folder / "result_1.dat").exists()
    out, err = capfd.readouterr()
    return status["message"][0], out + err


@pytest.mark.parametrize("keys,message", [
    ("nfrozen = -1\n", "ERROR: nfrozen should be a number of orbitals (0 or more), not -1"),
    ("active = 5,0\n", "ERROR: active = 5,0 has no active space: it needs at least one orbital and one electron"),
    ("active = 0,2\n", "ERROR: active = 0,2 has no active space"),
    ("active = -3,2\n", "ERROR: active = -3,2 has no active space"),
    ("active = 3,2\nnfrozen = 1\n", "ERROR: active and nfrozen cannot be given together"),
    ("active = 3,2\nnfrozen = 0\n", "ERROR: active and nfrozen cannot be given together"),
    ("active = 3,2,2\n", "ERROR: active = 3,2,2 has more than two numbers: active = orbitals,electrons"),
    # LiH's two occupied orbitals frozen: no electron left, as with active = n,0.
    ("nfrozen = 2\n", "ERROR: nfrozen = 2 has no active space: it freezes the orbitals of all 4 electrons "
                      "(nfrozen should be at most 1)"),
    ("show_circuit = T\npauli_group = naive\n", "ERROR: show_circuit = T does nothing with pauli_group = naive"),
    ("restore = true\n", "restore should be T or F"),
    ("restore = yes\n", "restore should be T or F"),
    ("restore = 1\n", "restore should be T or F"),
    ("show_geom = t\n", "show_geom should be T or F"),
    ("exp_inverse = false\n", "exp_inverse should be T or F"),
    ("mixing_decay = on\n", "mixing_decay should be T or F"),
    ("hamiltonian_only = TRUE\n", "hamiltonian_only should be T or F"),
])
def test_settings_that_would_be_dropped_are_refused(zarnex, tmp_path, capfd, keys, message):
    text, out = refused(zarnex, tmp_path, capfd, BASE + LIH + keys)
    assert message in text
    assert message in out


@pytest.mark.parametrize("keys,electrons,orbitals", [("active = 3,2\n", 2, 3), ("nfrozen = 1\n", 2, 5)])
def test_the_space_that_is_given_is_the_one_that_runs(zarnex, tmp_path, keys, electrons, orbitals):
    folder = run(zarnex, tmp_path / "run", BASE + LIH + keys + "restore = F\nbohr = F\n")
    assert record(folder, "error.log") == {"status": [0], "message": [""], "task_id": [""]}
    molecule = record(folder, "molecule_1.dat")
    assert (molecule["nelec"][0], molecule["nmo"][0]) == (electrons, orbitals)
    mol = gto.M(atom="Li 0 0 0; H 0 0 1.6", basis="sto-3g", unit="Angstrom", verbose=0)
    mf = scf.RHF(mol).run(conv_tol=1e-12)
    reference = mcscf.CASCI(mf, orbitals, electrons).run(verbose=0).e_tot
    assert record(folder, "result_1.dat")["energy"][0] == pytest.approx(reference, abs=2e-5)


@pytest.mark.parametrize("text", [
    # The optimizer key misspelt: the run is refused for the missing optimizer.
    BASE.replace("optimizer = Nelder-Mead", "optimiser = Nelder-Mead") + H2,
    # A refusal that has nothing to do with the typo.
    BASE.replace("backend = cpu", "backend = cpu\nrestore = true") + H2 + "optimiser = COBYLA\n",
])
def test_unknown_keys_are_named_also_when_the_configuration_is_refused(zarnex, tmp_path, capfd, text):
    _, out = refused(zarnex, tmp_path, capfd, text)
    assert 'unknown configuration key "optimiser" is ignored' in out
