"""Molecular dynamics with VQE forces: H2 from a stretched bond, three steps
of 0.2 fs; prints the bond length, potential energy and force per step.

Usage: python examples/run_md.py
"""
import math
import os

from example_runs import run


def main():
    folder = run("md_h2.cfg")
    # One line per atom and step: time (fs), x y z (angstrom), velocity
    # (angstrom/fs), force (Eh/bohr), potential, kinetic and total energy (Eh).
    with open(os.path.join(folder, "MD_trajectory.csv")) as csv:
        rows = [[float(x) for x in line.split(",")] for line in csv if line.strip()]
    for first, second in zip(rows[0::2], rows[1::2]):
        bond = math.dist(first[1:4], second[1:4])
        print("t = %.1f fs: bond %.6f angstrom, force on atom 2 along z %.6f Eh/bohr, potential %.8f Eh"
              % (first[0], bond, second[9], first[10]))
    print("trajectory: " + os.path.join(folder, "MD_trajectory.csv"))


if __name__ == "__main__":
    main()
