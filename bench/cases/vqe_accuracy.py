"""Time to chemical accuracy of a UCCSD VQE of LiH/STO-3G at 1.6 angstrom with
gradient-based and derivative-free optimizers: frozen 1s core (five active
orbitals, two electrons, ten qubits), Jordan-Wigner mapping, all parameters
starting at zero (the Hartree-Fock state). Chemical accuracy is 1.6 mEh above
the frozen-core CASCI energy of PySCF.

Sides, each as its own users would run it:
- pyzarnex through directly_run_config with L-BFGS-B (the driver's forward-
  difference gradient, one extra energy per parameter), with SLSQP (the same
  gradient) and with COBYLA;
- PennyLane: lightning.qubit, adjoint differentiation, SciPy's L-BFGS-B with
  that gradient;
- Qiskit Nature with qiskit-aer's exact estimator (statevector, no shots) and
  qiskit-algorithms' L-BFGS-B, with its reverse-mode gradient (and, for
  comparison, with SciPy's finite-difference gradient).
The sides themselves are those of vqe.py.

The timed region of every side is one whole run in a fresh process, from the
molecule (integrals, Hamiltonian, ansatz) to the optimizer's end. The time to
accuracy is from the start of that region to the first energy evaluation
within 1.6 mEh of the reference (pyzarnex: the time stamps of its per-evaluation
log lines, which show the optimizer's points, not the finite-difference ones).
Energy evaluations count every expectation value, finite-difference ones
included; gradient evaluations count gradients (pyzarnex L-BFGS-B: one per loss
call).

    .venv/bin/python bench/cases/vqe_accuracy.py [--threads 1 8] [--rounds 3]
        [--sides ...] [--quiet-load L]
Sides alternate round by round; the table gives each side's median round.
"""
import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(HERE)))

from bench.case import Case  # noqa: E402
from bench.cases import vqe  # noqa: E402

ALL_THREADS = os.cpu_count() or 1


def reference_energy():
    return vqe.reference_energy("frozen")


def _qiskit(threads, gradient):
    return vqe.qiskit_side(threads, "frozen", gradient)


SIDES = {
    "pyzarnex L-BFGS-B": lambda threads: vqe.pyzarnex_side("L_BFGS_B", threads),
    "pyzarnex COBYLA": lambda threads: vqe.pyzarnex_side("COBYLA", threads),
    "pyzarnex SLSQP": lambda threads: vqe.pyzarnex_side("SLSQP", threads),
    "PennyLane lightning adjoint + SciPy L-BFGS-B": vqe.pennylane_side,
    "Qiskit Nature + aer + L-BFGS-B, reverse gradient": lambda threads: _qiskit(threads, "reverse"),
    "Qiskit Nature + aer + L-BFGS-B, finite differences": lambda threads: _qiskit(threads, "finite"),
}
DEFAULT_SIDES = ["pyzarnex L-BFGS-B", "pyzarnex SLSQP", "pyzarnex COBYLA",
                 "PennyLane lightning adjoint + SciPy L-BFGS-B", "Qiskit Nature + aer + L-BFGS-B, reverse gradient"]


def run_side(side, threads):
    """One whole run of a side in a fresh process with its thread counts set."""
    return vqe.run_in_process(os.path.abspath(__file__), side, threads)


def summarise(stats, reference):
    return vqe.summarise(stats, reference)


def table(sides, thread_counts, rounds, quiet):
    reference = reference_energy()
    print("reference CASCI(5,2) energy: %.10f Eh; load average before: %.1f %.1f %.1f"
          % ((reference,) + os.getloadavg()))
    print("| threads | side | to 1.6 mEh (s) | wall (s) | energy evals | gradient evals | final error (Eh) |")
    print("|---|---|---|---|---|---|---|")
    for threads in thread_counts:
        results, loads = vqe.alternate_rounds(sides, rounds, quiet,
                                              lambda side: summarise(run_side(side, threads), reference))
        for side in sides:
            if not results[side]:
                continue
            rows = sorted(results[side], key=lambda r: r["to_accuracy"] if r["to_accuracy"] else float("inf"))
            r = rows[len(rows) // 2]
            reached = "%.2f" % r["to_accuracy"] if r["to_accuracy"] is not None else "not reached"
            print("| %d | %s | %s | %.2f | %d | %d | %.2e |" % (threads, side, reached, r["wall"], r["energy_evals"],
                                                                r["gradient_evals"], r["error"]), flush=True)
        print("(load average during the %d-thread rounds: %.1f to %.1f)" % (threads, min(loads), max(loads)))


CASES = [
    Case("vqe_lih_accuracy_lbfgs_vs_pennylane",
         lambda: (lambda: run_side("pyzarnex L-BFGS-B", ALL_THREADS)["wall"]),
         lambda: (lambda: run_side("PennyLane lightning adjoint + SciPy L-BFGS-B", ALL_THREADS)["wall"]),
         "pennylane"),
]


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--one", help="run one side in this process and print its statistics as JSON")
    parser.add_argument("--threads", type=int, nargs="*", default=[1, ALL_THREADS])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sides", nargs="*", default=DEFAULT_SIDES, choices=list(SIDES))
    parser.add_argument("--quiet-load", type=float, default=0.0,
                        help="wait before every run until the 1-minute load average is below this")
    args = parser.parse_args()
    if args.one:
        print(json.dumps(SIDES[args.one](args.threads[0])))
    else:
        table(args.sides, args.threads, args.rounds, args.quiet_load)
