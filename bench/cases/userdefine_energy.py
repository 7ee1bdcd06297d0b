"""Time per energy of the user-defined ansatz built from fermion excitation text
(every single and double excitation of the Hartree-Fock state, as ADAPT-VQE's
grown ansatz is), one thread: the circuit build alone, the driver's circuit
path (build, run, per-term expectation) and its fast path (rotations read once,
then only the angles set), for two builds of bench/cpp/userdefine_energy_bench:
BEFORE (e.g. main's, built from an export of main) and AFTER (this tree's, by
scripts/bench.sh). The Hamiltonians are those of bench/cases/vqe_energy.py
(PySCF STO-3G, OpenFermion Jordan-Wigner); H4 is a chain at 1.5 angstrom.
Builds alternate round by round, each in a fresh process with OpenMP and BLAS
threads set.

    .venv/bin/python bench/cases/userdefine_energy.py BEFORE_EXE [AFTER_EXE]
        [--molecules H4 LiH] [--rounds 3] [--evals 20]
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, ROOT)

from bench.cases import vqe_energy  # noqa: E402
from bench.processes import thread_env  # noqa: E402

vqe_energy.MOLECULES.setdefault("H4", ("H 0 0 0; H 0 0 1.5; H 0 0 3.0; H 0 0 4.5", 0, None))
AFTER = os.path.join(ROOT, "build", "skbuild", "bench", "userdefine_energy_bench")
# Two builds of one executable, no peer: run this file directly.
CASES = []


def run(exe, molecule, rounds, evals):
    path, nelec = vqe_energy.hamiltonian_file(molecule)
    out = subprocess.run([exe, path, str(nelec), str(rounds), str(evals)], check=True, capture_output=True, text=True,
                         env=thread_env(1)).stdout
    best = {"build": float("inf"), "circuit": float("inf"), "fast": float("inf")}
    info = {}
    for line in out.splitlines():
        parts = line.split()
        if parts[0] == "round":
            for key, value in zip(parts[2::2], parts[3::2]):
                if value != "-":
                    best[key] = min(best[key], float(value))
        elif parts[0] == "parameters":
            info["parameters"], info["prepare"] = int(parts[1]), float(parts[5])
        elif parts[0] == "energy":
            info["circuit_energy"] = float(parts[2])
            info["fast_energy"] = float(parts[4]) if best["fast"] < float("inf") else None
    return best, info


def ms(value):
    return "-" if value == float("inf") else "%.3f" % (1e3 * value)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after", nargs="?", default=AFTER)
    parser.add_argument("--molecules", nargs="*", default=["H4", "LiH"])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--evals", type=int, default=20)
    args = parser.parse_args()
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    print("| molecule | parameters | build | circuit build ms | circuit-path energy ms | fast energy ms "
          "| fast one-off ms |")
    print("|---|---|---|---|---|---|---|")
    for molecule in args.molecules:
        best = {side: None for side in ("before", "after")}
        for r in range(args.rounds):
            for side in (("before", "after") if r % 2 == 0 else ("after", "before")):
                times, info = run(args.before if side == "before" else args.after, molecule, 1, args.evals)
                if best[side] is None:
                    best[side] = (times, info)
                else:
                    best[side] = ({k: min(v, times[k]) for k, v in best[side][0].items()}, info)
        for side in ("before", "after"):
            times, info = best[side]
            print("| %s | %d | %s | %s | %s | %s | %s |" % (
                molecule, info["parameters"], side, ms(times["build"]), ms(times["circuit"]), ms(times["fast"]),
                ms(info["prepare"]) if info["fast_energy"] is not None else "-"), flush=True)
        b, a = best["before"][1], best["after"][1]
        if a["fast_energy"] is not None:
            print("| %s | | energies: circuit before %.12f, circuit after %.12f, fast %.12f | | | | |" % (
                molecule, b["circuit_energy"], a["circuit_energy"], a["fast_energy"]))
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
