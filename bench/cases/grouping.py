"""Shot-based energy with measurement-basis grouping: the number of measured
bases and the time per energy, against the ungrouped per-term shot form, and
our basis count against the qubit-wise-commuting groupings of qiskit
(SparsePauliOp.group_commuting(qubit_wise=True)) and OpenFermion
(group_into_tensor_product_basis_sets) of the same Hamiltonian.

Hamiltonians: LiH and H2O in STO-3G (PySCF integrals, OpenFermion's
Jordan-Wigner mapping), the fixed random state of expectation.py. Our side is
bench/cpp/grouping_bench (built by scripts/bench.sh), one process per side and
round with OMP_NUM_THREADS set; inside the timed region is one sampled energy
(state preparation, basis rotations, sampling, parity sums); the grouping and
the measurement plan are made once, outside it. Columns:
  groups     the keyed groups (terms sharing their X/Y factors, all-X, all-Y)
  bases      programs our grouped energy runs (compatible groups merged)
  plan ms    one sampled energy measuring each basis once
  groups ms  one sampled energy measuring each keyed group once
  per-term ms the machine's ungrouped shot form

Run directly:
    .venv/bin/python bench/cases/grouping.py [--molecules LiH H2O] [--shots 1000] [--rounds 3]
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, ROOT)
sys.path.insert(0, HERE)

from bench.case import Case  # noqa: E402
from bench.processes import thread_env  # noqa: E402
import expectation  # noqa: E402

EXE = os.path.join(ROOT, "build", "skbuild", "bench", "grouping_bench")


def ours(molecule, shots, repeat, threads=1):
    ham, state = expectation._files(molecule)
    out = subprocess.run([EXE, ham, state, str(shots), str(repeat)], check=True, capture_output=True,
                         text=True, env=thread_env(threads, ("OMP_NUM_THREADS",))).stdout.split()
    return {k: float(v) for k, v in zip(out[0::2], out[1::2])}


def qiskit_bases(molecule):
    from qiskit.quantum_info import SparsePauliOp

    n, terms, _ = expectation.read_files(molecule)
    return len(SparsePauliOp.from_list(expectation.qiskit_labels(n, terms)).group_commuting(qubit_wise=True))


def openfermion_bases(molecule):
    import openfermion

    _, _, _, _, qubit_op = expectation.qubit_hamiltonian(molecule)
    return len(openfermion.group_into_tensor_product_basis_sets(qubit_op, seed=7))


def table(molecules, shots, repeat, rounds):
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    print("| molecule | qubits | terms | groups | bases (ours) | qiskit QWC | OpenFermion TPB | shots | plan ms "
          "| groups ms | per-term ms | per-term / plan |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for molecule in molecules:
        n, terms, _ = expectation.read_files(molecule)
        best = {"plan_seconds": float("inf"), "per_group_seconds": float("inf"), "ungrouped_seconds": float("inf")}
        for _ in range(rounds):
            fields = ours(molecule, shots, repeat)
            for key in best:
                best[key] = min(best[key], fields[key])
        print("| %s | %d | %d | %d | %d | %d | %d | %d | %.1f | %.1f | %.1f | %.1f |" % (
            molecule, n, len(terms), fields["groups"], fields["bases"], qiskit_bases(molecule),
            openfermion_bases(molecule), shots, 1e3 * best["plan_seconds"], 1e3 * best["per_group_seconds"],
            1e3 * best["ungrouped_seconds"], best["ungrouped_seconds"] / best["plan_seconds"]), flush=True)
        print("  values: exact %.8f plan %.8f groups %.8f per-term %.8f" % (
            fields["exact"], fields["plan_value"], fields["per_group_value"], fields["ungrouped_value"]))
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


def _case(molecule):
    def setup():
        expectation._files(molecule)
        return lambda: ours(molecule, 1000, 3)["plan_seconds"]
    return setup


CASES = [Case("grouped sampled energy %s (1000 shots)" % m, _case(m)) for m in ("LiH", "H2O")]

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--molecules", nargs="+", default=["LiH", "H2O"])
    parser.add_argument("--shots", type=int, default=1000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    table(args.molecules, args.shots, args.repeat, args.rounds)
