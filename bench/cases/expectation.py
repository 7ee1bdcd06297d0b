"""Expectation value of a molecular Hamiltonian per evaluation, on one prepared
state: the ideal machine's exact expectation against qulacs' observable
expectation and qiskit-aer's estimator.

The Hamiltonians are those of LiH and H2O in STO-3G (PySCF integrals,
OpenFermion's Jordan-Wigner mapping: 12 and 14 qubits); the state is a fixed
random state, the same for every side. Our side is the C++ executable
bench/cpp/expectation_bench (built by scripts/bench.sh): each evaluation
installs the state as the machine's start state and calls the exact summed
form. Every side runs in its own process, so that OMP_NUM_THREADS takes effect,
and times only its evaluations.

Run this file directly for the full table (also checks that the three values
agree with OpenFermion's sparse operator):
    .venv/bin/python bench/cases/expectation.py [--molecules LiH H2O] [--check]
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))

from bench.case import Case  # noqa: E402
from bench.hamiltonian_text import qiskit_labels, read_terms, write_terms  # noqa: E402
from bench.processes import thread_env  # noqa: E402

EXE = os.path.join(ROOT, "build", "skbuild", "bench", "expectation_bench")
ALL_THREADS = os.cpu_count() or 1

GEOMETRIES = {
    "LiH": "Li 0 0 0; H 0 0 1.595",
    "H2O": "O 0 0 0.1173; H 0 0.7572 -0.4692; H 0 -0.7572 -0.4692",
}


def qubit_hamiltonian(molecule):
    """(qubit count, [(coefficient, ((qubit, letter), ...))], HF energy)."""
    from pyscf import gto, scf

    from adapt_reference import active_integrals, jordan_wigner_operator

    mol = gto.M(atom=GEOMETRIES[molecule], basis="sto-3g", verbose=0)
    mf = scf.RHF(mol).run()
    constant, one, eri, _ = active_integrals(mf)
    qubit_op = jordan_wigner_operator(constant, one, eri)
    terms = [(float(np.real(coef)), term) for term, coef in qubit_op.terms.items()]
    return 2 * one.shape[0], terms, mf.e_tot, mol.nelectron, qubit_op


def _files(molecule):
    """Hamiltonian and state files in the temp folder (made once)."""
    base = os.path.join(tempfile.gettempdir(), "zarnex_expect_%s" % molecule)
    ham, state = base + "_hamiltonian.txt", base + "_state.txt"
    if not (os.path.exists(ham) and os.path.exists(state)):
        n, terms, _, _, _ = qubit_hamiltonian(molecule)
        write_terms(ham, n, terms)
        rng = np.random.default_rng(2024)
        psi = rng.normal(size=2 ** n) + 1j * rng.normal(size=2 ** n)
        psi /= np.linalg.norm(psi)
        np.savetxt(state, np.column_stack([psi.real, psi.imag]), fmt="%.17g")
    return ham, state


def read_files(molecule):
    ham, state = _files(molecule)
    n, terms = read_terms(ham)
    a = np.loadtxt(state)
    return n, terms, a[:, 0] + 1j * a[:, 1]


def _env(threads):
    return thread_env(threads, ("OMP_NUM_THREADS",))


def _worker(side, molecule, threads, repeat):
    if side == "ours":
        ham, state = _files(molecule)
        args = [EXE, ham, state, str(repeat)]
    else:
        args = [sys.executable, os.path.abspath(__file__), "--worker", side, molecule, str(threads), str(repeat)]
    out = subprocess.run(args, check=True, capture_output=True, text=True, env=_env(threads)).stdout.split()
    fields = dict(zip(out[0::2], out[1::2]))
    seconds = float(fields.get("summed_seconds", fields.get("seconds")))
    return seconds, float(fields["value"])


def qulacs_worker(molecule, repeat):
    import time

    from qulacs import Observable, QuantumState

    n, terms, psi = read_files(molecule)
    observable = Observable(n)
    for coef, term in terms:
        observable.add_operator(coef, " ".join("%s %d" % (p, q) for q, p in term))
    state = QuantumState(n)
    state.load(psi)
    best, value = float("inf"), 0.0
    for _ in range(repeat):
        t0 = time.perf_counter()
        value = observable.get_expectation_value(state)
        best = min(best, time.perf_counter() - t0)
    print("seconds %.9g value %.15g" % (best, np.real(value)))


def aer_worker(molecule, threads, repeat):
    import time

    from qiskit import QuantumCircuit
    from qiskit.quantum_info import SparsePauliOp
    from qiskit_aer.primitives import EstimatorV2

    n, terms, psi = read_files(molecule)
    observable = SparsePauliOp.from_list(qiskit_labels(n, terms))
    circuit = QuantumCircuit(n)
    circuit.set_statevector(psi)
    estimator = EstimatorV2(options={"backend_options": {"max_parallel_threads": threads}})
    best, value = float("inf"), 0.0
    for _ in range(repeat):
        t0 = time.perf_counter()
        value = estimator.run([(circuit, observable)]).result()[0].data.evs
        best = min(best, time.perf_counter() - t0)
    print("seconds %.9g value %.15g" % (best, float(value)))


def check(molecule):
    """Our value, qulacs', aer's and OpenFermion's sparse operator agree; and the
    Hartree-Fock state gives PySCF's energy."""
    import openfermion

    n, _, e_hf, nelec, qubit_op = qubit_hamiltonian(molecule)
    _, _, psi = read_files(molecule)
    # OpenFermion's sparse operators put qubit 0 on the most significant bit.
    reverse = np.array([int(format(i, "0%db" % n)[::-1], 2) for i in range(2 ** n)])
    sparse = openfermion.get_sparse_operator(qubit_op, n_qubits=n)
    reference = float(np.real(np.vdot(psi[reverse], sparse @ psi[reverse])))
    hf = np.zeros(2 ** n)
    hf[(1 << nelec) - 1] = 1
    hf_value = float(np.real(np.vdot(hf[reverse], sparse @ hf[reverse])))
    print("%s: HF energy %.12f vs PySCF %.12f" % (molecule, hf_value, e_hf))
    worst = abs(hf_value - e_hf)
    for side in ("ours", "qulacs", "aer"):
        value = _worker(side, molecule, 1, 1)[1]
        print("%s: %-6s %.12f (reference %.12f, diff %.2g)" % (molecule, side, value, reference, value - reference))
        worst = max(worst, abs(value - reference))
    return worst


