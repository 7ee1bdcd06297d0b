"""Integrals plus restricted Hartree-Fock, from the geometry text to the
converged energy (molecule, basis, one- and two-electron integrals and the SCF
inside the timed region), against PySCF's RHF as its users run it (integrals
held in memory, DIIS) with the same convergence threshold.

Every run is a fresh process whose OpenMP and BLAS thread counts
(OMP_NUM_THREADS, OPENBLAS_NUM_THREADS, MKL_NUM_THREADS, and PySCF's
lib.num_threads) are all the same number, so that no library's threads compete
with another's; the OpenBLAS core-type overrides of this machine are left out
of those processes (they slow a current NumPy). Both energies must agree.

Run this file directly for the full table (seconds, peak memory, energies),
the sides alternating round by round:
    .venv/bin/python bench/cases/molecule.py [--threads 1 6] [--rounds 3]
        [--cases benzene_ccpvdz ...] [--quiet-load L] [--baseline DIR]
With --baseline, a third side runs the pyzarnex package installed in DIR (an
earlier build, e.g. `pip install --target DIR`), for before/after tables.
"""
import argparse
import json
import os
import resource
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(HERE)))

from bench.case import Case  # noqa: E402
from bench.processes import OPENBLAS_OVERRIDES, run_json, wait_for_quiet  # noqa: E402

WATER = "O 0 0 0.1173, H 0 0.7572 -0.4692, H 0 -0.7572 -0.4692"
BENZENE = ("C 0.000 1.396 0.000, C 1.209 0.698 0.000, C 1.209 -0.698 0.000, C 0.000 -1.396 0.000, "
           "C -1.209 -0.698 0.000, C -1.209 0.698 0.000, H 0.000 2.479 0.000, H 2.147 1.240 0.000, "
           "H 2.147 -1.240 0.000, H 0.000 -2.479 0.000, H -2.147 -1.240 0.000, H -2.147 1.240 0.000")
NAPHTHALENE = ("C 0.000 0.710 0.000, C 0.000 -0.710 0.000, C 1.232 1.403 0.000, C 1.232 -1.403 0.000, "
               "C -1.232 1.403 0.000, C -1.232 -1.403 0.000, C 2.420 0.700 0.000, C 2.420 -0.700 0.000, "
               "C -2.420 0.700 0.000, C -2.420 -0.700 0.000, H 1.235 2.490 0.000, H 1.235 -2.490 0.000, "
               "H -1.235 2.490 0.000, H -1.235 -2.490 0.000, H 3.370 1.240 0.000, H 3.370 -1.240 0.000, "
               "H -3.370 1.240 0.000, H -3.370 -1.240 0.000")


