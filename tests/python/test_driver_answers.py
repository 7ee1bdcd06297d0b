"""Settings that once gave a wrong energy with a success status: every run now
either matches PySCF or records a clear error."""
import itertools
import json
import os

import numpy as np
import pytest
from pyscf import ao2mo, fci, gto, mcscf, scf
from pyscf.fci import cistring, direct_spin1
from pyscf.gto.basis import parse_gaussian

from test_driver import (BASE, assert_warned_everywhere, dense, geoms_block, h2, record, recorded_pauli,
                         reported_pauli, run)

LIH = ["Li 0 0 0", "H 0 0 1.6"]
WATER = ["O 0 0 0.1173", "H 0 0.7572 -0.4692", "H 0 -0.7572 -0.4692"]
H3PLUS = ["H 0 0 0", "H 0.9 0 0", "H 0.3 0.85 0"]
LOOSE = BASE.replace("xatol = 1e-6", "xatol = 1e-4").replace("fatol = 1e-9", "fatol = 1e-8")


def reference(atoms, charge=0, active=None):
    """PySCF RHF, and FCI or CASCI over the same canonical orbitals."""
    mol = gto.M(atom="; ".join(atoms), basis="sto-3g", charge=charge, unit="Angstrom", verbose=0)
    mf = scf.RHF(mol).run(conv_tol=1e-12)
    if active is None:
        return mf.e_tot, fci.FCI(mf).kernel()[0]
    return mf.e_tot, mcscf.CASCI(mf, active[0], active[1]).run(verbose=0).e_tot


def kept_sector_spectrum(atoms, charge, active):
    """PySCF's eigenvalues in every spin sector the two-qubit reduction keeps: N_alpha and
    N_beta both of the parity of half the electron count (the window's CASCI integrals,
    every orbital without one)."""
    mol = gto.M(atom="; ".join(atoms), basis="sto-3g", charge=charge, unit="Angstrom", verbose=0)
    mf = scf.RHF(mol).run(conv_tol=1e-12)
    orbitals, electrons = active or (mf.mo_coeff.shape[1], mol.nelectron)
    cas = mcscf.CASCI(mf, orbitals, electrons)
    h1, core = cas.get_h1eff()
    eri = ao2mo.restore(1, cas.get_h2eff(), orbitals)
    parity = electrons // 2 % 2
    values = [sector_eigenvalues(h1, eri, orbitals, (alpha, beta)) + core
              for alpha in range(parity, orbitals + 1, 2) for beta in range(parity, orbitals + 1, 2)]
    return np.sort(np.concatenate(values))


def sector_eigenvalues(h1, eri, orbitals, electrons):
    """Eigenvalues of the configuration-interaction matrix of one (N_alpha, N_beta),
    built column by column."""
    shape = (cistring.num_strings(orbitals, electrons[0]), cistring.num_strings(orbitals, electrons[1]))
    h2 = direct_spin1.absorb_h1e(h1, eri, orbitals, electrons, 0.5)
    columns = [direct_spin1.contract_2e(h2, unit.reshape(shape), orbitals, electrons).ravel()
               for unit in np.eye(shape[0] * shape[1])]
    return np.linalg.eigvalsh(np.array(columns).T)


def logged(folder):
    return "".join(p.read_text() for p in folder.iterdir() if p.name.startswith("zarnex"))


def with_log(folder):
    return "logfile_name = %s\nconsole_level = 2\nlogfile_level = 0\n" % (folder / "zarnex.log")