def table(molecules, repeat, rounds):
    """Each cell: the best of `rounds` alternating runs of every side (each
    itself the best of `repeat` evaluations)."""
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    print("| molecule | qubits | terms | threads | ours ms | qulacs ms | aer estimator ms | ours / faster peer |")
    print("|---|---|---|---|---|---|---|---|")
    for molecule in molecules:
        n, terms, _ = read_files(molecule)
        for threads in (1, ALL_THREADS):
            best = {"ours": float("inf"), "qulacs": float("inf"), "aer": float("inf")}
            for _ in range(rounds):
                for side in best:
                    best[side] = min(best[side], _worker(side, molecule, threads, repeat)[0])
            faster = min(best["qulacs"], best["aer"])
            print("| %s | %d | %d | %d | %.3f | %.3f | %.3f | %.2f |" % (
                molecule, n, len(terms), threads, 1e3 * best["ours"], 1e3 * best["qulacs"], 1e3 * best["aer"],
                best["ours"] / faster), flush=True)
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


def _case(molecule, threads, side):
    def setup():
        _files(molecule)
        return lambda: _worker(side, molecule, threads, 5)[0]
    return setup


# For bench/run.py: each callable returns the seconds of one evaluation.
CASES = [Case("expectation_%s_%dthread%s%s" % (m, t, "s" if t > 1 else "", "" if peer == "qulacs" else "_aer"),
              _case(m, t, "ours"), _case(m, t, peer), "qulacs" if peer == "qulacs" else "qiskit_aer")
         for m in ("LiH", "H2O") for t in (1, ALL_THREADS) for peer in ("qulacs", "aer")]


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--worker":
        side, molecule, threads, repeat = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
        if side == "qulacs":
            qulacs_worker(molecule, repeat)
        else:
            aer_worker(molecule, threads, repeat)
        sys.exit(0)
    parser = argparse.ArgumentParser()
    parser.add_argument("--molecules", nargs="*", default=["LiH", "H2O"])
    parser.add_argument("--repeat", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=3, help="alternating runs per cell; the best counts")
    parser.add_argument("--check", action="store_true", help="only compare the values")
    args = parser.parse_args()
    if args.check:
        sys.exit(0 if max(check(m) for m in args.molecules) < 1e-8 else 1)
    table(args.molecules, args.repeat, args.rounds)
