"""Energies along bond stretches, where nearly degenerate orbitals make a small
energy step a poor sign of convergence: Hartree-Fock against PySCF up to
dissociation, and the VQE of H2 against PySCF FCI.

Far out, an atomic guess no longer holds the coherence between the atoms that
the delocalised solution needs (PySCF itself then converges to a localised
saddle unless its default guess is used): there a run must either give the
right energy or fail clearly, never report another number."""
import os

import numpy as np
import pytest
from pyscf import fci, gto, scf
from pyscf.gto.basis import parse_gaussian

H2 = "H 0 0 0; H 0 0 %f"
N2 = "N 0 0 0; N 0 0 %f"


@pytest.fixture
def quiet(zarnex):
    zarnex.set_log_levels("", 4, 4)
    return zarnex


def pyscf_molecule(data_dir, geometry):
    """PySCF over our own basis file, so that both sides hold the same functions."""
    path = os.path.join(data_dir, "basis", "sto3g.g94")
    symbols = {atom.split()[0] for atom in geometry.split(";")}
    return gto.M(atom=geometry, basis={s: parse_gaussian.load(path, s) for s in symbols}, unit="Angstrom",
                 verbose=0)


def pyscf_rhf(mol, dm0=None):
    mf = scf.RHF(mol)
    mf.conv_tol = 1e-11
    mf.kernel(dm0=dm0)
    assert mf.converged
    return mf


def lowest_rhf(mol):
    """PySCF's SCF followed along its unstable directions until it is stable."""
    mf = pyscf_rhf(mol)
    for _ in range(5):
        mo, _, stable, _ = mf.stability(return_status=True)
        if stable:
            break
        mf.kernel(mf.make_rdm1(mo, mf.mo_occ))
    return mf.e_tot


def ours(zarnex, geometry, conv_tol=1e-10):
    mol = zarnex.Mole(geometry.replace(";", ","), "sto-3g", 0, 1, False, True, "", "rectangular")
    mol.HF(1000, conv_tol)
    return mol


@pytest.mark.parametrize("geometry,distances", [
    (H2, [0.5, 0.74, 1.5, 3.0, 5.0, 8.5, 10.0]),
    (N2, [1.1, 1.6, 2.2]),
])
def test_hartree_fock_along_the_stretch_matches_pyscf(quiet, data_dir, geometry, distances):
    for r in distances:
        mf = pyscf_rhf(pyscf_molecule(data_dir, geometry % r))
        mol = ours(quiet, geometry % r)
        assert mol.getEhf() == pytest.approx(mf.e_tot, abs=1e-8), r
        assert np.allclose(mol.getOrbitalEnergies(), mf.mo_energy, atol=1e-6), r


def test_stretched_n2_ends_on_a_hartree_fock_solution(quiet, data_dir):
    """At 3 A N2 has several RHF solutions: ours must be one of them, PySCF started
    from our density stays there, and none lies below PySCF's stable one."""
    geometry = N2 % 3.0
    mol = ours(quiet, geometry)
    pyscf_mol = pyscf_molecule(data_dir, geometry)
    mf = pyscf_rhf(pyscf_mol, dm0=2 * mol.getDensityMatrix())
    assert mf.e_tot == pytest.approx(mol.getEhf(), abs=1e-8)
    assert mol.getEhf() >= lowest_rhf(pyscf_mol) - 1e-8


def test_h2_far_apart_is_right_or_fails_clearly(quiet, data_dir):
    geometry = H2 % 12.0
    mol = quiet.Mole(geometry.replace(";", ","), "sto-3g", 0, 1, False, True, "", "rectangular")
    try:
        mol.HF(1000, 1e-10)
    except RuntimeError as error:
        assert str(error) == "scf fails!"
        assert mol.getEhf() == 0.0
    else:
        assert mol.getEhf() == pytest.approx(pyscf_rhf(pyscf_molecule(data_dir, geometry)).e_tot, abs=1e-8)


@pytest.mark.parametrize("geometry,conv_tol", [(H2 % 10.0, 1e-5), (N2 % 2.2, 1e-4)])
def test_reported_energy_is_that_of_the_returned_orbitals(quiet, data_dir, geometry, conv_tol):
    """Even with a loose threshold, the energy belongs to the density handed back."""
    mol = ours(quiet, geometry, conv_tol)
    mf = scf.RHF(pyscf_molecule(data_dir, geometry))
    # Our density counts each doubly occupied orbital once.
    assert mf.energy_tot(dm=2 * mol.getDensityMatrix()) == pytest.approx(mol.getEhf(), abs=1e-10)
    assert mol.getEhf() >= lowest_rhf(pyscf_molecule(data_dir, geometry)) - 1e-9


def test_h2_vqe_along_the_stretch_matches_fci(zarnex, tmp_path):
    from test_driver import BASE, dense, record, run
    distances = [0.74, 3.0, 8.5, 10.0, 12.0]
    text = BASE.replace("task = energy", "task = PES") + "geoms = {\nH 0 0 0\nH 0 0 0.74\n}\n" \
        + "PES_atoms = 1,2\nPES_values = %s\n" % ",".join(str(d) for d in distances)
    folder = run(zarnex, tmp_path / "pes", text)
    for index, r in enumerate(distances, start=1):
        mf = scf.RHF(gto.M(atom=H2 % r, basis="sto-3g", verbose=0)).run(conv_tol=1e-11)
        status = record(folder, "error_%d.log" % index)
        if r == 12.0 and status["status"] != [0]:
            assert status == {"status": [-1], "message": ["scf fails!"], "task_id": [""]}
            assert not (folder / ("result_%d.dat" % index)).exists()
            assert record(folder, "error.log")["status"] == [-1]
            continue
        assert status["status"] == [0], r
        efci = fci.FCI(mf).kernel()[0]
        assert record(folder, "result_%d.dat" % index)["energy"][0] == pytest.approx(efci, abs=1e-6), r
        # The recorded Hamiltonian's value on the reference |0011> is PySCF's RHF energy.
        h = dense(record(folder, "molecule_%d.dat" % index)["pauli"][0], 4)
        assert h[0b0011, 0b0011].real == pytest.approx(mf.e_tot, abs=1e-5), r
