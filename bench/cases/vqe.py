"""A whole UCCSD VQE of a molecule in STO-3G, every side set up as its own users
run it, timed to a common accuracy: 1.6 mEh above PySCF's CASCI energy of the
same space. Jordan-Wigner mapping of the same PySCF active space on every side,
all parameters starting at zero (the Hartree-Fock state; each side's first
energy is checked against PySCF's RHF energy). Cases (--space): LiH at 1.6
angstrom with the frozen 1s core (10 qubits, "frozen") and in full (12 qubits,
"full"), BeH2 and H2O in full (14 qubits), N2 with the two 1s orbitals frozen
(16 qubits) and in full (20 qubits).

Sides, each with a gradient-based optimizer:
- pyzarnex: a configuration file run by directly_run_config with L-BFGS-B
  (the driver's forward-difference gradient, one extra energy per parameter);
- PennyLane: lightning.qubit with adjoint differentiation, SciPy's L-BFGS-B
  with that gradient; the circuit is AllSinglesDoubles (every single and
  double excitation of the Hartree-Fock state as the device's native
  excitation gates), as PennyLane's chemistry tutorials build UCCSD; the
  qml.UCCSD template (excitations as Pauli exponentials, decomposed in
  Python on every call, ~15x slower per gradient at 12 qubits) is the extra
  side "... (qml.UCCSD) ...";
- Qiskit Nature: qiskit-aer's estimator (statevector, no shots) for the
  energies, the reverse-mode gradient of qiskit-algorithms, and its L-BFGS-B.
Each library's own UCCSD is used: pyzarnex's spin-restricted one has fewer
parameters than the peers' (every spin-conserving single and double).

Every run is a fresh process whose OpenMP and BLAS thread counts are all the
given number. The timed region is the whole run, from the molecule (integrals,
Hamiltonian, ansatz) to the optimizer's end; the time to accuracy runs from the
same start to the first energy evaluation within 1.6 mEh of the reference
(pyzarnex: the time stamps of its per-evaluation log lines, which show the
optimizer's points, not the finite-difference ones). A side whose final energy
misses the target is marked so in the table. Sides alternate round by round; a
cell is the side's median round.

A side still running after --cap seconds is stopped and reported as "> cap"
(its time to accuracy still counts when its trace reached the target before).
With --stop-at-accuracy a run is stopped once its trace has reached the target
(the wall column then shows the stop, not the optimizer's end).

    .venv/bin/python bench/cases/vqe.py [--threads 1 8] [--space frozen full BeH2 H2O N2-16 N2-20]
        [--rounds 3] [--sides ...] [--quiet-load L] [--cap SECONDS] [--stop-at-accuracy]
"""
import argparse
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(HERE)))

from bench.case import Case  # noqa: E402
from bench.processes import OPENBLAS_OVERRIDES, run_json, thread_env, wait_for_quiet  # noqa: E402

LIH = [("Li", (0.0, 0.0, 0.0)), ("H", (0.0, 0.0, 1.6))]
BEH2 = [("Be", (0.0, 0.0, 0.0)), ("H", (0.0, 0.0, 1.326)), ("H", (0.0, 0.0, -1.326))]
H2O = [("O", (0.0, 0.0, 0.1173)), ("H", (0.0, 0.7572, -0.4692)), ("H", (0.0, -0.7572, -0.4692))]
N2 = [("N", (0.0, 0.0, 0.0)), ("N", (0.0, 0.0, 1.098))]
ACCURACY = 1.6e-3
ALL_THREADS = os.cpu_count() or 1
# (atoms, frozen core orbitals, active electrons, active spatial orbitals) per space;
# the active orbitals are all those above the frozen core.
SPACES = {"frozen": (LIH, 1, 2, 5), "full": (LIH, 0, 4, 6), "BeH2": (BEH2, 0, 6, 7), "H2O": (H2O, 0, 10, 7),
          "N2-16": (N2, 2, 10, 8), "N2-20": (N2, 0, 14, 10)}
# Where a side writes its progress, so that a stopped run still shows its trace.
TRACE = "trace.txt"

