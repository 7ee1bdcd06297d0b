"""PySCF integration grids with the layout of the module's Kohn-Sham grid.

PySCF's own pieces build them: its Becke radial rule (radi.becke: Gauss-Chebyshev
of the second kind under Becke's map, hydrogen at its full Bragg radius, every
other element at half), its Lebedev spheres, and its Becke partition (three
iterations, Becke's size adjustment over the Bragg radii). Only what the module
fixes is set here: the radial and angular point counts of a grid level, no
pruning, and the angstrom-to-bohr factor of the radius table.
"""
import numpy as np
from pyscf import dft
from pyscf.dft import gen_grid, radi
from pyscf.lib.parameters import BOHR

GRID_BOHR = 0.5291772105638411  # angstrom per bohr of the module's radius table
SCALE = BOHR / GRID_BOHR        # PySCF divides the same angstrom radii by its BOHR
ANGULAR = [110, 146, 170, 194, 230, 266, 302, 350, 434, 590, 770, 974, 1202, 1454, 1730, 2030,
           2354, 2702, 3074, 3470, 3890, 4334, 4802, 5294, 5810]


def radial_count(charge, level):
    if charge <= 2:
        return 10 * level + 10
    if charge <= 10:
        return 10 * level + 15
    return 10 * level + 20


def _becke(n, charge, *args, **kwargs):
    r, dr = radi.becke(n, charge)
    return r * SCALE, dr * SCALE


def atom_grid(mol, level):
    return {mol.atom_symbol(i): (radial_count(int(mol.atom_charge(i)), level), ANGULAR[level - 1])
            for i in range(mol.natm)}


def matched_points(mol, level):
    """(coords (n, 3) in bohr, weights (n,)), atoms in order, PySCF's point order within an atom."""
    tab = gen_grid.gen_atomic_grids(mol, atom_grid=atom_grid(mol, level), radi_method=_becke, prune=None)
    return gen_grid.get_partition(mol, tab, radii_adjust=radi.becke_atomic_radii_adjust,
                                  atomic_radii=radi.BRAGG_RADII * SCALE, becke_scheme=gen_grid.original_becke)


def matched_grids(mol, level):
    """A Grids object holding the matched points, ready for an RKS object."""
    grids = dft.gen_grid.Grids(mol)
    grids.coords, grids.weights = matched_points(mol, level)
    grids.non0tab = grids.make_mask(mol, grids.coords)
    return grids


def matched_rks(mol, xc, level, conv_tol=1e-12):
    """A converged RKS on the matched grid, no density-based grid pruning."""
    mf = dft.RKS(mol)
    mf.xc = xc
    mf.grids = matched_grids(mol, level)
    mf.small_rho_cutoff = 0
    mf.conv_tol = conv_tol
    mf.kernel()
    assert mf.converged
    return mf
