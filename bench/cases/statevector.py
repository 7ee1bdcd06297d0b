"""Gate throughput of the OpenMP state-vector back end against qulacs.

The same random circuits (layers of random one- and two-qubit gates) run on
both, with one thread and with all threads, at 20, 22, 24 and 26 qubits. Our
side is the C++ executable bench/cpp/statevector_bench (built by
scripts/bench.sh); each side times only its gate loop, in its own process.

Run this file directly for the full table (time per gate, ratio, and the
machine's memory bandwidth for comparison):
    .venv/bin/python bench/cases/statevector.py [--qubits 20 22 24 26] [--check]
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
from bench.processes import thread_env, wait_for_quiet  # noqa: E402

EXE = os.path.join(ROOT, "build", "skbuild", "bench", "statevector_bench")
ALL_THREADS = os.cpu_count() or 1

# Gate-type codes of the back end.
PAULI_X, HADAMARD, RX, RZ, U3 = 3, 10, 13, 15, 19
CNOT, CZ, TWO_QUBIT = 22, 23, 35


def _random_unitary(rng, dim):
    a = rng.normal(size=(dim, dim)) + 1j * rng.normal(size=(dim, dim))
    q, r = np.linalg.qr(a)
    return q * (np.diag(r) / np.abs(np.diag(r)))


def _rx(t):
    c, s = np.cos(t / 2), np.sin(t / 2)
    return np.array([[c, -1j * s], [-1j * s, c]])


def _rz(t):
    return np.diag([np.exp(-0.5j * t), np.exp(0.5j * t)])


def make_circuit(n, layers, seed, kind="mixed"):
    """A list of (type, qubits, matrix); two-qubit matrices index 2*b(q0) + b(q1)."""
    rng = np.random.default_rng(seed)
    h = np.array([[1, 1], [1, -1]]) / np.sqrt(2)
    x = np.array([[0, 1], [1, 0]])
    cnot = np.eye(4)[[0, 1, 3, 2]]
    cz = np.diag([1, 1, 1, -1])
    gates = []
    for _ in range(layers):
        if kind in ("mixed", "dense1"):
            for q in range(n):
                pick = rng.integers(5) if kind == "mixed" else 4
                t = rng.uniform(-np.pi, np.pi)
                gates.append([(HADAMARD, (q,), h), (PAULI_X, (q,), x), (RZ, (q,), _rz(t)),
                              (RX, (q,), _rx(t)), (U3, (q,), _random_unitary(rng, 2))][pick])
        if kind in ("mixed", "dense2"):
            order = rng.permutation(n)
            for a, b in zip(order[0::2], order[1::2]):
                pick = rng.integers(3) if kind == "mixed" else 2
                gates.append([(CNOT, (a, b), cnot), (CZ, (a, b), cz),
                              (TWO_QUBIT, (a, b), _random_unitary(rng, 4))][pick])
    return gates


def write_circuit(path, n, gates):
    with open(path, "w") as f:
        f.write("%d\n" % n)
        for gtype, qubits, m in gates:
            entries = " ".join("%.17g %.17g" % (z.real, z.imag) for z in np.asarray(m, dtype=complex).ravel())
            f.write("%d %d %s %s\n" % (len(qubits), gtype, " ".join(str(int(q)) for q in qubits), entries))


def read_circuit(path):
    with open(path) as f:
        n = int(f.readline())
        gates = []
        for line in f:
            parts = line.split()
            width, gtype = int(parts[0]), int(parts[1])
            qubits = tuple(int(q) for q in parts[2:2 + width])
            vals = np.array(parts[2 + width:], dtype=float)
            m = (vals[0::2] + 1j * vals[1::2]).reshape(2 ** width, 2 ** width)
            gates.append((gtype, qubits, m))
    return n, gates


def _env(threads):
    return thread_env(threads, ("OMP_NUM_THREADS",))


def run_ours(path, threads, repeat, dump=None):
    args = [EXE, "run", path, str(threads), str(repeat)] + ([dump] if dump else [])
    out = subprocess.run(args, check=True, capture_output=True, text=True, env=_env(threads)).stdout.split()
    return float(out[1]), int(out[3])


def run_qulacs(path, threads, repeat, dump=None):
    args = [sys.executable, os.path.abspath(__file__), "--qulacs-worker", path, str(repeat)] + ([dump] if dump else [])
    out = subprocess.run(args, check=True, capture_output=True, text=True, env=_env(threads)).stdout.split()
    return float(out[1]), int(out[3])


def _cpp_stream(n, threads, repeat):
    out = subprocess.run([EXE, "stream", str(n), str(threads), str(repeat)], check=True, capture_output=True,
                         text=True, env=_env(threads)).stdout.split()
    return float(out[1]), float(out[3]), float(out[5])


def _numpy_stream(n, repeat):
    """NumPy's copy and in-place negation of a state-sized array (one thread)."""
    import time
    a = np.ones(2 ** n, dtype=complex)
    b = np.zeros_like(a)
    copy = update = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        np.copyto(b, a)
        copy = min(copy, time.perf_counter() - t0)
        t0 = time.perf_counter()
        np.negative(a, out=a)
        update = min(update, time.perf_counter() - t0)
    return 2 * a.nbytes / copy / 1e9, 2 * a.nbytes / update / 1e9, update


