"""Potential-energy curve of H2: one VQE energy per bond length, printed and,
when matplotlib is installed, plotted to pes_results/pes_h2.png.

Usage: python examples/run_pes.py
"""
import os
import re

from example_runs import energy, example_path, run


def main():
    with open(example_path("pes_h2.cfg")) as config:
        values = [float(v) for v in re.search(r"^PES_values\s*=\s*(.*)$", config.read(), re.M).group(1).split(",")]
    folder = run("pes_h2.cfg")
    energies = [energy(folder, i + 1) for i in range(len(values))]
    for bond, value in zip(values, energies):
        print("bond %.3f angstrom: %.8f Eh" % (bond, value))
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return
    plt.plot(values, energies, "o-")
    plt.xlabel("H-H distance (angstrom)")
    plt.ylabel("VQE energy (Eh)")
    plt.savefig(os.path.join(folder, "pes_h2.png"))
    print("plot: " + os.path.join(folder, "pes_h2.png"))


if __name__ == "__main__":
    main()