CONFIG = """task = energy
geoms = {
%s
}
basis = sto-3g
mapping = JW
ansatz = UCC
excited_level = SD
slices = 1
nfrozen = %d
init_para_type = Zero
optimizer = %s
iters = 5000
fcalls = 5000
xatol = 1e-6
fatol = 1e-9
backend = cpu
omp_num_threads = %d
print_iters = T
console_level = 4
logfile_name = %s
logfile_level = 2
datadir = %s/
"""


def _atom_text(space="frozen"):
    return "; ".join("%s %g %g %g" % (s, *p) for s, p in SPACES[space][0])


def reference_energies(space):
    """PySCF's (CASCI, RHF) energies of the space (the full space's CASCI is its FCI)."""
    from pyscf import gto, mcscf, scf
    mol = gto.M(atom=_atom_text(space), basis="sto-3g", unit="Angstrom")
    mf = scf.RHF(mol).run(verbose=0, conv_tol=1e-12)
    _, _, electrons, orbitals = SPACES[space]
    return mcscf.CASCI(mf, orbitals, electrons).run(verbose=0).e_tot, mf.e_tot


def reference_energy(space):
    return reference_energies(space)[0]


class Trace:
    """(seconds since start, energy) of every evaluation, also appended to folder's TRACE file."""

    def __init__(self, folder, start):
        self.points, self.start = [], start
        self.file = open(os.path.join(folder, TRACE), "a") if folder else None

    def add(self, energy):
        point = (time.perf_counter() - self.start, float(energy))
        self.points.append(point)
        if self.file:
            self.file.write("%.6f %.15g\n" % point)
            self.file.flush()


def _seconds_of_day(stamp):
    hours, minutes, seconds = stamp.split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def _log_trace(folder, start_of_day):
    """(seconds since the start, energy) of every optimizer evaluation in the log."""
    trace = []
    pattern = re.compile(r"^\[(\d\d:\d\d:\d\d\.\d+)\].*iter = \d+ fcall = +\d+ energy = +(\S+)")
    for name in glob.glob(os.path.join(folder, "zarnex*.log")):
        with open(name) as log:
            for line in log:
                match = pattern.match(line)
                if match:
                    seconds = (_seconds_of_day(match.group(1)) - start_of_day) % 86400.0
                    trace.append((seconds, float(match.group(2))))
    return sorted(trace)


def pyzarnex_side(optimizer, threads, space="frozen", folder=None):
    import pyzarnex
    pyzarnex.set_current_execute_path(os.path.join(os.path.dirname(pyzarnex.__file__), "pyzarnex_data") + "/")
    folder = folder or tempfile.mkdtemp(prefix="bench_vqe_")
    os.chdir(folder)  # the optimizer's checkpoint goes to the working directory
    path = os.path.join(folder, "molecule.cfg")
    geometry = "\n".join("%s %g %g %g" % (s, *p) for s, p in SPACES[space][0])
    with open(path, "w") as config:
        config.write(CONFIG % (geometry, SPACES[space][1], optimizer, threads, os.path.join(folder, "zarnex.log"),
                               folder))
    now = time.localtime()
    start_of_day = now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec + (time.time() % 1.0)
    with open(os.path.join(folder, "start.txt"), "w") as stamp:
        stamp.write("%.6f\n" % start_of_day)
    start = time.perf_counter()
    pyzarnex.directly_run_config(path)
    wall = time.perf_counter() - start
    with open(os.path.join(folder, "result_1.dat")) as result:
        record = json.load(result)
    loss_calls = record["fcalls"][0]
    with open(os.path.join(folder, "optimized_1.dat")) as optimized:
        count = len(json.load(optimized)["para"][0])
    gradient = optimizer != "COBYLA"
    return {"wall": wall, "trace": _log_trace(folder, start_of_day), "energy": record["energy"][0],
            "energy_evals": loss_calls * (count + 1 if gradient else 1),
            "gradient_evals": loss_calls if gradient else 0}


