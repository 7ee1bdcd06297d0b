"""The Mole settings that shape its Hamiltonian (frozen core, coefficient
threshold, spin multiplicity), against PySCF's integrals and CASCI."""
import functools
import os

import numpy as np
import openfermion as of
import pytest
from pyscf import ao2mo, gto, mcscf, scf
from pyscf.gto.basis import parse_gaussian

H2 = "H 0 0 0, H 0 0 0.74"
LIH = "Li 0 0 0, H 0 0 1.6"


@pytest.fixture
def quiet(zarnex):
    zarnex.set_log_levels("", 4, 4)
    return zarnex


@functools.lru_cache(maxsize=None)
def reference_scf(data_dir, geometry):
    path = os.path.join(data_dir, "basis", "sto3g.g94")
    symbols = {piece.split()[0] for piece in geometry.split(",")}
    mol = gto.M(atom=geometry.replace(",", ";"), basis={s: parse_gaussian.load(path, s) for s in symbols},
                verbose=0)
    mf = scf.RHF(mol)
    mf.conv_tol = 1e-12
    mf.kernel()
    return mf


def ours_hf(zarnex, geometry, spin=1):
    mol = zarnex.Mole(geometry, "sto-3g", 0, spin, False, True, "", "rectangular")
    assert mol.HF(200, 1e-12)
    return mol


def to_openfermion(op):
    out = of.FermionOperator()
    for (acts, _key), coef in op.data():
        out += of.FermionOperator(tuple((i, int(c)) for i, c in acts), coef)
    return out


def constant(op):
    return sum(coef for (acts, _key), coef in op.data() if not acts)


def reference_operator(ecore, h1, h2, threshold=0.0):
    """Active-space Hamiltonian over interleaved spin orbitals, integrals not above the threshold dropped."""
    h1 = np.where(np.abs(h1) > threshold, h1, 0.0)
    h2 = np.where(np.abs(h2) > threshold, h2, 0.0)
    one, two = of.chem.molecular_data.spinorb_from_spatial(h1, h2.transpose(0, 2, 3, 1))
    return of.get_fermion_operator(of.InteractionOperator(ecore, one, 0.5 * two))


def sector_levels(op, modes, electrons):
    matrix = of.get_sparse_operator(op, n_qubits=modes)
    return np.linalg.eigvalsh(of.jw_number_restrict_operator(matrix, electrons, modes).toarray())


@pytest.mark.parametrize("geometry,frozen", [(H2, 0), (LIH, 1)])
def test_frozen_core_matches_pyscf_casci(quiet, data_dir, geometry, frozen):
    mf = reference_scf(data_dir, geometry)
    norb = mf.mol.nao_nr() - frozen
    nelec = mf.mol.nelectron - 2 * frozen
    mc = mcscf.CASCI(mf, norb, nelec)
    mc.ncore = frozen
    h1, ecore = mc.get_h1eff()
    h2 = ao2mo.restore(1, mc.get_h2eff(), norb)

    mol = ours_hf(quiet, geometry)
    mol.setNfrozen(frozen)
    mol.setActiveSpace([mol.getnmo(), 0])  # no active electrons: the frozen-core count decides
    hamiltonian = mol.getHamiltonian()
    assert mol.getnmo() == norb and mol.getElectronNum() == nelec
    assert constant(hamiltonian).real == pytest.approx(ecore, abs=1e-9)
    if frozen == 0:
        assert constant(hamiltonian).real == pytest.approx(mol.getEnuc(), abs=1e-12)
    # Orbital phases may differ: the spectrum of the electron sector is the invariant.
    ours = sector_levels(to_openfermion(hamiltonian), 2 * norb, nelec)
    np.testing.assert_allclose(ours, sector_levels(reference_operator(ecore, h1, h2), 2 * norb, nelec), atol=1e-8)
    assert ours[0] == pytest.approx(mc.kernel()[0], abs=1e-8)


@pytest.mark.parametrize("threshold", [1e-8, 0.2, 0.5, 0.68, 10.0])
def test_coefficient_threshold_drops_small_integrals(quiet, data_dir, threshold):
    mf = reference_scf(data_dir, H2)
    h1 = mf.mo_coeff.T @ mf.get_hcore() @ mf.mo_coeff
    h2 = ao2mo.restore(1, ao2mo.kernel(mf.mol, mf.mo_coeff), 2)
    reference = reference_operator(mf.mol.energy_nuc(), h1, h2, threshold)

    mol = ours_hf(quiet, H2)
    mol.set_hamiltonian_thre(threshold)
    mol.setActiveSpace([2, 2])
    hamiltonian = mol.getHamiltonian()
    ours = to_openfermion(hamiltonian)
    # Every electron count, so a dropped one-body term shows as well as a dropped two-body one.
    for electrons in range(5):
        np.testing.assert_allclose(sector_levels(ours, 4, electrons), sector_levels(reference, 4, electrons),
                                   atol=1e-9, err_msg="%d electrons" % electrons)
    # The constant term stays whatever its size.
    assert constant(hamiltonian).real == pytest.approx(mf.mol.energy_nuc(), abs=1e-12)
    if threshold >= 10.0:
        assert len(hamiltonian.data()) == 1


def test_spin_multiplicity_setter(quiet, data_dir):
    """Setting the multiplicity later acts as giving it to the constructor, and the Hamiltonian checks it."""
    mol = quiet.Mole(H2, "sto-3g", 0, 1, False, True, "", "rectangular")
    mol.setSpinMultiplicity(3)
    assert mol.getSpinMultiplicity() == 3
    with pytest.raises(RuntimeError) as set_later:
        mol.HF(200, 1e-12)
    with pytest.raises(RuntimeError) as constructed:
        quiet.Mole(H2, "sto-3g", 0, 3, False, True, "", "rectangular").HF(200, 1e-12)
    assert str(set_later.value) == str(constructed.value)
    assert "spin multiplicity 3" in str(set_later.value)
    mol.setSpinMultiplicity(1)
    assert mol.HF(200, 1e-12)
    assert mol.getEhf() == pytest.approx(reference_scf(data_dir, H2).e_tot, abs=1e-9)

    for spin, message in [(2, "should NOT be even(or odd) at the same time"),
                          (5, "spin_multiplicity should be in the range of [1,number_electrons+1]")]:
        mol = ours_hf(quiet, H2)
        mol.setSpinMultiplicity(spin)
        mol.setActiveSpace([2, 2])
        with pytest.raises(RuntimeError) as error:
            mol.getHamiltonian()
        assert str(error.value).endswith(message)
