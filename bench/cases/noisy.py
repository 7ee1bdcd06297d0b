"""Shots per second of a noisy circuit: the noisy machine against qiskit-aer's
noisy state-vector simulation of the same circuit and noise.

Circuits: layers of random one-qubit gates (H, X, RX, RY, RZ) on every qubit
and CNOT/CZ on random pairs, then a measurement of every qubit. Noise on every
gate: depolarizing (P1 after one-qubit gates, P2 after two-qubit gates), then
amplitude damping GAMMA on each qubit the gate touched. Our side is the C++
executable bench/cpp/noisy_bench (built by scripts/bench.sh); each side runs in
its own process with OMP_NUM_THREADS set, and times only its shot loop (ours:
runWithConfiguration; qiskit-aer: run(...).result() of the circuit built and
its noise model made before the clock starts).

Run this file directly for the table:
    .venv/bin/python bench/cases/noisy.py [--qubits 12 16 20] [--rounds 3]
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

from bench.case import Case  # noqa: E402
from bench.processes import thread_env  # noqa: E402

EXE = os.path.join(ROOT, "build", "skbuild", "bench", "noisy_bench")
ALL_THREADS = os.cpu_count() or 1
P1, P2, GAMMA = 0.001, 0.01, 0.002
# Shots per size: enough for a stable rate, few enough at 20 qubits.
SHOTS = {12: 1000, 16: 200, 20: 16}


def make_circuit(n, gates_wanted=360, seed=11):
    rng = np.random.default_rng(seed)
    gates = []
    while len(gates) < gates_wanted:
        for q in range(n):
            name = ["H", "X", "RX", "RY", "RZ"][rng.integers(5)]
            gates.append((name, (q,), rng.uniform(-np.pi, np.pi) if name[0] == "R" else None))
        order = rng.permutation(n)
        for a, b in zip(order[0::2], order[1::2]):
            gates.append((["CNOT", "CZ"][rng.integers(2)], (int(a), int(b)), None))
    return gates[:gates_wanted]


def write_circuit(path, n, gates):
    with open(path, "w") as f:
        f.write("%d\n" % n)
        for name, qubits, angle in gates:
            f.write(" ".join([name] + [str(q) for q in qubits] + (["%.17g" % angle] if angle is not None else [])) + "\n")


def circuit_file(n):
    path = os.path.join(tempfile.gettempdir(), "zarnex_noisy_%d.txt" % n)
    write_circuit(path, n, make_circuit(n))
    return path


def _env(threads):
    return thread_env(threads, ("OMP_NUM_THREADS",))


def run_ours(n, shots, threads):
    out = subprocess.run([EXE, circuit_file(n), str(shots), str(P1), str(P2), str(GAMMA)], check=True,
                         capture_output=True, text=True, env=_env(threads)).stdout.split()
    return float(out[1])


def run_aer(n, shots, threads):
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--aer-worker", circuit_file(n), str(shots),
                          str(threads)], check=True, capture_output=True, text=True, env=_env(threads)).stdout.split()
    return float(out[1])


def aer_worker(path, shots, threads):
    import time

    from qiskit import QuantumCircuit
    from qiskit_aer import AerSimulator
    from qiskit_aer.noise import NoiseModel, amplitude_damping_error, depolarizing_error

    with open(path) as f:
        n = int(f.readline())
        lines = [line.split() for line in f]
    qc = QuantumCircuit(n, n)
    names = {"H": "h", "X": "x", "RX": "rx", "RY": "ry", "RZ": "rz", "CNOT": "cx", "CZ": "cz"}
    for parts in lines:
        name = parts[0]
        if name in ("CNOT", "CZ"):
            getattr(qc, names[name])(int(parts[1]), int(parts[2]))
        elif name[0] == "R":
            getattr(qc, names[name])(float(parts[2]), int(parts[1]))
        else:
            getattr(qc, names[name])(int(parts[1]))
    qc.measure(range(n), range(n))
    damping = amplitude_damping_error(GAMMA)
    model = NoiseModel()
    model.add_all_qubit_quantum_error(depolarizing_error(P1, 1).compose(damping), ["h", "x", "rx", "ry", "rz"])
    model.add_all_qubit_quantum_error(depolarizing_error(P2, 2).compose(damping.tensor(damping)), ["cx", "cz"])
    sim = AerSimulator(method="statevector", noise_model=model, max_parallel_threads=threads)
    t0 = time.perf_counter()
    result = sim.run(qc, shots=shots).result()
    elapsed = time.perf_counter() - t0
    print("seconds %.9g outcomes %d" % (elapsed, len(result.get_counts())))


def table(sizes, rounds):
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    print("| qubits | gates | threads | shots | ours shots/s | qiskit-aer shots/s | ours/aer time | load |")
    print("|---|---|---|---|---|---|---|---|")
    for n in sizes:
        shots = SHOTS.get(n, 100)
        for threads in (1, ALL_THREADS):
            ours = aer = float("inf")
            for _ in range(rounds):
                ours = min(ours, run_ours(n, shots, threads))
                aer = min(aer, run_aer(n, shots, threads))
            print("| %d | %d | %d | %d | %.1f | %.1f | %.2f | %.1f |" % (
                n, 360, threads, shots, shots / ours, shots / aer, ours / aer, os.getloadavg()[0]))


def _case(n, threads):
    shots = SHOTS[n]
    return Case("noisy_%dq_%dt" % (n, threads), lambda: (lambda: run_ours(n, shots, threads)),
                lambda: (lambda: run_aer(n, shots, threads)), "qiskit_aer")


CASES = [_case(n, t) for n in (12, 16) for t in (1, ALL_THREADS)]


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--aer-worker":
        aer_worker(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        sys.exit(0)
    parser = argparse.ArgumentParser()
    parser.add_argument("--qubits", type=int, nargs="*", default=[12, 16, 20])
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    table(args.qubits, args.rounds)
