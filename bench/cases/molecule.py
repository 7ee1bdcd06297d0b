"""Integrals plus restricted Hartree-Fock, molecule built inside the timed call,
against PySCF's RHF at the same OpenMP thread count (OMP_NUM_THREADS, else every
CPU) and the same convergence threshold."""
import os

from bench.case import Case

WATER = "O 0 0 0.1173, H 0 0.7572 -0.4692, H 0 -0.7572 -0.4692"
BENZENE = ("C 0.000 1.396 0.000, C 1.209 0.698 0.000, C 1.209 -0.698 0.000, C 0.000 -1.396 0.000, "
           "C -1.209 -0.698 0.000, C -1.209 0.698 0.000, H 0.000 2.479 0.000, H 2.147 1.240 0.000, "
           "H 2.147 -1.240 0.000, H 0.000 -2.479 0.000, H -2.147 -1.240 0.000, H -2.147 1.240 0.000")
CONV_TOL = 1e-9


def _threads():
    return int(os.environ.get("OMP_NUM_THREADS", os.cpu_count()))


def _ours(geometry, basis):
    def setup():
        import pyzarnex
        # The installed data folder lies beside the module (the source tree's has no basis files).
        pyzarnex.set_current_execute_path(os.path.join(os.path.dirname(pyzarnex.__file__), "pyzarnex_data") + "/")
        pyzarnex.set_log_levels("", 4, 4)

        def run():
            mol = pyzarnex.Mole(geometry, basis, 0, 1, False, True, "", "rectangular")
            mol.HF(100, CONV_TOL)
            mol.getEhf()   # returns nothing: a float would count as self-timed seconds
        return run
    return setup


def _pyscf(geometry, basis):
    def setup():
        from pyscf import gto, lib, scf
        lib.num_threads(_threads())

        def run():
            mol = gto.M(atom=geometry.replace(",", ";"), basis=basis, verbose=0)
            mf = scf.RHF(mol)
            mf.conv_tol = CONV_TOL
            mf.kernel()
        return run
    return setup


CASES = [
    Case("rhf_h2o_ccpvdz", _ours(WATER, "cc-pVDZ"), _pyscf(WATER, "cc-pVDZ"), "pyscf"),
    Case("rhf_benzene_631gs", _ours(BENZENE, "6-31G*"), _pyscf(BENZENE, "6-31G*"), "pyscf"),
]
