"""The Mole binding: construction, accessors, conversions and errors, with
PySCF (reading the same basis file) as the reference for the numbers."""
import os
import subprocess
import sys

import numpy as np
import pytest
from pyscf import gto, scf
from pyscf.gto.basis import parse_gaussian

H2 = "H 0 0 0, H 0 0 0.74"
WATER = "O 0 0 0.1173, H 0 0.7572 -0.4692, H 0 -0.7572 -0.4692"
BOHR = 0.52917721092


@pytest.fixture
def quiet(zarnex):
    zarnex.set_log_levels("", 4, 4)
    return zarnex


def make(zarnex, geometry=H2, basis="sto-3g", charge=0, spin=1, bohr=False, pure=True):
    return zarnex.Mole(geometry, basis, charge, spin, bohr, pure, "", "rectangular")


def reference(data_dir, geometry, basis_file, pure=True):
    """PySCF molecule over our own basis file (cc-pVDZ keeps PySCF's shell order)."""
    path = os.path.join(data_dir, "basis", basis_file)
    symbols = {piece.split()[0] for piece in geometry.split(",")}
    return gto.M(atom=geometry.replace(",", ";"), basis={s: parse_gaussian.load(path, s) for s in symbols},
                 cart=not pure, verbose=0)


def test_two_hydrogen_atoms(quiet):
    mol = make(quiet)
    assert mol.getnatom() == 2
    assert mol.getElectronNum() == 2
    assert mol.getAtomCharges() == [1, 1]
    coords = mol.getAtomCoords()
    assert coords.shape == (2, 3) and coords.dtype == np.float64
    assert coords[1, 2] == pytest.approx(0.74 / BOHR, abs=1e-14)
    assert mol.getBasis() == "sto-3g"
    assert mol.getCharge() == 0 and mol.getSpinMultiplicity() == 1
    mol.setCharge(1)
    assert mol.getElectronNum() == 1
    mol.setCharge(0)
    assert mol.getElectronNum() == 2
    assert mol.getA().shape == (0, 0)  # nothing before HF


def test_water_matches_pyscf(quiet, data_dir):
    mol = make(quiet, WATER, "cc-pVDZ")
    assert mol.HF(100, 1e-12) is True
    ref = reference(data_dir, WATER, "ccpvdz.g94")
    mf = scf.RHF(ref)
    mf.conv_tol = 1e-12
    mf.kernel()
    n = ref.nao_nr()
    assert mol.getEhf() == pytest.approx(mf.e_tot, abs=1e-8)
    assert mol.getEnuc() == pytest.approx(ref.energy_nuc(), abs=1e-12)
    energies = mol.getOrbitalEnergies()
    assert energies.shape == (n,)
    np.testing.assert_allclose(energies, mf.mo_energy, atol=1e-6)
    np.testing.assert_allclose(mol.getOverlapMatrix(), ref.intor("int1e_ovlp"), atol=1e-12)
    np.testing.assert_allclose(mol.getA(), ref.intor("int1e_kin") + ref.intor("int1e_nuc"), atol=1e-11)
    np.testing.assert_allclose(mol.getDoubleIntegrals(), ref.intor("int2e").reshape(n * n, n * n), atol=1e-11)
    np.testing.assert_allclose(2 * mol.getDensityMatrix(), mf.make_rdm1(), atol=1e-6)
    assert (mol.getnmo(), mol.getnocc(), mol.getnvir()) == (n, 5, n - 5)
    assert mol.getSCFIters() > 0


def test_cartesian_energy_matches_pyscf(quiet, data_dir):
    mol = make(quiet, WATER, "cc-pVDZ", pure=False)
    mol.HF(100, 1e-12)
    mf = scf.RHF(reference(data_dir, WATER, "ccpvdz.g94", pure=False))
    mf.conv_tol = 1e-12
    assert mol.getEhf() == pytest.approx(mf.kernel(), abs=1e-8)


# Three waters 3 angstrom apart.
WATER_TRIMER = ("O 0 0 0.1173, H 0 0.7572 -0.4692, H 0 -0.7572 -0.4692, "
                "O 3 0 0.1173, H 3 0.7572 -0.4692, H 3 -0.7572 -0.4692, "
                "O 0 3 0.1173, H 0 3.7572 -0.4692, H 0 2.2428 -0.4692")