def pennylane_side(threads, space="frozen", folder=None, template="AllSinglesDoubles"):
    import numpy as np
    import pennylane as qml
    from pennylane import numpy as pnp
    from scipy.optimize import minimize

    atoms, _, electrons, orbitals = SPACES[space]
    counts = {"energy": 0, "gradient": 0}
    start = time.perf_counter()
    trace = Trace(folder, start)
    symbols = [s for s, _ in atoms]
    coords = pnp.array([c for _, p in atoms for c in p], requires_grad=False) / 0.52917721092
    h, qubits = qml.qchem.molecular_hamiltonian(symbols, coords, basis="sto-3g", method="pyscf",
                                                active_electrons=electrons, active_orbitals=orbitals,
                                                mapping="jordan_wigner")
    hf = qml.qchem.hf_state(electrons, qubits)
    singles, doubles = qml.qchem.excitations(electrons, qubits)
    s_wires, d_wires = qml.qchem.excitations_to_wires(singles, doubles)
    device = qml.device("lightning.qubit", wires=qubits)

    @qml.qnode(device, diff_method="adjoint")
    def energy(params):
        if template == "UCCSD":
            qml.UCCSD(params, wires=range(qubits), s_wires=s_wires, d_wires=d_wires, init_state=hf)
        else:
            qml.AllSinglesDoubles(params, wires=range(qubits), hf_state=hf, singles=singles, doubles=doubles)
        return qml.expval(h)

    gradient = qml.grad(energy)

    def fun(x):
        value = float(energy(pnp.array(x, requires_grad=False)))
        counts["energy"] += 1
        trace.add(value)
        return value

    def jac(x):
        counts["gradient"] += 1
        return np.array(gradient(pnp.array(x, requires_grad=True)))

    # SciPy's default tolerances stop N2 (16 qubits) 6 mEh above CASCI; these match
    # pyzarnex's fatol and let every case go on to its minimum.
    result = minimize(fun, np.zeros(len(singles) + len(doubles)), jac=jac, method="L-BFGS-B",
                      options={"ftol": 1e-12, "gtol": 1e-7, "maxiter": 5000})
    return {"wall": time.perf_counter() - start, "trace": trace.points, "energy": float(result.fun),
            "energy_evals": counts["energy"], "gradient_evals": counts["gradient"], "message": str(result.message)}


def qiskit_side(threads, space="frozen", gradient="reverse", folder=None):
    from qiskit.transpiler.preset_passmanagers import generate_preset_pass_manager
    from qiskit_aer import AerSimulator
    from qiskit_aer.primitives import EstimatorV2
    from qiskit_algorithms import VQE
    from qiskit_algorithms.gradients import ReverseEstimatorGradient
    from qiskit_algorithms.optimizers import L_BFGS_B
    from qiskit_nature.second_q.circuit.library import UCCSD, HartreeFock
    from qiskit_nature.second_q.drivers import PySCFDriver
    from qiskit_nature.second_q.mappers import JordanWignerMapper
    from qiskit_nature.second_q.transformers import ActiveSpaceTransformer

    _, frozen, electrons, orbitals = SPACES[space]
    start = time.perf_counter()
    trace = Trace(folder, start)
    problem = PySCFDriver(atom=_atom_text(space), basis="sto3g").run()
    if frozen:
        problem = ActiveSpaceTransformer(num_electrons=electrons, num_spatial_orbitals=orbitals).transform(problem)
    mapper = JordanWignerMapper()
    hamiltonian = mapper.map(problem.hamiltonian.second_q_op())
    # The second-quantised operator leaves out the nuclear and frozen-core constants.
    constants = sum(problem.hamiltonian.constants.values())
    initial = HartreeFock(problem.num_spatial_orbitals, problem.num_particles, mapper)
    ansatz = UCCSD(problem.num_spatial_orbitals, problem.num_particles, mapper, initial_state=initial)
    estimator = EstimatorV2(options={"default_precision": 0.0, "backend_options": {
        "method": "statevector", "max_parallel_threads": threads}})
    # The ansatz is lowered to the simulator's gates once, before the optimisation.
    lowering = generate_preset_pass_manager(optimization_level=1, backend=AerSimulator(method="statevector"))

    def callback(count, parameters, mean, metadata):
        trace.add(float(mean) + constants)

    vqe = VQE(estimator, ansatz, L_BFGS_B(), initial_point=[0.0] * ansatz.num_parameters, transpiler=lowering,
              callback=callback, gradient=ReverseEstimatorGradient() if gradient == "reverse" else None)
    result = vqe.compute_minimum_eigenvalue(hamiltonian)
    optimizer = result.optimizer_result
    return {"wall": time.perf_counter() - start, "trace": trace.points,
            "energy": float(result.eigenvalue.real) + constants,
            "energy_evals": result.cost_function_evals, "gradient_evals": int(optimizer.njev or 0)}