@pytest.mark.parametrize("name,atoms,charge,active,qubits", [
    ("h2", h2(0.74), 0, None, 2),
    ("h3plus", H3PLUS, 1, None, 4),
    ("lih", LIH, 0, (4, 2), 6),
    ("water", WATER, 0, (3, 4), 4),
])
def test_reordered_bravyi_kitaev_reaches_fci(zarnex, tmp_path, name, atoms, charge, active, qubits):
    """The two-qubit reduction: Hamiltonian, reference state and ansatz on the same qubits."""
    text = LOOSE.replace("mapping = JW", "mapping = BK") + "reorder = T\n" + geoms_block(atoms)
    if charge:
        text += "charge = %d\n" % charge
    if active:
        text += "active = %d,%d\n" % active
    folder = run(zarnex, tmp_path / name, text)
    exact = reference(atoms, charge, active)[1]
    assert record(folder, "error_1.log")["status"] == [0]
    pauli = recorded_pauli(folder)
    assert reported_pauli(folder) == pauli
    assert max(int(f[1:]) for key in pauli for f in key.split()) + 1 == qubits
    # The reduced operator is the Hamiltonian on the sectors it keeps, to the record's
    # six decimals per term; the molecule's own sector holds the exact ground state.
    spectrum = np.linalg.eigvalsh(dense(json.dumps(pauli), qubits))
    rounding = 5e-7 * len(pauli) + 1e-8
    assert spectrum == pytest.approx(kept_sector_spectrum(atoms, charge, active), abs=rounding)
    assert np.min(np.abs(spectrum - exact)) <= rounding
    assert len(record(folder, "result_1.dat")["best_para"][0]) > 0
    energies = record(folder, "optimized_1.dat")["energy"]
    assert min(energies) == pytest.approx(record(folder, "result_1.dat")["energy"][0], abs=1e-12)
    assert record(folder, "result_1.dat")["energy"][0] == pytest.approx(exact, abs=2e-5)


def fermion_text(atoms):
    """The molecular Hamiltonian over interleaved spin orbitals (alpha 2p, beta 2p + 1),
    from PySCF's integrals: h_pq p+ q + 1/2 (pq|rs) p+ r+ s q."""
    mol = gto.M(atom="; ".join(atoms), basis="sto-3g", unit="Angstrom", verbose=0)
    mf = scf.RHF(mol).run(conv_tol=1e-12)
    c = mf.mo_coeff
    n = c.shape[1]
    h = c.T @ mf.get_hcore() @ c
    g = ao2mo.restore(1, ao2mo.kernel(mol, c), n)
    lines = ["%.14f" % mol.energy_nuc()]
    for p, q, s in itertools.product(range(n), range(n), range(2)):
        lines.append("%d+ %d : %.14f" % (2 * p + s, 2 * q + s, h[p, q]))
    for p, q, r, t, s1, s2 in itertools.product(*[range(n)] * 4, range(2), range(2)):
        a, b, c_, d = 2 * p + s1, 2 * q + s1, 2 * r + s2, 2 * t + s2
        if a != c_ and b != d:
            lines.append("%d+ %d+ %d %d : %.14f" % (a, c_, d, b, 0.5 * g[p, q, r, t]))
    return "hamiltonian = {\n%s\n}\n" % "\n".join(lines)


@pytest.mark.parametrize("mapping", ["JW", "BK"])
def test_user_fermion_hamiltonian_is_reordered_with_the_reference(zarnex, tmp_path, mapping):
    """A fermion text in the interleaved order, run reordered (and reduced with BK), gives FCI."""
    # A user Hamiltonian has no MP2 amplitudes: start from the reference itself.
    text = BASE.replace("mapping = JW", "mapping = " + mapping).replace("init_para_type = MP2", "init_para_type = Zero") \
        + "reorder = T\nnelec = 2\n" + fermion_text(h2(0.74))
    folder = run(zarnex, tmp_path / mapping, text)
    assert record(folder, "error.log")["status"] == [0]
    assert record(folder, "result_1.dat")["energy"][0] == pytest.approx(reference(h2(0.74))[1], abs=1e-7)


ODD = ("ERROR: open-shell molecules are not supported: restricted Hartree-Fock needs an even number of "
       "electrons, this molecule has %d")
SPIN = "ERROR: spin multiplicity %d is not supported: restricted Hartree-Fock needs a closed-shell singlet (spin = 1)"


