"""Time per sampled energy of a noisy UCCSD state: the noisy machine against
qiskit-aer and PennyLane's default.mixed on the same circuit, noise, shots and terms.

The circuit is the state program our side runs (Hartree-Fock X gates, then
the one-slice UCCSD circuit at fixed angles), exported by bench/cpp/noisy_energy_bench
as one-qubit matrices and CNOTs; every CNOT is followed by two-qubit
depolarizing noise of probability P on both sides. The Hamiltonian is PySCF
STO-3G integrals mapped by OpenFermion's Jordan-Wigner. Each side runs in its
own process with OMP_NUM_THREADS set; the sides alternate round by round.

Timed regions: ours, the state program's build and the machine's sampled
expectation (terms one by one, or in the naive grouping's bases); qiskit-aer,
run(...).result() of one circuit per qubit-wise commuting basis, SHOTS shots
each, circuits and noise model built before the clock (density_matrix and
statevector methods, the faster is its best); PennyLane, one call of a QNode
returning expval of the Hamiltonian on default.mixed with SHOTS shots (after
one warm-up call). Every energy is checked against the exact expectation of
the noisy channel (a NumPy density matrix) within 6 standard errors.

    .venv/bin/python bench/cases/noisy_energy.py [--molecules H2] [--shots 4000 65535] [--rounds 3]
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

from bench.active_space import active_space_integrals  # noqa: E402
from bench.case import Case  # noqa: E402
from bench.hamiltonian_text import qiskit_labels, read_terms, write_terms  # noqa: E402
from bench.processes import thread_env  # noqa: E402

EXE = os.path.join(ROOT, "build", "skbuild", "bench", "noisy_energy_bench")
P = 0.01
SEED = 7
THREADS = 1
# (geometry in Angstrom, frozen core orbitals)
MOLECULES = {"H2": ("H 0 0 0; H 0 0 0.735", 0), "LiH": ("Li 0 0 0; H 0 0 1.595", 1)}


def _env(threads):
    return thread_env(threads, ("OMP_NUM_THREADS",))


def hamiltonian_file(molecule):
    path = os.path.join(tempfile.gettempdir(), "zarnex_noisy_energy_%s.txt" % molecule)
    if os.path.exists(path):
        return path
    from pyscf import gto, scf

    from adapt_reference import jordan_wigner_operator

    atom, frozen = MOLECULES[molecule]
    mol = gto.M(atom=atom, basis="sto-3g", verbose=0)
    mf = scf.RHF(mol).run()
    norb = mf.mo_coeff.shape[1] - frozen
    qubit_op = jordan_wigner_operator(*active_space_integrals(mol, mf, frozen, norb))
    write_terms(path, 2 * norb, [(coef.real, term) for term, coef in qubit_op.terms.items()])
    with open(path + ".nelec", "w") as f:
        f.write("%d\n" % (mol.nelectron - 2 * frozen))
    return path


def electrons(molecule):
    with open(hamiltonian_file(molecule) + ".nelec") as f:
        return int(f.read())


def circuit_file(molecule):
    path = os.path.join(tempfile.gettempdir(), "zarnex_noisy_energy_%s_circuit.txt" % molecule)
    subprocess.run([EXE, "export", hamiltonian_file(molecule), str(electrons(molecule)), str(SEED), path], check=True)
    return path


def read_circuit(path):
    with open(path) as f:
        n = int(f.readline())
        gates = []
        for line in f:
            fields = line.split()
            if fields[0] == "CNOT":
                gates.append(("CNOT", int(fields[1]), int(fields[2])))
            else:
                v = [float(x) for x in fields[2:]]
                m = np.array([complex(v[0], v[1]), complex(v[2], v[3]), complex(v[4], v[5]), complex(v[6], v[7])])
                gates.append(("U", int(fields[1]), m.reshape(2, 2)))
    return n, gates


def qubitwise_groups(terms):
    """Greedy qubit-wise commuting bases: [(basis {qubit: letter}, [term index])]."""
    groups = []
    for t, (coef, term) in enumerate(terms):
        if not term:
            continue
        for basis, members in groups:
            if all(basis.get(q, p) == p for q, p in term):
                basis.update(dict(term))
                members.append(t)
                break
        else:
            groups.append((dict(term), [t]))
    return groups


# ---------------------------------------------------------------- reference

def apply_one(rho, n, q, m):
    r = rho.reshape([2] * (2 * n))
    # Axis of qubit q: bit q of the index, the last axis being qubit 0.
    a = n - 1 - q
    r = np.moveaxis(np.tensordot(m, r, axes=([1], [a])), 0, a)
    r = np.moveaxis(np.tensordot(m.conj(), r, axes=([1], [n + a])), 0, n + a)
    return r.reshape(2 ** n, 2 ** n)


def exact_energy(n, gates, terms, p):
    """Tr(rho H) of the noisy channel; and an upper bound of the standard error
    per sqrt(shot) when each term is read alone."""
    dim = 2 ** n
    rho = np.zeros((dim, dim), dtype=complex)
    rho[0, 0] = 1
    x = np.array([[0, 1], [1, 0]], dtype=complex)
    y = np.array([[0, -1j], [1j, 0]])
    z = np.diag([1.0 + 0j, -1])
    paulis = {"I": np.eye(2), "X": x, "Y": y, "Z": z}
    idx = np.arange(dim)
    for g in gates:
        if g[0] == "U":
            rho = apply_one(rho, n, g[1], g[2])
            continue
        c, t = g[1], g[2]
        perm = np.where((idx >> c) & 1, idx ^ (1 << t), idx)
        rho = rho[np.ix_(perm, perm)]
        if p:
            # The mean of P rho P over the 16 Paulis on (c, t) is I/4 (x) the trace over c and t.
            axes = [n - 1 - c, n - 1 - t, 2 * n - 1 - c, 2 * n - 1 - t]
            r = np.moveaxis(rho.reshape([2] * (2 * n)), axes, [0, 1, 2, 3])
            reduced = r[0, 0, 0, 0] + r[0, 1, 0, 1] + r[1, 0, 1, 0] + r[1, 1, 1, 1]
            mixed = np.zeros_like(r)
            for i in range(2):
                for j in range(2):
                    mixed[i, j, i, j] = reduced / 4
            mixed = np.moveaxis(mixed, [0, 1, 2, 3], axes).reshape(dim, dim)
            rho = (1 - p) * rho + p * mixed
    energy = 0.0
    spread = 0.0
    for coef, term in terms:
        value = 1.0
        if term:
            op = np.ones((1, 1))
            for q in reversed(range(n)):
                op = np.kron(op, paulis[dict(term).get(q, "I")])
            value = np.real(np.trace(rho @ op))
            spread += abs(coef) * np.sqrt(max(1 - value * value, 0))
        energy += coef * value
    return energy, spread


# ---------------------------------------------------------------- sides

def run_ours(molecule, shots, grouped, threads=THREADS, rounds=1):
    out = subprocess.run([EXE, "energy", hamiltonian_file(molecule), str(electrons(molecule)), str(SEED), str(P),
                          str(shots), str(rounds), "1" if grouped else "0"], check=True, capture_output=True,
                         text=True, env=_env(threads)).stdout.split()
    return min(float(out[k]) for k in range(1, len(out), 4)), float(out[3])


def run_peer(kind, molecule, shots, threads=THREADS, scale=1.0, bases=0):
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--worker", kind, molecule, str(shots),
                          str(threads), str(scale), str(bases)], check=True, capture_output=True, text=True,
                         env=_env(threads)).stdout.split()
    return float(out[1]), float(out[3])


def aer_worker(method, molecule, shots, threads, scale, bases=0):
    import time

    from qiskit import QuantumCircuit
    from qiskit_aer import AerSimulator
    from qiskit_aer.noise import NoiseModel, depolarizing_error

    n, gates = read_circuit(circuit_file(molecule))
    _, terms = read_terms(hamiltonian_file(molecule))
    groups = qubitwise_groups(terms)
    # Only the first `bases` circuits when asked: the time is scaled up to all
    # of them and the energy (of part of the terms) is not reported.
    timed = groups[:bases] if 0 < bases < len(groups) else groups
    circuits = []
    for basis, _ in timed:
        qc = QuantumCircuit(n, n)
        for g in gates:
            if g[0] == "CNOT":
                qc.cx(g[1], g[2])
            else:
                qc.unitary(g[2], [g[1]])
        for q, letter in basis.items():
            if letter == "X":
                qc.h(q)
            elif letter == "Y":
                qc.sdg(q)
                qc.h(q)
        qc.measure(range(n), range(n))
        circuits.append(qc)
    model = NoiseModel()
    model.add_all_qubit_quantum_error(depolarizing_error(P, 2), ["cx"])
    sim = AerSimulator(method=method, noise_model=model, max_parallel_threads=threads)
    run_shots = max(1, int(round(shots * scale)))
    t0 = time.perf_counter()
    result = sim.run(circuits, shots=run_shots).result()
    elapsed = (time.perf_counter() - t0) / scale * len(groups) / len(timed)
    if len(timed) < len(groups):
        print("seconds %.9g energy nan" % elapsed)
        return
    energy = sum(c for c, t in terms if not t)
    for k, (basis, members) in enumerate(groups):
        counts = result.get_counts(k)
        for t in members:
            coef, term = terms[t]
            value = sum(v * (-1) ** sum(int(key[n - 1 - q]) for q, _ in term) for key, v in counts.items())
            energy += coef * value / run_shots
    print("seconds %.9g energy %.12f" % (elapsed, energy))


START, DELTA = 0.1, 0.05


def parametrized_circuit(molecule):
    """The state program with its UCCSD angles as parameters. Gates of zero
    angle are left out of it, so it is exported at angles START (none zero) and
    at START + DELTA along each angle; a gate that moves is RZ(c theta_k), one
    angle each. Returns (n, gates, {gate index: (k, c)}, angle count)."""
    ham, nelec = hamiltonian_file(molecule), str(electrons(molecule))
    folder = tempfile.mkdtemp()

    def export(angles):
        path = os.path.join(folder, "c%d.txt" % len(os.listdir(folder)))
        out = subprocess.run([EXE, "export-at", ham, nelec, path] + ["%.17g" % a for a in angles], check=True,
                             capture_output=True, text=True).stdout
        return int(out), read_circuit(path)

    count = export([])[0]
    start = np.full(count, START)
    n, base = export(start)[1]
    slopes = {}
    for k in range(count):
        moved = export(start + DELTA * np.eye(count)[k])[1][1]
        assert len(moved) == len(base)
        for i, (a, b) in enumerate(zip(base, moved)):
            if a[0] == "U" and not np.allclose(a[2], b[2], atol=1e-13):
                assert i not in slopes and abs(a[2][0, 1]) < 1e-13 and abs(b[2][0, 1]) < 1e-13, (i, a, b)
                turn = np.angle(b[2][1, 1] / b[2][0, 0]) - np.angle(a[2][1, 1] / a[2][0, 0])
                slopes[i] = (k, turn / DELTA)

    # The reading holds at other angles: every gate equal up to a phase.
    def rz(phi):
        return np.diag([np.exp(-0.5j * phi), np.exp(0.5j * phi)])

    theta = np.random.default_rng(1).uniform(0.05, 0.3, count)
    check = export(theta)[1][1]
    for i, (a, b) in enumerate(zip(base, check)):
        if i in slopes:
            a = ("U", a[1], rz(slopes[i][1] * theta[slopes[i][0]]))
        if a[0] == "U":
            assert abs(abs(np.vdot(a[2], b[2])) - 2) < 1e-9, (i, a, b)
        else:
            assert a == b
    return n, base, slopes, count


def aer_vqe_worker(kind, molecule, shots, maxfev):
    """SciPy's Nelder-Mead from every angle START over qiskit-aer's estimator
    (our side starts there too: a zero angle would drop its gates, and their
    noise, from our circuit only):
    EstimatorV2 (the exact noisy expectation on the density matrix, plus normal
    noise of precision 1/sqrt(shots)) or the sampling Estimator (shots per
    commuting group, density-matrix method)."""
    import time
    import warnings

    from qiskit import QuantumCircuit
    from qiskit.circuit import ParameterVector
    from qiskit.quantum_info import SparsePauliOp
    from qiskit_aer.noise import NoiseModel, depolarizing_error
    from scipy.optimize import minimize

    n, base, slopes, count = parametrized_circuit(molecule)
    _, terms = read_terms(hamiltonian_file(molecule))
    theta = ParameterVector("t", count)
    qc = QuantumCircuit(n)
    for i, g in enumerate(base):
        if g[0] == "CNOT":
            qc.cx(g[1], g[2])
        elif i in slopes:
            qc.rz(slopes[i][1] * theta[slopes[i][0]], g[1])
        else:
            qc.unitary(g[2], [g[1]])
    observable = SparsePauliOp.from_list(qiskit_labels(n, terms))
    model = NoiseModel()
    model.add_all_qubit_quantum_error(depolarizing_error(P, 2), ["cx"])
    backend = {"method": "density_matrix", "noise_model": model, "max_parallel_threads": 1}
    if kind == "estimator-v2":
        from qiskit_aer.primitives import EstimatorV2

        estimator = EstimatorV2(options={"backend_options": backend, "default_precision": 1 / np.sqrt(shots)})

        def energy(x):
            return float(estimator.run([(qc, observable, x)]).result()[0].data.evs)
    else:
        from qiskit_aer.primitives import Estimator

        warnings.simplefilter("ignore")
        estimator = Estimator(backend_options=backend, run_options={"shots": shots}, approximation=False)

        def energy(x):
            return float(estimator.run([qc], [observable], [list(x)]).result().values[0])

    t0 = time.perf_counter()
    result = minimize(energy, np.full(count, START), method="Nelder-Mead",
                      options={"maxfev": maxfev, "maxiter": maxfev, "xatol": 1e-4, "fatol": 1e-4})
    elapsed = time.perf_counter() - t0
    print("seconds %.9g calls %d energy %.12f" % (elapsed, result.nfev, result.fun))


def run_vqe(side, molecule, shots, maxfev, threads=THREADS):
    if side in ("terms", "grouped"):
        cmd = [EXE, "vqe", hamiltonian_file(molecule), str(electrons(molecule)), str(P), str(shots),
               "1" if side == "grouped" else "0", str(maxfev), str(START)]
    else:
        cmd = [sys.executable, os.path.abspath(__file__), "--vqe-worker", side, molecule, str(shots), str(maxfev)]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True, env=_env(threads)).stdout.split()
    # The optimizer may print a warning first.
    out = out[out.index("seconds"):]
    return float(out[1]), int(out[3]), float(out[5])


def vqe_table(molecule, shots, maxfev, rounds, peers):
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    sides = ["terms", "grouped"] + peers
    best, last = {}, {}
    for _ in range(rounds):
        for side in sides:
            t, calls, e = run_vqe(side, molecule, shots, maxfev)
            best[side] = min(best.get(side, float("inf")), t)
            last[side] = (calls, e)
    print("| side | seconds (best of %d) | energy calls | final energy |" % rounds)
    print("|---|---|---|---|")
    for side in sides:
        print("| %s | %.4g | %d | %.5f |" % (side, best[side], last[side][0], last[side][1]))


def pennylane_worker(molecule, shots, threads, scale):
    import time

    import pennylane as qml

    n, gates = read_circuit(circuit_file(molecule))
    _, terms = read_terms(hamiltonian_file(molecule))
    names = {"X": qml.PauliX, "Y": qml.PauliY, "Z": qml.PauliZ}
    coeffs, ops = [], []
    for coef, term in terms:
        op = qml.Identity(0)
        for q, letter in term:
            op = op @ names[letter](q) if term.index((q, letter)) else names[letter](q)
        coeffs.append(coef)
        ops.append(op)
    hamiltonian = qml.Hamiltonian(coeffs, ops)
    single = [np.eye(2), np.array([[0, 1], [1, 0]]), np.array([[0, -1j], [1j, 0]]), np.diag([1, -1])]
    kraus = [np.sqrt(1 - P + P / 16) * np.eye(4)] + [np.sqrt(P / 16) * np.kron(a, b) for i, a in enumerate(single)
                                                    for j, b in enumerate(single) if i or j]
    run_shots = max(1, int(round(shots * scale)))
    dev = qml.device("default.mixed", wires=n, shots=run_shots)

    @qml.qnode(dev)
    def energy():
        for g in gates:
            if g[0] == "CNOT":
                qml.CNOT(wires=[g[1], g[2]])
                qml.QubitChannel(kraus, wires=[g[1], g[2]])
            else:
                qml.QubitUnitary(g[2], wires=g[1])
        return qml.expval(hamiltonian)

    energy()
    t0 = time.perf_counter()
    value = float(energy())
    elapsed = (time.perf_counter() - t0) / scale
    print("seconds %.9g energy %.12f" % (elapsed, value))


def table(molecules, shot_counts, rounds, threads, peers, scales, aer_bases=0):
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    print("| molecule | shots | threads | ours terms (s) | ours grouped (s) | %s | exact | energies (ours t/g, peers) |"
          % " | ".join("%s (s)" % p for p in peers))
    print("|---|---|---|---|---|%s---|---|" % ("---|" * len(peers)))
    for molecule in molecules:
        n, gates = read_circuit(circuit_file(molecule))
        _, terms = read_terms(hamiltonian_file(molecule))
        exact, spread = exact_energy(n, gates, terms, P) if n <= 12 else (float("nan"), float("nan"))
        for shots in shot_counts:
            best = {}
            energies = {}
            for _ in range(rounds):
                for side in ["terms", "grouped"] + peers:
                    if side in ("terms", "grouped"):
                        t, e = run_ours(molecule, shots, side == "grouped", threads)
                    else:
                        scale = scales.get(side, 1.0)
                        t, e = run_peer(side, molecule, shots, threads, scale,
                                        aer_bases if side.startswith("aer:") else 0)
                    best[side] = min(best.get(side, float("inf")), t)
                    energies[side] = e
            bound = 6 * spread / np.sqrt(shots)
            flags = ["%.4f%s" % (energies[s], "" if abs(energies[s] - exact) < bound * max(
                1.0, 1 / np.sqrt(scales.get(s, 1.0))) else "!") for s in ["terms", "grouped"] + peers]
            print("| %s | %d | %d | %.4g | %.4g | %s | %.4f | %s |" % (
                molecule, shots, threads, best["terms"], best["grouped"],
                " | ".join("%.4g" % best[p] for p in peers), exact, " ".join(flags)))


def _case(shots, grouped):
    return Case("noisy_energy_h2_%d_%s" % (shots, "grouped" if grouped else "terms"),
                lambda: (lambda: run_ours("H2", shots, grouped)[0]),
                lambda: (lambda: run_peer("aer:density_matrix", "H2", shots)[0]), "qiskit_aer")


CASES = [_case(s, g) for s in (4000, 65535) for g in (False, True)]


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--vqe-worker":
        aer_vqe_worker(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
        sys.exit(0)
    if len(sys.argv) > 1 and sys.argv[1] == "--worker":
        kind, molecule, shots, threads, scale = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), \
            float(sys.argv[6])
        if kind.startswith("aer:"):
            aer_worker(kind[4:], molecule, shots, threads, scale, int(sys.argv[7]))
        else:
            pennylane_worker(molecule, shots, threads, scale)
        sys.exit(0)
    parser = argparse.ArgumentParser()
    parser.add_argument("--molecules", nargs="*", default=["H2"])
    parser.add_argument("--shots", type=int, nargs="*", default=[4000, 65535])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", type=int, default=THREADS)
    parser.add_argument("--peers", nargs="*", default=["aer:density_matrix", "aer:statevector", "pennylane"])
    parser.add_argument("--scale", nargs="*", default=[], help="SIDE=FRACTION: run a peer on a fraction of the shots")
    parser.add_argument("--aer-bases", type=int, default=0,
                        help="time qiskit-aer on the first K bases only and scale to all (no energy)")
    parser.add_argument("--vqe", type=int, default=0, metavar="MAXFEV",
                        help="time whole Nelder-Mead VQEs of at most MAXFEV energies instead")
    args = parser.parse_args()
    if args.vqe:
        vqe_table(args.molecules[0], args.shots[0], args.vqe, args.rounds, args.peers)
        sys.exit(0)
    table(args.molecules, args.shots, args.rounds, args.threads, args.peers,
          {s.split("=")[0]: float(s.split("=")[1]) for s in args.scale}, args.aer_bases)
