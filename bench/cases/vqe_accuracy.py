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
  qiskit-algorithms' L-BFGS-B (SciPy's, with its finite-difference gradient).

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
import glob
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(HERE)))

from bench.case import Case  # noqa: E402

ATOMS = [("Li", (0.0, 0.0, 0.0)), ("H", (0.0, 0.0, 1.6))]
ACCURACY = 1.6e-3
ALL_THREADS = os.cpu_count() or 1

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


def reference_energy():
    from pyscf import gto, mcscf, scf
    mol = gto.M(atom="; ".join("%s %g %g %g" % (s, *p) for s, p in ATOMS), basis="sto-3g", unit="Angstrom")
    mf = scf.RHF(mol).run(verbose=0, conv_tol=1e-12)
    return mcscf.CASCI(mf, 5, 2).run(verbose=0).e_tot


def _seconds_of_day(stamp):
    hours, minutes, seconds = stamp.split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def _pyzarnex(optimizer, threads):
    import pyzarnex
    pyzarnex.set_current_execute_path(os.path.join(os.path.dirname(pyzarnex.__file__), "pyzarnex_data") + "/")
    folder = tempfile.mkdtemp(prefix="bench_vqe_accuracy_")
    os.chdir(folder)  # the optimizer's checkpoint goes to the working directory
    path = os.path.join(folder, "lih.cfg")
    with open(path, "w") as config:
        config.write(CONFIG % (optimizer, threads, os.path.join(folder, "zarnex.log"), folder))
    now = time.localtime()
    start_of_day = now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec + (time.time() % 1.0)
    start = time.perf_counter()
    pyzarnex.directly_run_config(path)
    wall = time.perf_counter() - start
    with open(os.path.join(folder, "result_1.dat")) as result:
        record = json.load(result)
    trace = []
    pattern = re.compile(r"^\[(\d\d:\d\d:\d\d\.\d+)\].*iter = \d+ fcall = +\d+ energy = +(\S+)")
    for name in glob.glob(os.path.join(folder, "zarnex*.log")):
        with open(name) as log:
            for line in log:
                match = pattern.match(line)
                if match:
                    seconds = (_seconds_of_day(match.group(1)) - start_of_day) % 86400.0
                    trace.append((seconds, float(match.group(2))))
    loss_calls = record["fcalls"][0]
    count = len(json.load(open(os.path.join(folder, "optimized_1.dat")))["para"][0])
    gradient = optimizer != "COBYLA"
    return {"wall": wall, "trace": trace, "energy": record["energy"][0],
            "energy_evals": loss_calls * (count + 1 if gradient else 1),
            "gradient_evals": loss_calls if gradient else 0}


def _pennylane(threads):
    import numpy as np
    import pennylane as qml
    from pennylane import numpy as pnp
    from scipy.optimize import minimize

    trace = []
    counts = {"energy": 0, "gradient": 0}
    start = time.perf_counter()
    symbols = [s for s, _ in ATOMS]
    coords = pnp.array([c for _, p in ATOMS for c in p], requires_grad=False) / 0.52917721092
    h, qubits = qml.qchem.molecular_hamiltonian(symbols, coords, basis="sto-3g", method="pyscf",
                                                active_electrons=2, active_orbitals=5, mapping="jordan_wigner")
    hf = qml.qchem.hf_state(2, qubits)
    singles, doubles = qml.qchem.excitations(2, qubits)
    s_wires, d_wires = qml.qchem.excitations_to_wires(singles, doubles)
    device = qml.device("lightning.qubit", wires=qubits)

    @qml.qnode(device, diff_method="adjoint")
    def energy(params):
        qml.UCCSD(params, wires=range(qubits), s_wires=s_wires, d_wires=d_wires, init_state=hf)
        return qml.expval(h)

    gradient = qml.grad(energy)

    def fun(x):
        value = float(energy(pnp.array(x, requires_grad=False)))
        counts["energy"] += 1
        trace.append((time.perf_counter() - start, value))
        return value

    def jac(x):
        counts["gradient"] += 1
        return np.array(gradient(pnp.array(x, requires_grad=True)))

    result = minimize(fun, np.zeros(len(singles) + len(doubles)), jac=jac, method="L-BFGS-B")
    return {"wall": time.perf_counter() - start, "trace": trace, "energy": float(result.fun),
            "energy_evals": counts["energy"], "gradient_evals": counts["gradient"]}


