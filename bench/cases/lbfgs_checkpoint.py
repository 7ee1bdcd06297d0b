"""Cost of the L-BFGS-B checkpoint (lbfgsb_break_point.json, rewritten after
every iteration with the whole work array) in whole driver runs, one OpenMP
thread: ADAPT-VQE of a stretched H4 chain (STO-3G, 1.5 angstrom, eight qubits,
the configuration of bench/cases/adapt.py) and a plain UCCSD VQE of LiH
(STO-3G, 1.6 angstrom, frozen 1s core: ten qubits; lih_uccsd_full: twelve
qubits, 44 parameters, minutes per run), both with L-BFGS-B and the driver's
fcalls = 100000, which sets the checkpoint's memory size.

Each run is a fresh interpreter; the timed region is the directly_run_config
call (configuration, SCF, Hamiltonian, every optimisation, records, checkpoints
and report). Builds are compared by putting another module folder first on the
path (--module-dir), alternating builds round by round; the one-minute load
average is printed with each round. Reported: wall time per run, bytes handed to
write() (wchar of /proc/self/io), and the final checkpoint's size.

With --bench BINARY... the save time itself: each lbfgs_checkpoint_bench
(bench/cpp) is run in turn for n = 44 with the driver's memory size.

    .venv/bin/python bench/cases/lbfgs_checkpoint.py [--cases h4_adapt lih_uccsd]
        [--module-dir DIR ''] [--rounds 3] [--bench OLD_BINARY NEW_BINARY]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(HERE)))

from bench.case import Case  # noqa: E402
from bench.processes import run_config  # noqa: E402

CONFIG = """task = energy
basis = sto-3g
mapping = JW
ansatz = UCC
excited_level = SD
slices = 1
nfrozen = %d
init_para_type = Zero
optimizer = L-BFGS-B
iters = 500
fcalls = 100000
xatol = 1e-08
fatol = 1e-10
backend = cpu
omp_num_threads = 1
console_level = 4
datadir = %s
"""

# frozen core orbitals, the rest of the configuration.
RUNS = {
    "h4_adapt": (0, "geoms = {\nH 0 0 0\nH 0 0 1.5\nH 0 0 3\nH 0 0 4.5\n}\n"
                    "vqe_method = adapt-vqe\nadapt_grad_thre = 0.0001\nadapt_energy_thre = 1e-07\n"),
    "lih_uccsd": (1, "geoms = {\nLi 0 0 0\nH 0 0 1.6\n}\n"),
    "lih_uccsd_full": (0, "geoms = {\nLi 0 0 0\nH 0 0 1.6\n}\n"),
}




def run_once(name, module_dir=""):
    with tempfile.TemporaryDirectory(prefix="bench_ckpt_") as folder:
        path = os.path.join(folder, name + ".cfg")
        with open(path, "w") as f:
            frozen, rest = RUNS[name]
            f.write(CONFIG % (frozen, folder + "/") + rest)
        # The checkpoint goes to the working folder.
        result = run_config(module_dir, path, folder)
        with open(os.path.join(folder, "result_1.dat")) as f:
            result["energy"] = json.load(f)["energy"][0]
        checkpoint = os.path.join(folder, "lbfgsb_break_point.json")
        result["checkpoint_bytes"] = os.path.getsize(checkpoint) if os.path.exists(checkpoint) else 0
        return result


def _timed(name):
    def setup():
        return lambda: run_once(name)["seconds"]
    return setup


CASES = [Case("lbfgs_checkpoint_h4_adapt", _timed("h4_adapt"))]


def save_times(binaries, rounds):
    print("| build | n | mf | iterations | ms per iteration (median) | ms restore + 1 iteration (median) | "
          "checkpoint bytes | load |")
    print("|---|---|---|---|---|---|---|---|")
    rows = {b: [] for b in binaries}
    for _ in range(rounds):
        for binary in binaries:
            with tempfile.TemporaryDirectory(prefix="bench_ckpt_") as folder:
                out = subprocess.run([binary, folder, "44", "200", "100000", "1"], check=True, capture_output=True,
                                     text=True).stdout
            rows[binary].append((json.loads(out.strip().splitlines()[-1]), os.getloadavg()[0]))
    for binary in binaries:
        r = rows[binary]
        first = r[0][0]
        print("| %s | %d | %s | %d | %.2f | %.1f | %d | %.1f-%.1f |" % (
            binary, first["n"], first["mf"], first["iterations"],
            statistics.median(x["ms_per_iteration"] for x, _ in r),
            statistics.median(x["ms_restore_and_one_iteration"] for x, _ in r), first["file_bytes"],
            min(load for _, load in r), max(load for _, load in r)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cases", nargs="*", default=["h4_adapt", "lih_uccsd"], choices=list(RUNS))
    parser.add_argument("--module-dir", nargs="*", default=[""],
                        help="module folders to compare ('' = the installed module)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--bench", nargs="*", default=[], help="lbfgs_checkpoint_bench binaries to compare")
    args = parser.parse_args()
    if args.bench:
        save_times(args.bench, args.rounds)
    if not args.cases:
        return
    results = {}
    print("| round | load | case | build | wall (s) | MB to write() | checkpoint kB | energy (Ha) |", flush=True)
    print("|---|---|---|---|---|---|---|---|", flush=True)
    for r in range(args.rounds):
        for name in args.cases:
            for side in args.module_dir:
                load = os.getloadavg()[0]
                s = run_once(name, side)
                results.setdefault((name, side), []).append(s["seconds"])
                print("| %d | %.1f | %s | %s | %.2f | %.0f | %.0f | %.10f |" % (
                    r + 1, load, name, side or "installed", s["seconds"], s["wchar"] / 1e6,
                    s["checkpoint_bytes"] / 1e3, s["energy"]), flush=True)
    print()
    print("| case | build | median wall (s) | runs |")
    print("|---|---|---|---|")
    for (name, side), times in results.items():
        print("| %s | %s | %.2f | %d |" % (name, side or "installed", statistics.median(times), len(times)))


if __name__ == "__main__":
    main()
