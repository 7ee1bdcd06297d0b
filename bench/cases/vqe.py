"""A whole UCCSD VQE of LiH/STO-3G at 1.6 angstrom, from the geometry to the
converged energy: Jordan-Wigner mapping, all parameters starting at zero (the
Hartree-Fock state), Nelder-Mead with the same tolerances (xatol 1e-4, fatol
1e-7) and the same iteration and evaluation limits. Two spaces: the frozen 1s
core (five active orbitals, two electrons, ten qubits; the cases bench/run.py
times) and the full space (six orbitals, four electrons, twelve qubits).

pyzarnex runs a configuration file through directly_run_config (records and
report included); the peers are Qiskit Nature with qiskit-aer's exact estimator
(statevector method, no shots) and PennyLane's quantum chemistry on its fastest
exact device (lightning.qubit when installed, no differentiation) with SciPy's
Nelder-Mead. Each library's own UCCSD is used: pyzarnex's spin-restricted one
has 14 parameters (26 in the full space), the peers' 24 (92).

Run this file directly for the full table (wall time, evaluations, time per
evaluation, energy), every side with the same thread count:
    .venv/bin/python bench/cases/vqe.py [--threads 1] [--space frozen full]
        [--sides pyzarnex qiskit_nature pennylane] [--maxfev N]
"""
import argparse
import json
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(HERE)))

from bench.case import Case  # noqa: E402

