"""A whole UCCSD VQE of LiH/STO-3G at 1.6 angstrom, from the geometry to the
converged energy: Jordan-Wigner mapping, frozen 1s core (five active orbitals,
two electrons, ten qubits), all parameters starting at zero (the Hartree-Fock
state), Nelder-Mead with the same tolerances (xatol 1e-4, fatol 1e-7) and the
same evaluation limit. pyzarnex runs a configuration file through
directly_run_config (records and report included); the peers are Qiskit Nature
with the qiskit-aer estimator, and PennyLane's quantum chemistry with SciPy's
Nelder-Mead. Each library's own UCCSD is used (pyzarnex's spin-restricted one has
14 parameters, the peers' 24)."""
import os
import tempfile

from bench.case import Case

ATOMS = [("Li", (0.0, 0.0, 0.0)), ("H", (0.0, 0.0, 1.6))]
XATOL = 1e-4
FATOL = 1e-7
MAXFEV = 20000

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
optimizer = Nelder-Mead
iters = %d
fcalls = %d
xatol = %g
fatol = %g
backend = cpu
omp_num_threads = %d
console_level = 4
datadir = %s
""" % (MAXFEV, MAXFEV, XATOL, FATOL, int(os.environ.get("OMP_NUM_THREADS", os.cpu_count())), "%s")


def _ours():
    import pyzarnex
    pyzarnex.set_current_execute_path(os.path.join(os.path.dirname(pyzarnex.__file__), "pyzarnex_data") + "/")
    folder = tempfile.mkdtemp(prefix="bench_vqe_")
    path = os.path.join(folder, "lih.cfg")
    with open(path, "w") as config:
        config.write(CONFIG % folder)

    def run():
        pyzarnex.directly_run_config(path)
    return run


def _qiskit():
    from qiskit.transpiler.preset_passmanagers import generate_preset_pass_manager
    from qiskit_aer import AerSimulator
    from qiskit_aer.primitives import EstimatorV2
    from qiskit_algorithms import VQE
    from qiskit_algorithms.optimizers import NELDER_MEAD
    from qiskit_nature.second_q.circuit.library import UCCSD, HartreeFock
    from qiskit_nature.second_q.drivers import PySCFDriver
    from qiskit_nature.second_q.mappers import JordanWignerMapper
    from qiskit_nature.second_q.transformers import ActiveSpaceTransformer

    def run():
        atom = "; ".join("%s %g %g %g" % (s, *p) for s, p in ATOMS)
        problem = PySCFDriver(atom=atom, basis="sto3g").run()
        problem = ActiveSpaceTransformer(num_electrons=2, num_spatial_orbitals=5).transform(problem)
        mapper = JordanWignerMapper()
        hamiltonian = mapper.map(problem.hamiltonian.second_q_op())
        initial = HartreeFock(problem.num_spatial_orbitals, problem.num_particles, mapper)
        ansatz = UCCSD(problem.num_spatial_orbitals, problem.num_particles, mapper, initial_state=initial)
        optimizer = NELDER_MEAD(maxfev=MAXFEV, xatol=XATOL, tol=FATOL)
        # Exact expectation values (no shot noise), like the other two.
        estimator = EstimatorV2(options={"default_precision": 0.0})
        # The ansatz is lowered to the simulator's gates once, before the optimisation.
        lowering = generate_preset_pass_manager(optimization_level=1, backend=AerSimulator())
        vqe = VQE(estimator, ansatz, optimizer, initial_point=[0.0] * ansatz.num_parameters, transpiler=lowering)
        vqe.compute_minimum_eigenvalue(hamiltonian)
    return run


def _pennylane():
    import pennylane as qml
    from pennylane import numpy as pnp
    from scipy.optimize import minimize

    def run():
        symbols = [s for s, _ in ATOMS]
        coords = pnp.array([c for _, p in ATOMS for c in p], requires_grad=False) / 0.52917721092
        h, qubits = qml.qchem.molecular_hamiltonian(symbols, coords, basis="sto-3g", method="pyscf",
                                                    active_electrons=2, active_orbitals=5, mapping="jordan_wigner")
        hf = qml.qchem.hf_state(2, qubits)
        singles, doubles = qml.qchem.excitations(2, qubits)
        s_wires, d_wires = qml.qchem.excitations_to_wires(singles, doubles)
        device = qml.device("default.qubit", wires=qubits)

        @qml.qnode(device)
        def energy(params):
            qml.UCCSD(params, wires=range(qubits), s_wires=s_wires, d_wires=d_wires, init_state=hf)
            return qml.expval(h)

        count = len(singles) + len(doubles)
        result = minimize(lambda x: float(energy(pnp.array(x, requires_grad=False))), [0.0] * count,
                          method="Nelder-Mead", options={"xatol": XATOL, "fatol": FATOL, "maxfev": MAXFEV})
        assert result.success or result.nfev >= MAXFEV
    return run


CASES = [
    Case("vqe_lih_uccsd_vs_qiskit_nature", lambda: _ours(), lambda: _qiskit(), "qiskit_nature"),
    Case("vqe_lih_uccsd_vs_pennylane", lambda: _ours(), lambda: _pennylane(), "pennylane"),
]