@pytest.mark.parametrize("geometry", [WATER, WATER_TRIMER], ids=["water", "trimer"])
def test_diis_keeps_converging_below_tiny_errors(quiet, data_dir, geometry):
    # Once the DIIS errors are tiny the extrapolation must still follow them:
    # a tight threshold is met within a few cycles of a loose one, at PySCF's energy.
    mol = make(quiet, geometry, "6-31G")
    assert mol.HF(200, 1e-11)
    assert mol.getSCFIters() < 32
    mf = scf.RHF(reference(data_dir, geometry, "631g.g94"))
    mf.conv_tol = 1e-11
    assert mol.getEhf() == pytest.approx(mf.kernel(), abs=1e-9)


@pytest.mark.parametrize("mix", [0.1, 0.2])
def test_damping_that_creeps_hands_over_to_diis(quiet, data_dir, mix):
    # A small damping weight shrinks the density change by only 5-15 % an
    # iteration: the loop goes on with DIIS instead of waiting for the threshold.
    mol = make(quiet, WATER_TRIMER, "6-31G")
    mol.setMixSCF(mix)
    assert mol.HF(200, 1e-9)
    assert mol.getSCFIters() < 40
    mf = scf.RHF(reference(data_dir, WATER_TRIMER, "631g.g94"))
    mf.conv_tol = 1e-11
    assert mol.getEhf() == pytest.approx(mf.kernel(), abs=1e-8)


def test_arrays_are_fortran_ordered_copies(quiet):
    mol = make(quiet)
    mol.HF(100, 1e-10)
    for getter in (mol.getA, mol.getOverlapMatrix, mol.getMolecularOrbitals, mol.getDensityMatrix):
        a = getter()
        assert a.shape == (2, 2) and a.flags.f_contiguous and a.base is not None
    s = mol.getOverlapMatrix()
    kept = s.copy()
    s[:] = 42.0
    np.testing.assert_array_equal(mol.getOverlapMatrix(), kept)
    assert mol.getDoubleIntegrals().shape == (4, 4)
    assert mol.getOrbitalEnergies().ndim == 1


def test_setters_reach_the_scf(quiet):
    mol = make(quiet, WATER, "sto-3g")
    mol.setGuess("core")
    mol.setMixSCF(0.3)
    mol.setDIIS("none", 8, 0.01)
    mol.setPrintOut(False)
    assert mol.HF(400, 1e-10)
    other = make(quiet, WATER, "sto-3g")
    other.HF(100, 1e-10)
    assert mol.getEhf() == pytest.approx(other.getEhf(), abs=1e-8)
    mol.setBasis("6-31G*")
    assert mol.getBasis() == "6-31G*"
    mol.setgeom(WATER)
    # Damping alone needs more cycles to converge both the energy and the density.
    mol.HF(400, 1e-10)
    assert mol.getMolecularOrbitals().shape == (18, 18)


def test_rinv_integrals(quiet, data_dir):
    mol = make(quiet, WATER, "cc-pVDZ")
    ref = reference(data_dir, WATER, "ccpvdz.g94")
    centre = [0.2, -0.1, 0.4]
    rinv = mol.get_int1e_rinv(centre, "int1e_rinv")
    ip = mol.get_int1e_rinv(centre, "int1e_iprinv")
    n = ref.nao_nr()
    assert ip.shape == (3 * n, n)
    with ref.with_rinv_origin(centre):
        np.testing.assert_allclose(rinv, ref.intor("int1e_rinv"), atol=1e-11)
        expected = ref.intor("int1e_iprinv")
    for k in range(3):
        np.testing.assert_allclose(ip[k * n:(k + 1) * n].T, expected[k], atol=1e-11)
    with pytest.raises(RuntimeError, match="^ERROR: invalid intor name int1e_ovlp$"):
        mol.get_int1e_rinv(centre, "int1e_ovlp")


@pytest.mark.parametrize("geometry, message", [
    ("H 0 0, H 0 0 0.74", "bad molecule string"),
    ("H 0 0 0, H 0 0 x", "invalid stod argument"),
    ("H 0 0 0, H 0 0 1e999", "stod argument out of range"),
    ("H 0 0 0, Q 0 0 1", 'unknown element "Q"'),
    ("He 0 0 0, HE 0 0 1", 'unknown element "HE"'),
    ("H 0 0 0, Xx-18 0 0 1", 'unknown element "Xx" in the atom "Xx-18"'),
    ("", "ERROR: the molecule has no atoms"),
])
def test_constructor_errors(quiet, geometry, message):
    with pytest.raises(RuntimeError) as err:
        make(quiet, geometry)
    assert str(err.value) == message


