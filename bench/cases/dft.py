"""Kohn-Sham SCF wall time against PySCF's dft.RKS, same molecule, basis,
functional and grid.

Both sides start from the geometry text and time everything up to the converged
energy: molecule and basis set-up, the grid (the same points: PySCF builds it
with its own radial rule, Lebedev spheres and Becke partition at the module's
point counts, tests/python/matched_grid.py, and keeps it unpruned), integrals
and the SCF, each with its own initial guess and convergence scheme at the same
threshold (ours: linear density mixing; PySCF: DIIS). Every run is a fresh
process with OMP_NUM_THREADS and the BLAS thread variables set to the thread
count. Each side's energy is compared with its own run converged to 1e-12, so
the last column shows how far the threshold leaves each from its converged
answer. Besides wall seconds each side reports the processor seconds of all its
threads inside the same timed region: on a shared, loaded machine these show
the work done when the wall times mostly show waiting. (PySCF reads its own copy of the basis sets; with the module's basis
text the two converged energies agree to about 1e-10.)

Our side is the C++ executable bench/cpp/ks_bench (built by scripts/bench.sh).
Run this file directly for the table:
    .venv/bin/python bench/cases/dft.py [--rounds 3]
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))

from bench.case import Case  # noqa: E402
from bench.processes import THREAD_VARIABLES, thread_env  # noqa: E402

EXE = os.path.join(ROOT, "build", "skbuild", "bench", "ks_bench")
ALL_THREADS = os.cpu_count() or 1
LEVEL = 3
CONV_TOL = 1e-8
WATER = "O 0 0 0.1173, H 0 0.7572 -0.4692, H 0 -0.7572 -0.4692"
BENZENE = ("C 0.000 1.396 0.000, C 1.209 0.698 0.000, C 1.209 -0.698 0.000, C 0.000 -1.396 0.000, "
           "C -1.209 -0.698 0.000, C -1.209 0.698 0.000, H 0.000 2.479 0.000, H 2.147 1.240 0.000, "
           "H 2.147 -1.240 0.000, H 0.000 -2.479 0.000, H -2.147 -1.240 0.000, H -2.147 1.240 0.000")
SYSTEMS = {"h2o_ccpvdz": (WATER, "cc-pVDZ"), "benzene_631gs": (BENZENE, "6-31G*")}
FUNCTIONALS = {"pbe": ("gga_x_pbe", "gga_c_pbe"), "lda": ("lda_x", "lda_c_vwn")}


def _data_dir():
    import pyzarnex
    return os.path.join(os.path.dirname(pyzarnex.__file__), "pyzarnex_data") + "/"


def _env(threads):
    return thread_env(threads, THREAD_VARIABLES + ("PYSCF_MAX_THREADS",))


def _fields(text):
    words = text.strip().splitlines()[-1].split()
    return dict(zip(words[0::2], words[1::2]))


def run_side(side, system, functional, threads, conv_tol=CONV_TOL):
    """(seconds, energy, iterations, grid points, processor seconds) of one fresh run."""
    geometry, basis = SYSTEMS[system]
    exchange, correlation = FUNCTIONALS[functional]
    if side == "ours":
        args = [EXE, _data_dir(), geometry, basis, exchange, correlation, str(LEVEL), repr(conv_tol)]
    else:
        args = [sys.executable, os.path.abspath(__file__), "--worker", system, functional, str(threads),
                repr(conv_tol)]
    out = subprocess.run(args, check=True, capture_output=True, text=True, env=_env(threads)).stdout
    f = _fields(out)
    return float(f["seconds"]), float(f["energy"]), int(f["iterations"]), int(f["points"]), float(f["cpu"])


def pyscf_worker(system, functional, threads, conv_tol):
    import time

    from pyscf import dft, gto, lib

    import matched_grid

    lib.num_threads(threads)
    geometry, basis = SYSTEMS[system]
    exchange, correlation = FUNCTIONALS[functional]
    start = time.perf_counter()
    cpu_start = time.process_time()
    mol = gto.M(atom=geometry.replace(",", ";"), basis=basis, verbose=0)
    mf = dft.RKS(mol)
    mf.xc = exchange + "," + correlation
    mf.grids = matched_grid.matched_grids(mol, LEVEL)
    mf.small_rho_cutoff = 0
    mf.conv_tol = conv_tol
    cycles = []
    mf.callback = lambda env: cycles.append(env["cycle"])
    energy = mf.kernel()
    seconds = time.perf_counter() - start
    cpu = time.process_time() - cpu_start
    print("seconds %.6f cpu %.6f energy %.12f iterations %d points %d" % (seconds, cpu, energy, len(cycles),
                                                                          len(mf.grids.weights)))


def table(rounds):
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    print("| system | functional | grid points (ours / PySCF) | threads | ours s (iterations) | PySCF s (cycles) "
          "| ours / PySCF | ours / PySCF cpu s | |E - E_converged| ours / PySCF |")
    print("|---|---|---|---|---|---|---|---|---|")
    for system in SYSTEMS:
        for functional in FUNCTIONALS:
            reference = {side: run_side(side, system, functional, ALL_THREADS, 1e-12)[1] for side in ("ours", "pyscf")}
            for threads in (1, ALL_THREADS):
                best = {"ours": None, "pyscf": None}
                for _ in range(rounds):
                    for side in best:
                        result = run_side(side, system, functional, threads)
                        if best[side] is None or result[0] < best[side][0]:
                            best[side] = result
                ours, peer = best["ours"], best["pyscf"]
                print("| %s | %s | %d / %d | %d | %.2f (%d) | %.2f (%d) | %.2f | %.2f / %.2f | %.1e / %.1e |" % (
                    system, functional, ours[3], peer[3], threads, ours[0], ours[2], peer[0], peer[2],
                    ours[0] / peer[0], ours[4], peer[4], abs(ours[1] - reference["ours"]),
                    abs(peer[1] - reference["pyscf"])), flush=True)
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


def _case(system, functional, threads, side):
    return lambda: (lambda: run_side(side, system, functional, threads)[0])


# For bench/run.py: each callable returns the seconds of one SCF.
CASES = [Case("ks_%s_%s_%dthread%s" % (s, f, t, "s" if t > 1 else ""), _case(s, f, t, "ours"),
              _case(s, f, t, "pyscf"), "pyscf")
         for s in SYSTEMS for f in FUNCTIONALS for t in (1, ALL_THREADS)]


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--worker":
        pyscf_worker(sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5]))
        sys.exit(0)
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3, help="alternating runs per cell; the best counts")
    table(parser.parse_args().rounds)
