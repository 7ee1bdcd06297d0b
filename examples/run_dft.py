"""DFT: the Kohn-Sham energy of H2 and a VQE in its Kohn-Sham orbitals.

Usage: python examples/run_dft.py
"""
import re

from example_runs import energy, log_text, run


def main():
    folder = run("dft_h2.cfg")
    ks = re.findall(r"Final converged energy\s*:\s*(\S+)", log_text(folder))[-1]
    print("H2/6-31G Kohn-Sham (PBE) energy: %.8f Eh" % float(ks))
    print("H2/6-31G VQE energy in Kohn-Sham orbitals, (2,2) active space: %.8f Eh" % energy(folder))


if __name__ == "__main__":
    main()