def test_setgeom_errors(quiet, capfd):
    mol = make(quiet)
    with pytest.raises(RuntimeError) as err:
        mol.setgeom("H 0 0 0 0")
    assert str(err.value) == '"bad molecule string"'
    assert "Mole::setgeom" in capfd.readouterr().err
    with pytest.raises(ValueError, match="^invalid stod argument$"):
        mol.setgeom("H 0 0 0, H 0 0 z")
    for bad, message in [("H 0 0 0, Q 0 0 1", 'unknown element "Q"'),
                         ("H 0 0 0, C-13 0 0 1", 'no isotope data for the atom "C-13"')]:
        with pytest.raises(ValueError) as err:
            mol.setgeom(bad)
        assert str(err.value) == message


@pytest.mark.parametrize("geometry", ["D 0 0 0, D 0 0 0.74", "H 0 0 0, T 0 0 0.74", "D 0 0 0, H-3 0 0 0.74"])
def test_deuterium_and_tritium_are_hydrogen(quiet, data_dir, geometry):
    # The electronic energy does not depend on the nuclear masses: PySCF's H2 at the same geometry.
    mol = make(quiet, geometry)
    assert mol.getAtomCharges() == [1, 1] and mol.getElectronNum() == 2
    assert mol.HF(100, 1e-12) is True
    mf = scf.RHF(reference(data_dir, H2, "sto3g.g94")).run(conv_tol=1e-12)
    assert mol.getEhf() == pytest.approx(mf.e_tot, abs=1e-9)


def test_a_failed_setgeom_keeps_the_whole_molecule(quiet, data_dir):
    """Atoms and integral tables stay those of the last good geometry, so HF gives its energy."""
    mol = make(quiet)
    coords = mol.getAtomCoords()
    for bad in ["H 0 0 0, H 0 0 0.74, H 0 0 0.74", "H 0 0 0, H 0 0 0.7, Q 0 0 2", "H 0 0 0, H 0 0 z", ""]:
        with pytest.raises((RuntimeError, ValueError, IndexError)):
            mol.setgeom(bad)
        assert mol.getnatom() == 2 and mol.getElectronNum() == 2, bad
        np.testing.assert_array_equal(mol.getAtomCoords(), coords)
    assert mol.HF(100, 1e-10)
    expected = scf.RHF(reference(data_dir, H2, "sto3g.g94")).run(conv_tol=1e-12).e_tot
    assert mol.getEhf() == pytest.approx(expected, abs=1e-8)


def test_hamiltonian_needs_an_active_space(quiet):
    mol = make(quiet)
    mol.HF(100, 1e-10)
    with pytest.raises(RuntimeError, match="^Please set active space$"):
        mol.getHamiltonian()
    mol.setActiveSpace([5, 3])
    with pytest.raises(RuntimeError, match=r"^Invalid Active = \(5,3\)"):
        mol.getHamiltonian()


def test_signatures(quiet):
    Mole = quiet.Mole
    assert Mole.HF.__doc__.startswith("HF(self: pyzarnex.Mole, max_cycle: int, conv_tol: float) -> bool")
    assert Mole.__init__.__doc__.startswith(
        "__init__(self: pyzarnex.Mole, geometry: str, basis: str, charge: int, spin: int, bohr: bool, pure: bool, "
        "unused: str, coord_type: str) -> None")
    assert "numpy.ndarray[numpy.float64[m, 1]]" in Mole.getOrbitalEnergies.__doc__
    mol = make(quiet)
    with pytest.raises(TypeError):
        mol.HF(1e-8, 100)
    with pytest.raises(TypeError):
        mol.setCharge(2 ** 40)
    with pytest.raises(AttributeError):
        mol.anything = 1


def test_set_log_levels_writes_the_file(quiet, tmp_path):
    quiet.set_log_levels(str(tmp_path / "chem.log"), 6, 2)
    make(quiet)
    quiet.set_log_levels("", 4, 4)  # releases the file
    files = list(tmp_path.iterdir())
    assert len(files) == 1 and files[0].name.startswith("chem")
    assert "Nuclear repulsion energy = 0.7151043390810812" in files[0].read_text()
    assert quiet.set_log_levels.__doc__.startswith(
        "set_log_levels(logfile_name: str, console_level: int, logfile_level: int) -> None")


def test_first_log_without_configuration_goes_to_the_console(data_dir, tmp_path):
    code = ("import pyzarnex\n"
            "pyzarnex.set_current_execute_path(%r)\n"
            "pyzarnex.Mole(%r, 'sto-3g', 0, 1, False, True, '', 'rectangular')\n" % (data_dir, H2))
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert "[I]" in run.stdout and "Nuclear repulsion energy" in run.stdout
    assert list(tmp_path.iterdir()) == []