ATOMS = [("Li", (0.0, 0.0, 0.0)), ("H", (0.0, 0.0, 1.6))]
XATOL = 1e-4
FATOL = 1e-7
MAXFEV = 20000
# (frozen core orbitals, active electrons, active spatial orbitals) per space.
SPACES = {"frozen": (1, 2, 5), "full": (0, 4, 6)}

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
nfrozen = %d
init_para_type = Zero
optimizer = Nelder-Mead
iters = %d
fcalls = %d
xatol = %g
fatol = %g
backend = cpu
omp_num_threads = %d
console_level = 4
datadir = %s
"""


def _threads():
    return int(os.environ.get("OMP_NUM_THREADS", os.cpu_count()))


# Each set-up returns the callable that is timed; it returns a dict with the
# evaluation count and the energy (a float would count as self-timed seconds).

def _ours(space="frozen", maxfev=MAXFEV):
    import pyzarnex
    pyzarnex.set_current_execute_path(os.path.join(os.path.dirname(pyzarnex.__file__), "pyzarnex_data") + "/")
    folder = tempfile.mkdtemp(prefix="bench_vqe_")
    path = os.path.join(folder, "lih.cfg")
    with open(path, "w") as config:
        config.write(CONFIG % (SPACES[space][0], maxfev, maxfev, XATOL, FATOL, _threads(), folder))

    def run():
        pyzarnex.directly_run_config(path)
        with open(os.path.join(folder, "result_1.dat")) as result:
            record = json.load(result)
        return {"evals": record["fcalls"][0], "energy": record["energy"][0]}
    return run


def _qiskit(space="frozen", maxfev=MAXFEV):
    from qiskit.transpiler.preset_passmanagers import generate_preset_pass_manager
    from qiskit_aer import AerSimulator
    from qiskit_aer.primitives import EstimatorV2
    from qiskit_algorithms import VQE
    from qiskit_algorithms.optimizers import NELDER_MEAD
    from qiskit_nature.second_q.circuit.library import UCCSD, HartreeFock
    from qiskit_nature.second_q.drivers import PySCFDriver
    from qiskit_nature.second_q.mappers import JordanWignerMapper
    from qiskit_nature.second_q.transformers import ActiveSpaceTransformer

    _, electrons, orbitals = SPACES[space]

    def run():
        atom = "; ".join("%s %g %g %g" % (s, *p) for s, p in ATOMS)
        problem = PySCFDriver(atom=atom, basis="sto3g").run()
        if space != "full":
            problem = ActiveSpaceTransformer(num_electrons=electrons, num_spatial_orbitals=orbitals).transform(problem)
        mapper = JordanWignerMapper()
        hamiltonian = mapper.map(problem.hamiltonian.second_q_op())
        initial = HartreeFock(problem.num_spatial_orbitals, problem.num_particles, mapper)
        ansatz = UCCSD(problem.num_spatial_orbitals, problem.num_particles, mapper, initial_state=initial)
        optimizer = NELDER_MEAD(maxiter=maxfev, maxfev=maxfev, xatol=XATOL, tol=FATOL)
        # Exact expectation values (statevector, no shots), like the other two.
        estimator = EstimatorV2(options={"default_precision": 0.0, "backend_options": {"method": "statevector"}})
        # The ansatz is lowered to the simulator's gates once, before the optimisation.
        lowering = generate_preset_pass_manager(optimization_level=1, backend=AerSimulator(method="statevector"))
        vqe = VQE(estimator, ansatz, optimizer, initial_point=[0.0] * ansatz.num_parameters, transpiler=lowering)
        result = vqe.compute_minimum_eigenvalue(hamiltonian)
        # The second-quantised operator leaves out the nuclear and frozen-core constants.
        constants = sum(problem.hamiltonian.constants.values())
        return {"evals": result.cost_function_evals, "energy": float(result.eigenvalue.real) + constants}
    return run


def _pennylane(space="frozen", maxfev=MAXFEV):
    import pennylane as qml
    from pennylane import numpy as pnp
    from scipy.optimize import minimize

    _, electrons, orbitals = SPACES[space]
    try:
        device_name = "lightning.qubit"
        qml.device(device_name, wires=1)
    except Exception:
        device_name = "default.qubit"

    def run():
        symbols = [s for s, _ in ATOMS]
        coords = pnp.array([c for _, p in ATOMS for c in p], requires_grad=False) / 0.52917721092
        h, qubits = qml.qchem.molecular_hamiltonian(symbols, coords, basis="sto-3g", method="pyscf",
                                                    active_electrons=electrons, active_orbitals=orbitals,
                                                    mapping="jordan_wigner")
        hf = qml.qchem.hf_state(electrons, qubits)
        singles, doubles = qml.qchem.excitations(electrons, qubits)
        s_wires, d_wires = qml.qchem.excitations_to_wires(singles, doubles)
        device = qml.device(device_name, wires=qubits)

        @qml.qnode(device, diff_method=None)
        def energy(params):
            qml.UCCSD(params, wires=range(qubits), s_wires=s_wires, d_wires=d_wires, init_state=hf)
            return qml.expval(h)

        count = len(singles) + len(doubles)
        result = minimize(lambda x: float(energy(pnp.array(x, requires_grad=False))), [0.0] * count,
                          method="Nelder-Mead",
                          options={"xatol": XATOL, "fatol": FATOL, "maxfev": maxfev, "maxiter": maxfev})
        assert result.success or result.nfev >= maxfev
        return {"evals": int(result.nfev), "energy": float(result.fun)}
    return run


SIDES = {"pyzarnex": _ours, "qiskit_nature": _qiskit, "pennylane": _pennylane}

CASES = [
    Case("vqe_lih_uccsd_vs_qiskit_nature", lambda: _ours(), lambda: _qiskit(), "qiskit_nature"),
    Case("vqe_lih_uccsd_vs_pennylane", lambda: _ours(), lambda: _pennylane(), "pennylane"),
]


def measure(side, space, maxfev):
    """Wall time of one whole run (set-up of the problem included), its evaluation count and energy."""
    run = SIDES[side](space, maxfev)
    start = time.perf_counter()
    stats = run()
    stats["seconds"] = time.perf_counter() - start
    return stats


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, default=1, help="OpenMP/BLAS threads of every side")
    parser.add_argument("--space", nargs="*", default=["frozen"], choices=sorted(SPACES))
    parser.add_argument("--sides", nargs="*", default=list(SIDES), choices=list(SIDES))
    parser.add_argument("--maxfev", type=int, default=MAXFEV)
    args = parser.parse_args()
    if os.environ.get("OMP_NUM_THREADS") != str(args.threads):
        # Thread counts only take effect at start-up: run again with them set.
        env = dict(os.environ, OMP_NUM_THREADS=str(args.threads), OPENBLAS_NUM_THREADS=str(args.threads),
                   MKL_NUM_THREADS=str(args.threads))
        os.execve(sys.executable, [sys.executable] + sys.argv, env)
    print("| space | side | wall (s) | evaluations | ms / evaluation | energy (Ha) |")
    print("|---|---|---|---|---|---|")
    for space in args.space:
        for side in args.sides:
            s = measure(side, space, args.maxfev)
            print("| %s | %s | %.1f | %d | %.2f | %.8f |" % (space, side, s["seconds"], s["evals"],
                                                             1e3 * s["seconds"] / s["evals"], s["energy"]),
                  flush=True)
