"""Cost of the per-evaluation records as a run grows: a LiH/STO-3G UCCSD VQE at
1.6 angstrom (frozen 1s core: 10 qubits, 14 parameters, Jordan-Wigner, all
parameters 0, Nelder-Mead that never converges) stopped by its evaluation
budget after N evaluations, one OpenMP thread. Every evaluation writes the
restore, progress and iteration records (optimized_1.dat, which grows by one
row per evaluation).

Each run is a fresh interpreter; the timed region is the directly_run_config
call (configuration, SCF, Hamiltonian, all evaluations, records and report).
Reported per N: wall time per evaluation, the marginal time per evaluation
between two budgets, bytes handed to write() by the process (wchar of
/proc/self/io), bytes that reached the storage layer (write_bytes less
cancelled_write_bytes: pages replaced before they were written out are not
counted), and the size of the final optimized_1.dat.

Run directly for the table:
    .venv/bin/python bench/cases/records.py [--evaluations 100 1000 10000]
        [--module-dir DIR] [--rounds 1]
--module-dir puts another build of the module first on the path (to compare
two builds on the same machine, alternating round by round).
"""
import argparse
import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(HERE)))

from bench.case import Case  # noqa: E402
from bench.processes import run_config  # noqa: E402

CONFIG = """task = energy
geoms = {
Li 0 0 0
H 0 0 1.6
}
basis = sto-3g
mapping = JW
ansatz = UCC
excited_level = SD
slices = 1
nfrozen = 1
init_para_type = Zero
optimizer = Nelder-Mead
iters = %d
fcalls = %d
xatol = -1
fatol = -1
backend = cpu
omp_num_threads = 1
console_level = 4
datadir = %s
"""




def run_once(evaluations, module_dir=""):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "run.cfg")
        with open(path, "w") as f:
            f.write(CONFIG % (evaluations, evaluations, folder + "/"))
        # Run from the data folder: the source tree's pyzarnex_data holds no basis sets.
        result = run_config(module_dir, path, folder)
        with open(os.path.join(folder, "optimized_1.dat")) as f:
            rows = json.load(f)
        # Nelder-Mead may pass its budget within its last iteration (a shrink evaluates n points).
        if len(rows["index"]) < evaluations:
            raise RuntimeError("expected %d evaluations, got %d" % (evaluations, len(rows["index"])))
        result["evaluations"] = len(rows["index"])
        result["file"] = os.path.getsize(os.path.join(folder, "optimized_1.dat"))
        return result


def _timed(evaluations):
    def setup():
        return lambda: run_once(evaluations)["seconds"]
    return setup


CASES = [Case("records_lih_1000_evaluations", _timed(1000))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--evaluations", type=int, nargs="+", default=[100, 1000, 10000])
    parser.add_argument("--module-dir", nargs="*", default=[""],
                        help="module folders to compare ('' = the installed module)")
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    best = {}
    for _ in range(args.rounds):
        for n in args.evaluations:
            for side in args.module_dir:
                result = run_once(n, side)
                key = (side, n)
                if key not in best or result["seconds"] < best[key]["seconds"]:
                    best[key] = result
    print("| build | evaluations | ms / evaluation | marginal ms / evaluation | MB to write() | MB stored | "
          "final file kB |")
    print("|---|---|---|---|---|---|---|")
    for side in args.module_dir:
        previous = None
        for n in args.evaluations:
            r = best[(side, n)]
            marginal = ""
            count = r["evaluations"]
            if previous is not None:
                marginal = "%.2f" % (1e3 * (r["seconds"] - previous["seconds"]) / (count - previous["evaluations"]))
            print("| %s | %d | %.2f | %s | %.1f | %.1f | %.0f |" % (
                side or "installed", count, 1e3 * r["seconds"] / count, marginal, r["wchar"] / 1e6,
                r["stored"] / 1e6, r["file"] / 1e3))
            previous = r


if __name__ == "__main__":
    main()