@pytest.mark.parametrize("atoms,keys,message", [
    (["H 0 0 0"], "spin = 2\n", ODD % 1),
    (["Li 0 0 0"], "spin = 2\n", ODD % 3),
    (h2(0.74), "charge = 1\nspin = 2\n", ODD % 1),
    (h2(0.74), "charge = 1\n", ODD % 1),
    (LIH, "spin = 3\nactive = 4,2\n", SPIN % 3),
    (h2(0.74), "spin = 3\n", SPIN % 3),
])
def test_open_shells_are_refused(zarnex, tmp_path, atoms, keys, message):
    folder = tmp_path / "open"
    folder.mkdir()
    run(zarnex, folder, BASE + geoms_block(atoms) + keys + with_log(folder))
    assert record(folder, "error_1.log") == {"status": [-1], "message": [message], "task_id": [""]}
    status = record(folder, "error.log")
    assert status["status"] == [-1] and message in status["message"][0]
    assert message in logged(folder)
    assert not (folder / "result_1.dat").exists()


@pytest.mark.parametrize("atoms,charge", [(h2(0.74), 0), (H3PLUS, 1), (["He 0 0 0", "H 0 0 0.77"], 1),
                                          (LIH, 0), (["O 0 0 0", "H 0 0 0.97"], -1)])
def test_closed_shells_of_any_charge_match_pyscf(zarnex, data_dir, atoms, charge):
    zarnex.set_log_levels("", 4, 4)
    mol = zarnex.Mole(", ".join(atoms), "sto-3g", charge, 1, False, True, "", "rectangular")
    assert mol.HF(200, 1e-11) is True
    # PySCF over our own basis file: both sides hold the same functions.
    path = os.path.join(data_dir, "basis", "sto3g.g94")
    basis = {a.split()[0]: parse_gaussian.load(path, a.split()[0]) for a in atoms}
    ref = gto.M(atom="; ".join(atoms), basis=basis, charge=charge, unit="Angstrom", verbose=0)
    assert mol.getEhf() == pytest.approx(scf.RHF(ref).run(conv_tol=1e-12).e_tot, abs=1e-9)


@pytest.mark.parametrize("electrons,spin", [(1, 2), (3, 2), (2, 3), (2, 0)])
def test_mole_refuses_open_shells(zarnex, electrons, spin):
    """H, Li, a triplet and a multiplicity of 0: nothing but a closed-shell singlet runs."""
    zarnex.set_log_levels("", 4, 4)
    geometry = {1: "H 0 0 0", 3: "Li 0 0 0", 2: "H 0 0 0, H 0 0 0.74"}[electrons]
    mol = zarnex.Mole(geometry, "sto-3g", 0, spin, False, True, "", "rectangular")
    with pytest.raises(RuntimeError, match="not supported"):
        mol.HF(100, 1e-10)


@pytest.mark.parametrize("line,level", [
    ("", ""), ("excited_level = sd\n", "sd"), ("excited_level = T\n", "T"),
    # A misspelt key leaves the level at its default, none.
    ("excited_levels = SD\n", ""),
])
def test_ansatz_without_parameters_warns_that_it_gives_the_reference(zarnex, tmp_path, capfd, line, level):
    text = BASE.replace("excited_level = SD\n", line)
    folder = tmp_path / "empty"
    folder.mkdir()
    run(zarnex, folder, text + geoms_block(h2(0.74)) + with_log(folder))
    assert record(folder, "result_1.dat")["energy"][0] == pytest.approx(reference(h2(0.74))[0], abs=1e-8)
    warning = ("Warning: the UCC ansatz has no parameters (excited_level = \"%s\", 2 electrons): nothing is "
               "optimised and the energy is the Hartree-Fock energy" % level)
    out, err = capfd.readouterr()
    assert_warned_everywhere(folder, warning, out + err)


def test_user_fermion_ansatz_is_refused_with_the_reduction(zarnex, tmp_path):
    """Its operator would be mapped onto the reduced register unreduced."""
    text = BASE.replace("mapping = JW", "mapping = BK").replace("ansatz = UCC", "ansatz = UserDefine") \
        + "reorder = T\nfermion = {\n2+ 0 : 0.5\n}\n" + geoms_block(h2(0.74))
    folder = run(zarnex, tmp_path / "user", text)
    message = ("ERROR: a user-defined fermion ansatz is not supported with the two-qubit reduction (reorder = T with "
               "mapping = BK)")
    assert record(folder, "error_1.log") == {"status": [-1], "message": [message], "task_id": [""]}
    assert record(folder, "error.log")["status"] == [-1]
    assert not (folder / "result_1.dat").exists()
