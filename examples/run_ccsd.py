"""CCSD: the energy of the CCSD class for water, and a VQE of LiH (frozen
core) whose Hamiltonian and initial parameters come from CCSD.

Usage: python examples/run_ccsd.py
"""
import pyzarnex

from example_runs import energy, run

WATER = "O 0 0 0.1173, H 0 0.7572 -0.4692, H 0 -0.7572 -0.4692"


def main():
    # Arguments: geometry (angstrom), basis, charge, multiplicity 2S+1, bohr,
    # pure (spherical functions), an argument that is not read, coordinate form.
    water = pyzarnex.CCSD(WATER, "sto-3g", 0, 1, False, True, "", "rectangular")
    water.run_scf(1e-10, 100)
    total, correlation = water.get_CCSD_energy()
    print("H2O/STO-3G CCSD energy: %.8f Eh (correlation %.8f Eh)" % (total, correlation))
    folder = run("ccsd_lih.cfg")
    print("LiH/STO-3G frozen-core VQE energy: %.8f Eh" % energy(folder))


if __name__ == "__main__":
    main()