def _qiskit(threads):
    from qiskit.transpiler.preset_passmanagers import generate_preset_pass_manager
    from qiskit_aer import AerSimulator
    from qiskit_aer.primitives import EstimatorV2
    from qiskit_algorithms import VQE
    from qiskit_algorithms.optimizers import L_BFGS_B
    from qiskit_nature.second_q.circuit.library import UCCSD, HartreeFock
    from qiskit_nature.second_q.drivers import PySCFDriver
    from qiskit_nature.second_q.mappers import JordanWignerMapper
    from qiskit_nature.second_q.transformers import ActiveSpaceTransformer

    trace = []
    start = time.perf_counter()
    atom = "; ".join("%s %g %g %g" % (s, *p) for s, p in ATOMS)
    problem = PySCFDriver(atom=atom, basis="sto3g").run()
    problem = ActiveSpaceTransformer(num_electrons=2, num_spatial_orbitals=5).transform(problem)
    mapper = JordanWignerMapper()
    hamiltonian = mapper.map(problem.hamiltonian.second_q_op())
    constants = sum(problem.hamiltonian.constants.values())
    initial = HartreeFock(problem.num_spatial_orbitals, problem.num_particles, mapper)
    ansatz = UCCSD(problem.num_spatial_orbitals, problem.num_particles, mapper, initial_state=initial)
    estimator = EstimatorV2(options={"default_precision": 0.0, "backend_options": {
        "method": "statevector", "max_parallel_threads": threads}})
    lowering = generate_preset_pass_manager(optimization_level=1, backend=AerSimulator(method="statevector"))

    def callback(count, parameters, mean, metadata):
        trace.append((time.perf_counter() - start, float(mean) + constants))

    vqe = VQE(estimator, ansatz, L_BFGS_B(), initial_point=[0.0] * ansatz.num_parameters, transpiler=lowering,
              callback=callback)
    result = vqe.compute_minimum_eigenvalue(hamiltonian)
    optimizer = result.optimizer_result
    return {"wall": time.perf_counter() - start, "trace": trace, "energy": float(result.eigenvalue.real) + constants,
            "energy_evals": result.cost_function_evals, "gradient_evals": int(optimizer.njev or 0)}


SIDES = {
    "pyzarnex L-BFGS-B": lambda threads: _pyzarnex("L_BFGS_B", threads),
    "pyzarnex COBYLA": lambda threads: _pyzarnex("COBYLA", threads),
    "pyzarnex SLSQP": lambda threads: _pyzarnex("SLSQP", threads),
    "PennyLane lightning adjoint + SciPy L-BFGS-B": _pennylane,
    "Qiskit Nature + aer + L-BFGS-B": _qiskit,
}
DEFAULT_SIDES = ["pyzarnex L-BFGS-B", "pyzarnex SLSQP", "pyzarnex COBYLA",
                 "PennyLane lightning adjoint + SciPy L-BFGS-B", "Qiskit Nature + aer + L-BFGS-B"]


def run_side(side, threads):
    """One whole run of a side in a fresh process with its thread counts set."""
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), OPENBLAS_NUM_THREADS=str(threads),
               MKL_NUM_THREADS=str(threads))
    output = subprocess.run([sys.executable, os.path.abspath(__file__), "--one", side, "--threads", str(threads)],
                            env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(output.strip().splitlines()[-1])


def summarise(stats, reference):
    first = next((t for t, e in stats["trace"] if e - reference <= ACCURACY), None)
    return {"wall": stats["wall"], "to_accuracy": first, "energy_evals": stats["energy_evals"],
            "gradient_evals": stats["gradient_evals"], "error": stats["energy"] - reference}


def _wait_for_quiet(limit, longest=1800):
    start = time.time()
    while limit and os.getloadavg()[0] >= limit and time.time() - start < longest:
        time.sleep(10)
    return os.getloadavg()[0]


def table(sides, thread_counts, rounds, quiet):
    reference = reference_energy()
    print("reference CASCI(5,2) energy: %.10f Eh; load average before: %.1f %.1f %.1f"
          % ((reference,) + os.getloadavg()))
    print("| threads | side | to 1.6 mEh (s) | wall (s) | energy evals | gradient evals | final error (Eh) |")
    print("|---|---|---|---|---|---|---|")
    for threads in thread_counts:
        results = {side: [] for side in sides}
        loads = []
        for _ in range(rounds):
            for side in sides:
                loads.append(_wait_for_quiet(quiet))
                try:
                    results[side].append(summarise(run_side(side, threads), reference))
                except subprocess.CalledProcessError as error:
                    print("%s failed: %s" % (side, error.stderr.strip().splitlines()[-1:]), file=sys.stderr)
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