def stream(n, threads, repeat=3):
    """The fastest available sweeps over a state-sized array: copy GB/s, in-place
    update GB/s and the update's seconds, each the best of a plain OpenMP loop at
    the thread count and NumPy's (single-threaded) ufuncs."""
    sweeps = [_cpp_stream(n, threads, repeat), _numpy_stream(n, repeat)]
    return max(s[0] for s in sweeps), max(s[1] for s in sweeps), min(s[2] for s in sweeps)


def qulacs_worker(path, repeat, dump):
    """Runs in its own process so that OMP_NUM_THREADS takes effect."""
    import time

    from qulacs import QuantumCircuit, QuantumState
    from qulacs.gate import CNOT as QCNOT, CZ as QCZ, H, RX as QRX, RZ as QRZ, X, DenseMatrix

    n, gates = read_circuit(path)
    circuit = QuantumCircuit(n)
    for gtype, q, m in gates:
        if gtype == HADAMARD:
            circuit.add_gate(H(q[0]))
        elif gtype == PAULI_X:
            circuit.add_gate(X(q[0]))
        elif gtype in (RZ, RX):
            # qulacs' rotations turn the other way: R(t) = exp(+i t P / 2).
            t = 2 * np.angle(m[1, 1]) if gtype == RZ else 2 * np.arcsin(-m[0, 1].imag)
            circuit.add_gate(QRZ(q[0], -t) if gtype == RZ else QRX(q[0], -t))
        elif gtype == CNOT:
            circuit.add_gate(QCNOT(q[0], q[1]))
        elif gtype == CZ:
            circuit.add_gate(QCZ(q[0], q[1]))
        elif len(q) == 1:
            circuit.add_gate(DenseMatrix(q[0], m))
        else:
            # qulacs takes the first listed target as the low bit of the matrix index.
            circuit.add_gate(DenseMatrix([q[1], q[0]], m))
    state = QuantumState(n)
    best = float("inf")
    for _ in range(repeat):
        state.set_zero_state()
        t0 = time.perf_counter()
        circuit.update_quantum_state(state)
        best = min(best, time.perf_counter() - t0)
    print("seconds %.9g gates %d" % (best, len(gates)))
    if dump:
        np.savetxt(dump, np.column_stack([state.get_vector().real, state.get_vector().imag]), fmt="%.17g")


def _layers(n):
    # About a second of work per run on one thread at every size.
    return max(1, 2 ** (24 - n) * 2)


def _circuit_file(n, kind="mixed", seed=7):
    path = os.path.join(tempfile.gettempdir(), "zarnex_sv_%s_%d_%d.txt" % (kind, n, seed))
    if not os.path.exists(path):
        write_circuit(path, n, make_circuit(n, _layers(n), seed, kind))
    return path


