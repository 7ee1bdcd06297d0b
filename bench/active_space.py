"""Frozen-core active-space integrals from a PySCF RHF, for the benches' Hamiltonians."""
import numpy as np


def active_space_integrals(mol, mf, frozen, norb):
    """(core energy with the nuclear repulsion, one-electron and full four-index
    two-electron integrals) over the norb orbitals after the first `frozen`."""
    from pyscf import ao2mo

    c = mf.mo_coeff
    core, act = c[:, :frozen], c[:, frozen:frozen + norb]
    hcore = mf.get_hcore()
    ecore = mol.energy_nuc()
    if frozen:
        dm_core = 2 * core @ core.T
        veff = mf.get_veff(mol, dm_core)
        ecore += np.einsum("ij,ji", dm_core, hcore) + 0.5 * np.einsum("ij,ji", dm_core, veff)
        hcore = hcore + veff
    return ecore, act.T @ hcore @ act, ao2mo.restore(1, ao2mo.kernel(mol, act), norb)