def water_cluster(n, spacing=3.0):
    """n waters on a square-based grid, `spacing` angstrom apart, all oriented alike."""
    side = 1
    while side * side * side < n:
        side += 1
    atoms = []
    for k in range(n):
        x, y, z = (spacing * (k % side), spacing * ((k // side) % side), spacing * (k // (side * side)))
        for symbol, (a, b, c) in (("O", (0, 0, 0.1173)), ("H", (0, 0.7572, -0.4692)), ("H", (0, -0.7572, -0.4692))):
            atoms.append("%s %.4f %.4f %.4f" % (symbol, x + a, y + b, z + c))
    return ", ".join(atoms)


def alkane(n):
    """A zig-zag all-trans CnH2n+2 in the xy plane (C-C 1.54, C-H 1.09 angstrom, tetrahedral angles)."""
    atoms = []
    dx, dy = 1.2574, 0.8890
    for k in range(n):
        y = 0.0 if k % 2 == 0 else dy
        atoms.append("C %.4f %.4f 0.0000" % (k * dx, y))
        sign = -1.0 if k % 2 == 0 else 1.0
        atoms.append("H %.4f %.4f 0.8900" % (k * dx, y + sign * 0.6293))
        atoms.append("H %.4f %.4f -0.8900" % (k * dx, y + sign * 0.6293))
    atoms.append("H %.4f %.4f 0.0000" % (-1.0277, -0.3630))
    last_y = 0.0 if (n - 1) % 2 == 0 else dy
    atoms.append("H %.4f %.4f 0.0000" % ((n - 1) * dx + 1.0277, last_y + (-0.3630 if (n - 1) % 2 == 0 else 0.3630)))
    return ", ".join(atoms)


MOLECULES = {
    "h2o_ccpvdz": (WATER, "cc-pVDZ"),
    # 100 to 300 basis functions: water clusters (which damped iterations can leave circling),
    # alkanes and aromatics.
    "h2o5_ccpvdz": (water_cluster(5), "cc-pVDZ"),
    "h2o9_ccpvdz": (water_cluster(9), "cc-pVDZ"),
    "h2o10_ccpvdz": (water_cluster(10), "cc-pVDZ"),
    "hexane_ccpvdz": (alkane(6), "cc-pVDZ"),
    "nonane_ccpvdz": (alkane(9), "cc-pVDZ"),
    "undecane_ccpvdz": (alkane(11), "cc-pVDZ"),
    "naphthalene_ccpvdz": (NAPHTHALENE, "cc-pVDZ"),
    "h2o_ccpvtz": (WATER, "cc-pVTZ"),
    "benzene_631gs": (BENZENE, "6-31G*"),
    "benzene_ccpvdz": (BENZENE, "cc-pVDZ"),
}
CONV_TOL = 1e-9
# The driver's default cycle limit (scf_iter_max_num).
MAX_CYCLE = 1000
# Both sides converge to the same energy within this (Eh).
AGREEMENT = 1e-8
ALL_THREADS = os.cpu_count() or 1


def _ours(geometry, basis):
    import pyzarnex
    # The installed data folder lies beside the module (the source tree's has no basis files).
    pyzarnex.set_current_execute_path(os.path.join(os.path.dirname(pyzarnex.__file__), "pyzarnex_data") + "/")
    pyzarnex.set_log_levels("", 4, 4)
    start = time.perf_counter()
    mol = pyzarnex.Mole(geometry, basis, 0, 1, False, True, "", "rectangular")
    mol.HF(MAX_CYCLE, CONV_TOL)
    return time.perf_counter() - start, mol.getEhf(), mol.getSCFIters()


def _pyscf(geometry, basis):
    from pyscf import gto, lib, scf
    lib.num_threads(int(os.environ["OMP_NUM_THREADS"]))
    start = time.perf_counter()
    mol = gto.M(atom=geometry.replace(",", ";"), basis=basis, verbose=0)
    mf = scf.RHF(mol)
    mf.conv_tol = CONV_TOL
    mf.max_cycle = MAX_CYCLE
    cycles = []
    mf.callback = lambda env: cycles.append(env["cycle"])
    energy = mf.kernel()
    assert mf.converged
    return time.perf_counter() - start, float(energy), len(cycles)


SIDES = {"pyzarnex": _ours, "pyscf": _pyscf}


def _blas():
    """The BLAS kernel and thread count NumPy runs with in this process."""
    try:
        from threadpoolctl import threadpool_info
    except ImportError:
        return "threadpoolctl not installed"
    import numpy  # noqa: F401  (loads the BLAS)
    return "; ".join("%s %s threads %d" % (p.get("internal_api"), p.get("architecture", ""), p["num_threads"])
                     for p in threadpool_info() if p.get("user_api") == "blas")


# The folder holding the baseline build's package, when one is compared.
BASELINE = {}


def run_side(side, case, threads):
    """One whole run in a fresh process: seconds, energy, peak resident memory (MiB), BLAS."""
    extra = ["--baseline", BASELINE["dir"]] if side == "baseline" else []
    return run_json([sys.executable, os.path.abspath(__file__), "--one", side, case] + extra, threads,
                    drop=OPENBLAS_OVERRIDES)


def one(side, case):
    if side == "baseline":
        # The earlier build is imported instead of the installed one.
        sys.path.insert(0, BASELINE["dir"])
        side = "pyzarnex"
    seconds, energy, cycles = SIDES[side](*MOLECULES[case])
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(json.dumps({"seconds": seconds, "energy": energy, "cycles": cycles, "peak_mib": peak, "blas": _blas()}))


def table(cases, thread_counts, rounds, quiet):
    sides = list(SIDES) + (["baseline"] if BASELINE else [])
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    extra = " baseline (s) | ours / baseline | baseline peak MiB |" if BASELINE else ""
    print("| molecule | threads | pyzarnex (s) | pyscf (s) | ours / pyscf | pyzarnex peak MiB | pyscf peak MiB |"
          " energy difference (Eh) | SCF cycles (pyzarnex / pyscf) | load |" + extra)
    print("|---|---|---|---|---|---|---|---|---|---|" + ("---|---|---|" if BASELINE else ""))
    for case in cases:
        for threads in thread_counts:
            best = {}
            load = 0.0
            for _ in range(rounds):
                for side in sides:
                    load = max(load, wait_for_quiet(quiet))
                    r = run_side(side, case, threads)
                    if side not in best or r["seconds"] < best[side]["seconds"]:
                        best[side] = r
            ours, peer = best["pyzarnex"], best["pyscf"]
            difference = ours["energy"] - peer["energy"]
            flag = "" if abs(difference) < AGREEMENT else " DISAGREE"
            row = "| %s | %d | %.2f | %.2f | %.2f | %.0f | %.0f | %.1e%s | %d / %d | %.1f |" % (
                case, threads, ours["seconds"], peer["seconds"], ours["seconds"] / peer["seconds"],
                ours["peak_mib"], peer["peak_mib"], difference, flag, ours["cycles"], peer["cycles"], load)
            if BASELINE:
                base = best["baseline"]
                flag = "" if abs(base["energy"] - ours["energy"]) < 1e-10 else " (energies differ)"
                row += " %.2f | %.2f | %.0f%s |" % (base["seconds"], ours["seconds"] / base["seconds"],
                                                    base["peak_mib"], flag)
            print(row, flush=True)
    print("PySCF's BLAS: %s" % best["pyscf"]["blas"])
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


def _case(side, case):
    # For bench/run.py: each callable returns the seconds its run timed itself.
    threads = int(os.environ.get("OMP_NUM_THREADS", ALL_THREADS))
    return lambda: (lambda: run_side(side, case, threads)["seconds"])


CASES = [Case("rhf_" + case, _case("pyzarnex", case), _case("pyscf", case), "pyscf")
         for case in ("h2o_ccpvdz", "benzene_631gs", "benzene_ccpvdz")]


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--one", nargs=2, metavar=("SIDE", "CASE"), help="run one side once in this process")
    parser.add_argument("--threads", type=int, nargs="*", default=[1, 6])
    parser.add_argument("--rounds", type=int, default=3, help="alternating runs per cell; the best counts")
    parser.add_argument("--cases", nargs="*", default=["h2o_ccpvdz", "benzene_631gs", "benzene_ccpvdz"],
                        choices=sorted(MOLECULES))
    parser.add_argument("--quiet-load", type=float, default=0.0,
                        help="before each run, wait until the 1-minute load average is below this")
    parser.add_argument("--baseline", metavar="DIR", help="also run the pyzarnex package installed in DIR")
    args = parser.parse_args()
    if args.baseline:
        BASELINE["dir"] = os.path.abspath(args.baseline)
    if args.one:
        one(*args.one)
    else:
        table(args.cases, args.threads, args.rounds, args.quiet_load)
