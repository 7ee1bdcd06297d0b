"""Closed-shell CCSD on a restricted Hartree-Fock reference: pyzarnex's CCSD class
against PySCF's cc.CCSD, wall time and peak memory.

Timed region, both sides: the molecule, integrals, RHF and CCSD (pyzarnex's
run_scf always runs its own Hartree-Fock first). The CCSD part alone is also
reported: PySCF's kernel() call, and for pyzarnex the total minus a separately
timed Hartree-Fock of the same molecule in the same process. Same targets on
both sides: RHF energy change 1e-8, CCSD energy change 1e-8 (PySCF's conv_tol;
its amplitude-norm test stays at its default), and the two energies are checked
to agree to 1e-6 Eh. Every run is its own process (fresh peak RSS), with
OMP_NUM_THREADS, OPENBLAS_NUM_THREADS and MKL_NUM_THREADS set to the thread
count and PySCF's lib.num_threads too; sides alternate round by round.

Run this file directly for the table:
    .venv/bin/python bench/cases/ccsd.py [--molecules h2o n2 benzene] [--rounds 2] [--threads 1 8]
        [--quiet LOAD]
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, ROOT)

from bench.case import Case  # noqa: E402
from bench.processes import thread_env, wait_for_quiet  # noqa: E402

ALL_THREADS = os.cpu_count() or 1
MOLECULES = {
    "h2o": ("O 0 0 0.1173, H 0 0.7572 -0.4692, H 0 -0.7572 -0.4692", "cc-pVDZ"),
    "n2": ("N 0 0 0, N 0 0 1.0977", "cc-pVDZ"),
    "benzene": ("C 0.000 1.396 0.000, C 1.209 0.698 0.000, C 1.209 -0.698 0.000, C 0.000 -1.396 0.000, "
                "C -1.209 -0.698 0.000, C -1.209 0.698 0.000, H 0.000 2.479 0.000, H 2.147 1.240 0.000, "
                "H 2.147 -1.240 0.000, H 0.000 -2.479 0.000, H -2.147 -1.240 0.000, H -2.147 1.240 0.000",
                "6-31G*"),
}
TOL = 1e-8


def run_side(side, molecule, threads):
    """{'total': s, 'ccsd': s, 'rss_mb': MB, 'energy': Eh, 'nao': n} from a fresh process."""
    args = [sys.executable, os.path.abspath(__file__), "--worker", side, molecule, str(threads)]
    out = subprocess.run(args, check=True, capture_output=True, text=True, env=thread_env(threads)).stdout.split()
    fields = dict(zip(out[0::2], out[1::2]))
    return {k: float(v) for k, v in fields.items()}


def _peak_mb():
    import resource
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def ours_worker(molecule):
    import time

    import pyzarnex
    pyzarnex.set_current_execute_path(os.path.join(os.path.dirname(pyzarnex.__file__), "pyzarnex_data") + "/")
    pyzarnex.set_log_levels("", 4, 4)
    geometry, basis = MOLECULES[molecule]
    t0 = time.perf_counter()
    mol = pyzarnex.Mole(geometry, basis, 0, 1, False, True, "", "rectangular")
    mol.HF(1000, TOL)
    hf = time.perf_counter() - t0
    nao = mol.getnmo()
    del mol
    t0 = time.perf_counter()
    cc = pyzarnex.CCSD(geometry, basis, 0, 1, False, True, "", "rectangular")
    if not cc.run_scf(TOL, 1000):
        raise SystemExit("pyzarnex CCSD did not converge")
    total = time.perf_counter() - t0
    print("total %.6f ccsd %.6f rss_mb %.1f energy %.12f nao %d" % (
        total, total - hf, _peak_mb(), cc.get_CCSD_energy()[0], nao))


def pyscf_worker(molecule, threads):
    import time

    from pyscf import cc, gto, lib, scf
    lib.num_threads(threads)
    geometry, basis = MOLECULES[molecule]
    t0 = time.perf_counter()
    mol = gto.M(atom=geometry.replace(",", ";"), basis=basis, verbose=0)
    mf = scf.RHF(mol)
    mf.conv_tol = TOL
    mf.kernel()
    t1 = time.perf_counter()
    mycc = cc.CCSD(mf)
    mycc.conv_tol = TOL
    mycc.kernel()
    t2 = time.perf_counter()
    if not mycc.converged:
        raise SystemExit("PySCF CCSD did not converge")
    print("total %.6f ccsd %.6f rss_mb %.1f energy %.12f nao %d" % (
        t2 - t0, t2 - t1, _peak_mb(), mycc.e_tot, mol.nao_nr()))


def table(molecules, thread_counts, rounds, quiet=0.0):
    """Each cell: per side the fastest of `rounds` alternating runs; the CCSD
    column is the fastest CCSD part and the memory the largest peak seen."""
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    print("| molecule | basis | nao | threads | pyzarnex total s | PySCF total s | ratio | pyzarnex CCSD s "
          "| PySCF CCSD s | ratio | pyzarnex peak MB | PySCF peak MB | ratio | load |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for molecule in molecules:
        for threads in thread_counts:
            best = {side: {"total": float("inf"), "ccsd": float("inf"), "rss_mb": 0.0} for side in ("ours", "pyscf")}
            load = 0.0
            for _ in range(rounds):
                for side, cell in best.items():
                    load = max(load, wait_for_quiet(quiet))
                    r = run_side(side, molecule, threads)
                    cell["total"] = min(cell["total"], r["total"])
                    cell["ccsd"] = min(cell["ccsd"], r["ccsd"])
                    cell["rss_mb"] = max(cell["rss_mb"], r["rss_mb"])
                    cell["energy"], cell["nao"] = r["energy"], r["nao"]
            a, b = best["ours"], best["pyscf"]
            if abs(a["energy"] - b["energy"]) > 1e-6:
                print("energies differ: %.10f %.10f" % (a["energy"], b["energy"]))
            print("| %s | %s | %d | %d | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f | %.0f | %.0f | %.2f | %.1f |" % (
                molecule, MOLECULES[molecule][1], a["nao"], threads, a["total"], b["total"], a["total"] / b["total"],
                a["ccsd"], b["ccsd"], a["ccsd"] / b["ccsd"], a["rss_mb"], b["rss_mb"], a["rss_mb"] / b["rss_mb"], load),
                flush=True)
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


def _case(molecule, threads, side):
    def setup():
        return lambda: run_side(side, molecule, threads)["total"]
    return setup


# For bench/run.py: each callable returns the seconds of one whole run.
CASES = [Case("ccsd_%s_%dthread%s" % (m, t, "s" if t > 1 else ""), _case(m, t, "ours"), _case(m, t, "pyscf"), "pyscf")
         for m in ("h2o", "n2") for t in (1, ALL_THREADS)]


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--worker":
        side, molecule, threads = sys.argv[2], sys.argv[3], int(sys.argv[4])
        if side == "ours":
            ours_worker(molecule)
        else:
            pyscf_worker(molecule, threads)
        sys.exit(0)
    parser = argparse.ArgumentParser()
    parser.add_argument("--molecules", nargs="*", default=list(MOLECULES))
    parser.add_argument("--threads", nargs="*", type=int, default=[1, ALL_THREADS])
    parser.add_argument("--rounds", type=int, default=2, help="alternating runs per cell; the fastest counts")
    parser.add_argument("--quiet", type=float, default=0.0, help="wait for a one-minute load below this")
    args = parser.parse_args()
    table(args.molecules, args.threads, args.rounds, args.quiet)