def check(n=10):
    """Both sides compute the same final state on a small circuit."""
    path = _circuit_file(n, "mixed", seed=3)
    with tempfile.TemporaryDirectory() as d:
        ours, peer = os.path.join(d, "ours.txt"), os.path.join(d, "peer.txt")
        run_ours(path, 1, 1, ours)
        run_qulacs(path, 1, 1, peer)
        a, b = np.loadtxt(ours), np.loadtxt(peer)
    err = np.max(np.abs((a[:, 0] + 1j * a[:, 1]) - (b[:, 0] + 1j * b[:, 1])))
    print("max |ours - qulacs| after the %d-qubit check circuit: %.3g" % (n, err))
    return err


def table(sizes, repeat, kinds, rounds, quiet=0.0, thread_counts=(1, ALL_THREADS)):
    """Each cell is the best of `rounds` alternating runs of both sides (each
    itself the best of `repeat`), so that load from other processes on a
    shared machine spoils as little as possible."""
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    print("| circuit | qubits | threads | gates | ours ns/gate | qulacs ns/gate | ours/qulacs |"
          " in-place sweep ns | sweep/ours | load |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for kind in kinds:
        for n in sizes:
            path = _circuit_file(n, kind)
            for threads in thread_counts:
                ours = peer = sweep = float("inf")
                load = 0.0
                for _ in range(rounds):
                    load = max(load, wait_for_quiet(quiet))
                    seconds, gates = run_ours(path, threads, repeat)
                    ours = min(ours, seconds)
                    peer = min(peer, run_qulacs(path, threads, repeat)[0])
                    sweep = min(sweep, stream(n, threads)[2])
                print("| %s | %d | %d | %d | %.0f | %.0f | %.2f | %.0f | %.2f | %.1f |" % (
                    kind, n, threads, gates, 1e9 * ours / gates, 1e9 * peer / gates, ours / peer, 1e9 * sweep,
                    sweep / (ours / gates), load), flush=True)
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


def bandwidth(sizes, rounds, quiet=0.0, thread_counts=(1, ALL_THREADS)):
    print("| qubits | threads | copy GB/s | in-place update GB/s |")
    print("|---|---|---|---|")
    for n in sizes:
        for threads in thread_counts:
            wait_for_quiet(quiet)
            best = [max(v) for v in zip(*[stream(n, threads)[:2] for _ in range(rounds)])]
            print("| %d | %d | %.1f | %.1f |" % (n, threads, best[0], best[1]), flush=True)


def _case(n, threads, peer):
    def setup():
        path = _circuit_file(n)
        run = run_qulacs if peer else run_ours
        return lambda: run(path, threads, 1)[0]
    return setup


# For bench/run.py: each callable returns the seconds of its own gate loop.
CASES = [Case("statevector_%dq_%dthread%s" % (n, t, "s" if t > 1 else ""), _case(n, t, False), _case(n, t, True),
              "qulacs")
         for n in (20, 24) for t in (1, ALL_THREADS)]


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--qulacs-worker":
        qulacs_worker(sys.argv[2], int(sys.argv[3]), sys.argv[4] if len(sys.argv) > 4 else None)
        sys.exit(0)
    parser = argparse.ArgumentParser()
    parser.add_argument("--qubits", type=int, nargs="*", default=[20, 22, 24, 26])
    parser.add_argument("--kinds", nargs="*", default=["mixed", "dense1", "dense2"])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--threads", type=int, nargs="*", default=[1, ALL_THREADS])
    parser.add_argument("--rounds", type=int, default=3, help="alternating runs per cell; the best counts")
    parser.add_argument("--quiet-load", type=float, default=0.0,
                        help="before each cell, wait until the 1-minute load average is below this")
    parser.add_argument("--check", action="store_true", help="only compare final states on a small circuit")
    args = parser.parse_args()
    if args.check:
        sys.exit(0 if check() < 1e-10 else 1)
    bandwidth(args.qubits, args.rounds, args.quiet_load, args.threads)
    table(args.qubits, args.repeat, args.kinds, args.rounds, args.quiet_load, args.threads)