SIDES = {
    "pyzarnex L-BFGS-B": lambda threads, space, folder=None: pyzarnex_side("L_BFGS_B", threads, space, folder),
    "PennyLane lightning adjoint + L-BFGS-B": pennylane_side,
    "PennyLane lightning adjoint (qml.UCCSD) + L-BFGS-B":
        lambda threads, space, folder=None: pennylane_side(threads, space, folder, "UCCSD"),
    "Qiskit aer estimator + reverse gradient + L-BFGS-B": qiskit_side,
}


def run_in_process(script, side, threads, *extra):
    """One whole run of a side in a fresh process with its thread counts set."""
    return run_json([sys.executable, script, "--one", side, "--threads", str(threads)] + list(extra), threads,
                    drop=OPENBLAS_OVERRIDES)


def _stopped_trace(folder):
    """The trace a side left in its folder (a pyzarnex log or the peers' TRACE file)."""
    start = os.path.join(folder, "start.txt")
    if os.path.exists(start):
        with open(start) as stamp:
            return _log_trace(folder, float(stamp.read()))
    path = os.path.join(folder, TRACE)
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [tuple(float(x) for x in line.split()) for line in f if len(line.split()) == 2]


def run_side(side, threads, space, cap=None, stop_at=None):
    """One run of a side in a fresh process; stopped after cap seconds, or once its
    trace is at or below stop_at (when given). A stopped run's statistics have
    stopped set and its final energy is the lowest of its trace."""
    folder = tempfile.mkdtemp(prefix="bench_vqe_")
    args = [sys.executable, os.path.abspath(__file__), "--one", side, "--threads", str(threads), "--space", space,
            "--folder", folder]
    process = subprocess.Popen(args, env=thread_env(threads, drop=OPENBLAS_OVERRIDES), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    begin = time.perf_counter()
    stopped = None
    while process.poll() is None:
        time.sleep(0.2)
        elapsed = time.perf_counter() - begin
        if cap and elapsed > cap:
            stopped = "cap"
        elif stop_at is not None and any(e <= stop_at for _, e in _stopped_trace(folder)):
            stopped = "accuracy"
        if stopped:
            process.kill()
            break
    out, err = process.communicate()
    if not stopped:
        if process.returncode:
            raise subprocess.CalledProcessError(process.returncode, args, out, err)
        return json.loads(out.strip().splitlines()[-1])
    trace = _stopped_trace(folder)
    return {"wall": time.perf_counter() - begin, "trace": trace, "energy": min([e for _, e in trace] or [0.0]),
            "energy_evals": len(trace), "gradient_evals": -1, "stopped": stopped}


def summarise(stats, reference, hf=None):
    first = next((t for t, e in stats["trace"] if e - reference <= ACCURACY), None)
    error = stats["energy"] - reference
    start = stats["trace"][0][1] - hf if hf is not None and stats["trace"] else None
    return {"wall": stats["wall"], "to_accuracy": first, "energy_evals": stats["energy_evals"],
            "gradient_evals": stats["gradient_evals"], "error": error, "reached": error <= ACCURACY,
            "stopped": stats.get("stopped"), "start_error": start}


def median_row(rows):
    rows = sorted(rows, key=lambda r: r["to_accuracy"] if r["to_accuracy"] is not None else float("inf"))
    return rows[len(rows) // 2]


def print_row(label, threads, side, r, cap=None):
    if r["to_accuracy"] is not None:
        reached = "%.2f" % r["to_accuracy"]
    else:
        reached = "> %g (cap)" % cap if r["stopped"] == "cap" else "not reached"
    wall = "%.2f" % r["wall"] + {"cap": " (stopped at cap)", "accuracy": " (stopped at target)"}.get(r["stopped"], "")
    missed = "" if r["reached"] or r["stopped"] else " (misses the target)"
    start = "%.1e" % r["start_error"] if r["start_error"] is not None else "-"
    evals = "%d / %s" % (r["energy_evals"], r["gradient_evals"] if r["gradient_evals"] >= 0 else "-")
    print("| %s | %d | %s | %s | %s | %s | %s | %.2e%s |" % (label, threads, side, reached, wall, evals, start,
                                                             r["error"], missed), flush=True)


def alternate_rounds(sides, rounds, quiet, measure):
    """measure(side) of every side, round by round, each after waiting for a quiet
    machine: ({side: [results]}, loads seen). A side whose process fails is
    reported on stderr and has no result that round."""
    results = {side: [] for side in sides}
    loads = []
    for _ in range(rounds):
        for side in sides:
            loads.append(wait_for_quiet(quiet))
            try:
                results[side].append(measure(side))
            except subprocess.CalledProcessError as error:
                print("%s failed: %s" % (side, error.stderr.strip().splitlines()[-1:]), file=sys.stderr)
    return results, loads


def table(sides, spaces, thread_counts, rounds, quiet, cap=None, stop=False):
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    print("| space | threads | side | to 1.6 mEh (s) | wall (s) | evaluations (energy / gradient) |"
          " first energy - PySCF RHF (Eh) | final error (Eh) |")
    print("|---|---|---|---|---|---|---|---|")
    for space in spaces:
        reference, hf = reference_energies(space)
        stop_at = reference + ACCURACY if stop else None
        for threads in thread_counts:
            results, loads = alternate_rounds(
                sides, rounds, quiet,
                lambda side: summarise(run_side(side, threads, space, cap, stop_at), reference, hf))
            for side in sides:
                if results[side]:
                    print_row(space, threads, side, median_row(results[side]), cap)
            print("(reference %.10f Eh; load average during these rounds: %.1f to %.1f)"
                  % (reference, min(loads), max(loads)), flush=True)


def _timed_to_accuracy(side):
    # For bench/run.py: seconds to the target; a run that misses it counts as infinitely slow.
    def run():
        threads = int(os.environ.get("OMP_NUM_THREADS", ALL_THREADS))
        r = summarise(run_side(side, threads, "frozen"), reference_energy("frozen"))
        return float(r["to_accuracy"]) if r["reached"] and r["to_accuracy"] is not None else float("inf")
    return lambda: run


CASES = [
    Case("vqe_lih_to_accuracy_vs_pennylane", _timed_to_accuracy("pyzarnex L-BFGS-B"),
         _timed_to_accuracy("PennyLane lightning adjoint + L-BFGS-B"), "pennylane"),
    Case("vqe_lih_to_accuracy_vs_qiskit_nature", _timed_to_accuracy("pyzarnex L-BFGS-B"),
         _timed_to_accuracy("Qiskit aer estimator + reverse gradient + L-BFGS-B"), "qiskit_nature"),
]


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--one", help="run one side in this process and print its statistics as JSON")
    parser.add_argument("--threads", type=int, nargs="*", default=[1, ALL_THREADS])
    parser.add_argument("--space", nargs="*", default=["frozen", "full"], choices=sorted(SPACES))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sides", nargs="*", default=[s for s in SIDES if "qml.UCCSD" not in s], choices=list(SIDES))
    parser.add_argument("--quiet-load", type=float, default=0.0,
                        help="wait before every run until the 1-minute load average is below this")
    parser.add_argument("--cap", type=float, help="stop a side's run after this many seconds")
    parser.add_argument("--stop-at-accuracy", action="store_true", help="stop a run once it reached the target")
    parser.add_argument("--folder", help="with --one: where the side writes its trace")
    args = parser.parse_args()
    if args.one:
        print(json.dumps(SIDES[args.one](args.threads[0], args.space[0], folder=args.folder)))
    else:
        table(args.sides, args.space, args.threads, args.rounds, args.quiet_load, args.cap, args.stop_at_accuracy)
