"""Time to chemical accuracy of a UCCSD VQE with SLSQP: LiH/STO-3G at 1.6 angstrom,
frozen 1s core (five active orbitals, two electrons, ten qubits), Jordan-Wigner,
all parameters starting at zero, the driver's forward-difference gradient.

Accuracy: 1.6 mEh of PySCF's frozen-core CASCI energy. A first run with tight
tolerances finds the first optimizer evaluation within that accuracy; the timed
run is the same configuration limited to that many evaluations, so it stops
right after reaching the accuracy. Inside the timed region: the whole
directly_run_config call (molecule, Hartree-Fock, mapping, ansatz, optimisation,
records and report).

Energy evaluations count the optimizer's evaluations plus the n extra energies of
every forward-difference gradient; gradient evaluations count the evaluations at
which the optimizer asked for a gradient.

    .venv/bin/python bench/cases/vqe_slsqp.py [--threads 1 8] [--repeat 3]
"""
import argparse
import json
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(HERE)))

from bench.processes import run_json  # noqa: E402

ACCURACY = 1.6e-3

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
optimizer = SLSQP
iters = 100000
fcalls = %d
xatol = 1e-8
fatol = 1e-10
backend = cpu
omp_num_threads = %d
console_level = 4
datadir = %s
"""

# bench/run.py times the cases of this file through its own table only.
CASES = []


def casci_energy():
    from pyscf import gto, mcscf, scf
    mol = gto.M(atom="Li 0 0 0; H 0 0 1.6", basis="sto-3g", unit="Angstrom")
    mf = scf.RHF(mol).run(verbose=0, conv_tol=1e-12)
    return mcscf.CASCI(mf, 5, 2).run(verbose=0).e_tot


def run_once(fcalls, threads):
    """One directly_run_config call in a fresh folder: (seconds, records)."""
    import pyzarnex
    pyzarnex.set_current_execute_path(os.path.join(os.path.dirname(pyzarnex.__file__), "pyzarnex_data") + "/")
    folder = tempfile.mkdtemp(prefix="bench_slsqp_")
    path = os.path.join(folder, "lih.cfg")
    with open(path, "w") as config:
        config.write(CONFIG % (fcalls, threads, folder))
    cwd = os.getcwd()
    os.chdir(folder)  # the library's checkpoint file goes to the working directory
    try:
        start = time.perf_counter()
        pyzarnex.directly_run_config(path)
        seconds = time.perf_counter() - start
    finally:
        os.chdir(cwd)
    with open(os.path.join(folder, "optimized_1.dat")) as f:
        optimized = json.load(f)
    with open(os.path.join(folder, "result_1.dat")) as f:
        result = json.load(f)
    return seconds, optimized, result


def measure(threads, repeat):
    reference = casci_energy()
    _, optimized, _ = run_once(100000, threads)
    energies = optimized["energy"]
    reached = next(k for k, e in enumerate(energies) if e - reference <= ACCURACY)
    best = float("inf")
    for _ in range(repeat):
        seconds, timed, result = run_once(reached + 1, threads)
        best = min(best, seconds)
    nparams = len(result["best_para"][0].split(","))
    gradients = sum(1 for g in timed["grad"] if g)
    evaluations = len(timed["energy"])
    return {"threads": threads, "seconds": best, "optimizer_evaluations": evaluations,
            "energy_evaluations": evaluations + gradients * nparams, "gradient_evaluations": gradients,
            "error": min(timed["energy"]) - reference, "final_error_converged": min(energies) - reference,
            "converged_evaluations": len(energies)}


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, nargs="*", default=[1, os.cpu_count()])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--one", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one is not None:
        print(json.dumps(measure(args.one, args.repeat)))
        sys.exit(0)
    print("| threads | wall to 1.6 mEh (s) | energy evaluations | gradient evaluations | error (mEh) |"
          " converged error (mEh) |")
    print("|---|---|---|---|---|---|")
    for threads in args.threads:
        s = run_json([sys.executable, __file__, "--one", str(threads), "--repeat", str(args.repeat)], threads)
        print("| %d | %.3f | %d | %d | %.3f | %.6f |" % (threads, s["seconds"], s["energy_evaluations"],
                                                        s["gradient_evaluations"], 1e3 * s["error"],
                                                        1e3 * s["final_error_converged"]), flush=True)
