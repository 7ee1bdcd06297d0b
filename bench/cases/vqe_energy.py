"""Time per UCCSD energy (one slice) of a molecule, and the forward-difference gradient's
cost as a multiple of one energy, against PennyLane lightning running its
AllSinglesDoubles circuit on the same Hamiltonian and Hartree-Fock state; and
the prepared Hamiltonian's exact expectation against a SciPy sparse matrix
built once; and the peak memory of one exact expectation.

The Hamiltonians are PySCF STO-3G integrals mapped by OpenFermion's
Jordan-Wigner (N2 in an active space of 8 orbitals and 10 electrons). Every
side runs in its own process with OMP_NUM_THREADS and the BLAS thread counts
set, the sides alternating round by round. Our side is the C++ executable
bench/cpp/vqe_energy_bench (built by scripts/bench.sh); it times the driver's
former energy (the ansatz circuit built for the angles, then the machine's
per-term expectation) and the current one (rotations prepared once, only the
angles set, then the prepared Hamiltonian), alternating within each round.
PennyLane's timed region is one call of its QNode (lightning.qubit, adjoint
differentiation configured, parameters as plain NumPy arrays).

The prepared gradient at several thread counts (--what gradient-threads)
times the energy at the point and the shifted energies, in fresh processes
whose thread counts alternate round by round.

    .venv/bin/python bench/cases/vqe_energy.py [--molecules LiH H2O BeH2 N2 N2-18] [--threads 1 4]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))

from bench.active_space import active_space_integrals  # noqa: E402
from bench.case import Case  # noqa: E402
from bench.hamiltonian_text import read_terms, write_terms  # noqa: E402
from bench.processes import thread_env as env  # noqa: E402

EXE = os.path.join(ROOT, "build", "skbuild", "bench", "vqe_energy_bench")

# (geometry in Angstrom, frozen core orbitals, active orbitals or None)
MOLECULES = {
    "LiH": ("Li 0 0 0; H 0 0 1.595", 0, None),
    "H2O": ("O 0 0 0.1173; H 0 0.7572 -0.4692; H 0 -0.7572 -0.4692", 0, None),
    "BeH2": ("Be 0 0 0; H 0 0 1.326; H 0 0 -1.326", 0, None),
    "N2": ("N 0 0 0; N 0 0 1.098", 2, 8),
    "N2-18": ("N 0 0 0; N 0 0 1.098", 1, 9),
}


def qubit_hamiltonian(molecule):
    """(qubits, electrons, OpenFermion QubitOperator, HF energy)."""
    from pyscf import gto, scf

    from adapt_reference import jordan_wigner_operator

    atom, frozen, active = MOLECULES[molecule]
    mol = gto.M(atom=atom, basis="sto-3g", verbose=0)
    mf = scf.RHF(mol).run()
    norb = mf.mo_coeff.shape[1] if active is None else active
    qubit_op = jordan_wigner_operator(*active_space_integrals(mol, mf, frozen, norb))
    return 2 * norb, mol.nelectron - 2 * frozen, qubit_op, mf.e_tot


def hamiltonian_file(molecule):
    path = os.path.join(tempfile.gettempdir(), "zarnex_vqe_energy_%s.txt" % molecule)
    if not os.path.exists(path):
        n, nelec, qubit_op, _ = qubit_hamiltonian(molecule)
        write_terms(path, n, [(coef.real, term) for term, coef in qubit_op.terms.items()])
        with open(path + ".nelec", "w") as f:
            f.write("%d\n" % nelec)
    with open(path + ".nelec") as f:
        return path, int(f.read())


def ours(molecule, threads, rounds, evals):
    path, nelec = hamiltonian_file(molecule)
    out = subprocess.run([EXE, "energy", path, str(nelec), str(rounds), str(evals)], check=True, capture_output=True,
                         text=True, env=env(threads)).stdout
    before, after, energies = [], [], None
    for line in out.splitlines():
        parts = line.split()
        if parts[0] == "round":
            before.append(float(parts[3]))
            after.append(float(parts[5]))
        elif parts[0] == "energy":
            energies = (float(parts[2]), float(parts[4]))
        elif parts[0] == "parameters":
            params = int(parts[1])
    return min(before), min(after), energies, params


def lightning(molecule, threads, evals):
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--worker", molecule, str(evals)], check=True,
                         capture_output=True, text=True, env=env(threads)).stdout.split()
    return float(out[1]), float(out[3]), int(out[5])


def lightning_worker(molecule, evals):
    import pennylane as qml

    path, nelec = hamiltonian_file(molecule)
    n, _, qubit_op, _ = qubit_hamiltonian(molecule)
    hamiltonian = qml.qchem.import_operator(qubit_op, wires=list(range(n)))
    singles, doubles = qml.qchem.excitations(nelec, n)
    hf = qml.qchem.hf_state(nelec, n)
    dev = qml.device("lightning.qubit", wires=n)

    @qml.qnode(dev, diff_method="adjoint")
    def energy(params):
        qml.AllSinglesDoubles(params, wires=range(n), hf_state=hf, singles=singles, doubles=doubles)
        return qml.expval(hamiltonian)

    params = np.random.default_rng(3).uniform(-0.1, 0.1, len(singles) + len(doubles))
    energy(params)
    best = float("inf")
    for _ in range(evals):
        t0 = time.perf_counter()
        value = energy(params)
        best = min(best, time.perf_counter() - t0)
    print("seconds %.9g value %.15g parameters %d" % (best, float(value), len(params)))


def table(molecules, threads_list, rounds, evals):
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    print("| molecule | qubits | threads | ours before ms | ours after ms | lightning ms | after / lightning |")
    print("|---|---|---|---|---|---|---|")
    for molecule in molecules:
        path, _ = hamiltonian_file(molecule)
        with open(path) as f:
            n = int(f.readline())
        for threads in threads_list:
            best = {"before": float("inf"), "after": float("inf"), "lightning": float("inf")}
            for r in range(rounds):
                sides = ("ours", "lightning") if r % 2 == 0 else ("lightning", "ours")
                for side in sides:
                    if side == "ours":
                        b, a, energies, params = ours(molecule, threads, 1, evals)
                        best["before"], best["after"] = min(best["before"], b), min(best["after"], a)
                    else:
                        best["lightning"] = min(best["lightning"], lightning(molecule, threads, evals)[0])
            print("| %s | %d | %d | %.2f | %.2f | %.2f | %.2f |" % (
                molecule, n, threads, 1e3 * best["before"], 1e3 * best["after"], 1e3 * best["lightning"],
                best["after"] / best["lightning"]), flush=True)
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


def state_file(molecule):
    """A fixed random state (qubit k = bit k), the same for every side."""
    path, _ = hamiltonian_file(molecule)
    with open(path) as f:
        n = int(f.readline())
    state = path + ".state"
    if not os.path.exists(state):
        rng = np.random.default_rng(2024)
        psi = rng.normal(size=2 ** n) + 1j * rng.normal(size=2 ** n)
        psi /= np.linalg.norm(psi)
        np.savetxt(state + ".part", np.column_stack([psi.real, psi.imag]), fmt="%.17g")
        os.replace(state + ".part", state)
    return path, state


def file_operator(path):
    """(qubits, OpenFermion QubitOperator) of the Hamiltonian file our side reads: a
    Hamiltonian computed afresh may have other orbital signs, so another matrix."""
    import openfermion

    n, terms = read_terms(path)
    operator = openfermion.QubitOperator()
    for coef, term in terms:
        operator += openfermion.QubitOperator(term, coef)
    return n, operator


def expectation_worker(molecule, repeat):
    """SciPy: the sparse matrix built once (outside the timed region), then
    <psi|H psi> per evaluation."""
    import openfermion

    path, state = state_file(molecule)
    n, qubit_op = file_operator(path)
    a = np.loadtxt(state)
    psi = a[:, 0] + 1j * a[:, 1]
    # OpenFermion's sparse operators put qubit 0 on the most significant bit.
    reverse = np.array([int(format(i, "0%db" % n)[::-1], 2) for i in range(2 ** n)])
    psi = np.ascontiguousarray(psi[reverse])
    matrix = openfermion.get_sparse_operator(qubit_op, n_qubits=n).tocsr()
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        value = np.vdot(psi, matrix @ psi).real
        best = min(best, time.perf_counter() - t0)
    print("seconds %.9g value %.15g" % (best, value))


def expectation_table(molecules, threads_list, rounds, repeat):
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    print("| molecule | threads | ours ms | scipy sparse ms | ours / scipy | values agree |")
    print("|---|---|---|---|---|---|")
    for molecule in molecules:
        path, state = state_file(molecule)
        for threads in threads_list:
            best = {"ours": float("inf"), "scipy": float("inf")}
            values = {}
            for r in range(rounds):
                for side in (("ours", "scipy") if r % 2 == 0 else ("scipy", "ours")):
                    if side == "ours":
                        args = [EXE, "expectation", path, state, str(repeat)]
                    else:
                        args = [sys.executable, os.path.abspath(__file__), "--expectation-worker", molecule,
                                str(repeat)]
                    out = subprocess.run(args, check=True, capture_output=True, text=True,
                                         env=env(threads)).stdout.split()
                    best[side] = min(best[side], float(out[1]))
                    values[side] = float(out[3])
            print("| %s | %d | %.3f | %.3f | %.2f | %s |" % (
                molecule, threads, 1e3 * best["ours"], 1e3 * best["scipy"], best["ours"] / best["scipy"],
                abs(values["ours"] - values["scipy"]) < 1e-10), flush=True)
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


def gradient_table(molecules, threads):
    print("| molecule | parameters | gradient / energy before | gradient / energy after | max gradient difference |")
    print("|---|---|---|---|---|")
    for molecule in molecules:
        path, nelec = hamiltonian_file(molecule)
        out = subprocess.run([EXE, "gradient", path, str(nelec)], check=True, capture_output=True, text=True,
                             env=env(threads)).stdout.split()
        fields = dict(zip(out[0::2], out[1::2]))
        print("| %s | %s | %.1f | %.1f | %s |" % (molecule, fields["parameters"], float(fields["ratio_before"]),
                                                  float(fields["ratio_after"]), fields["max_gradient_difference"]),
              flush=True)


def gradient_threads_table(molecules, threads_list, rounds, repeat):
    """The prepared form's gradient at each thread count, the counts alternating
    round by round; a cell is the median round (each round the median of repeat)."""
    print("| molecule | qubits | parameters | " + " | ".join("gradient s, %d threads" % t for t in threads_list) +
          " | %d / %d threads | same gradient |" % (threads_list[-1], threads_list[0]))
    print("|---" * (5 + len(threads_list)) + "|")
    for molecule in molecules:
        path, nelec = hamiltonian_file(molecule)
        times = {t: [] for t in threads_list}
        largest = {}
        for r in range(rounds):
            order = threads_list if r % 2 == 0 else threads_list[::-1]
            for t in order:
                out = subprocess.run([EXE, "prepared-gradient", path, str(nelec), str(repeat)], check=True,
                                     capture_output=True, text=True, env=env(t)).stdout.split()
                fields = dict(zip(out[0::2], out[1::2]))
                times[t].append(float(fields["gradient_seconds"]))
                largest[t] = float(fields["largest"])
        med = {t: sorted(v)[len(v) // 2] for t, v in times.items()}
        same = all(abs(largest[t] - largest[threads_list[0]]) < 1e-9 for t in threads_list)
        with open(path) as f:
            qubits = int(f.readline())
        print("| %s | %d | %s | %s | %.2f | %s |" % (
            molecule, qubits,
            fields["parameters"], " | ".join("%.3f" % med[t] for t in threads_list),
            med[threads_list[-1]] / med[threads_list[0]], same), flush=True)
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


def memory_table(qubits):
    for n in qubits:
        out = subprocess.run([EXE, "memory", str(n)], check=True, capture_output=True, text=True,
                             env=env(1)).stdout
        print(out.strip(), flush=True)


def _ours_case(molecule):
    def setup():
        hamiltonian_file(molecule)
        return lambda: ours(molecule, 1, 1, 5)[1]
    return setup


def _lightning_case(molecule):
    def setup():
        hamiltonian_file(molecule)
        return lambda: lightning(molecule, 1, 5)[0]
    return setup


CASES = [Case("vqe_energy LiH 12 qubits, 1 thread", _ours_case("LiH"), _lightning_case("LiH"), "pennylane_lightning")]

if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--worker":
        lightning_worker(sys.argv[2], int(sys.argv[3]))
        sys.exit(0)
    if len(sys.argv) > 1 and sys.argv[1] == "--expectation-worker":
        expectation_worker(sys.argv[2], int(sys.argv[3]))
        sys.exit(0)
    parser = argparse.ArgumentParser()
    parser.add_argument("--molecules", nargs="+", default=["LiH", "H2O", "BeH2"])
    parser.add_argument("--threads", nargs="+", type=int, default=[1, 4])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--evals", type=int, default=5)
    parser.add_argument("--what", nargs="+", default=["energy", "gradient", "expectation", "memory"])
    parser.add_argument("--memory-qubits", nargs="+", type=int, default=[26])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    if "energy" in args.what:
        table(args.molecules, args.threads, args.rounds, args.evals)
    if "gradient" in args.what:
        gradient_table(args.molecules, 1)
    if "gradient-threads" in args.what:
        gradient_threads_table(args.molecules, args.threads, args.rounds, args.repeat)
    if "expectation" in args.what:
        expectation_table(args.molecules, args.threads, args.rounds, 20)
    if "memory" in args.what:
        memory_table(args.memory_qubits)
