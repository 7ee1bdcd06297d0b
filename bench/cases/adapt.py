"""ADAPT-VQE of LiH (STO-3G, 1.6 angstrom, frozen 1s core: five orbitals, two
electrons, ten qubits) and of a stretched H4 chain (STO-3G, 1.5 angstrom
spacing, eight qubits), from the geometry to the converged energy: Jordan-Wigner
mapping, Hartree-Fock start, L-BFGS-B on every side with the same tolerances.

Sides: pyzarnex's ADAPT-VQE (pool of spin-orbital singles and doubles, mean
gradient threshold 1e-4, energy threshold 1e-7), pyzarnex's plain UCCSD VQE of
the same molecule, and Qiskit's AdaptVQE over Qiskit Nature's UCCSD operators
(qiskit-aer's exact statevector estimator, the same thresholds). The timed
region is one whole run: integrals, SCF, mapping, pool, every optimisation and
the records. The error is against PySCF's FCI (CASCI for the frozen core).

Run this file directly for the table (every side with the same thread count):
    .venv/bin/python bench/cases/adapt.py [--threads 1] [--molecules lih h4]
        [--sides pyzarnex_adapt pyzarnex_uccsd qiskit_adapt]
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
from bench.processes import restart_with_threads  # noqa: E402

# atoms, frozen core orbitals, (active electrons, active orbitals) or None.
MOLECULES = {
    "lih": ([("Li", 0.0), ("H", 1.6)], 1, (2, 5)),
    "h4": ([("H", 0.0), ("H", 1.5), ("H", 3.0), ("H", 4.5)], 0, None),
}
GRAD_THRE = 1e-4
ENERGY_THRE = 1e-7
XATOL = 1e-8
FATOL = 1e-10
MAXITER = 500

CONFIG = """task = energy
basis = sto-3g
mapping = JW
ansatz = UCC
excited_level = SD
slices = 1
nfrozen = %d
init_para_type = Zero
optimizer = L-BFGS-B
iters = %d
fcalls = 100000
xatol = %g
fatol = %g
backend = cpu
omp_num_threads = %d
console_level = 4
datadir = %s
"""


def _threads():
    return int(os.environ.get("OMP_NUM_THREADS", os.cpu_count()))


def _geoms(name):
    atoms = MOLECULES[name][0]
    return "geoms = {\n" + "\n".join("%s 0 0 %g" % atom for atom in atoms) + "\n}\n"


def exact_energy(name):
    from pyscf import fci, gto, mcscf, scf
    atoms, frozen, active = MOLECULES[name]
    mol = gto.M(atom="; ".join("%s 0 0 %g" % a for a in atoms), basis="sto-3g", verbose=0)
    mf = scf.RHF(mol).run(conv_tol=1e-12)
    if active is None:
        return fci.FCI(mf).kernel()[0]
    return mcscf.CASCI(mf, active[1], active[0]).run(verbose=0).e_tot


def _ours(name, adapt):
    import pyzarnex
    pyzarnex.set_current_execute_path(os.path.join(os.path.dirname(pyzarnex.__file__), "pyzarnex_data") + "/")
    folder = tempfile.mkdtemp(prefix="bench_adapt_")
    path = os.path.join(folder, name + ".cfg")
    with open(path, "w") as config:
        config.write(CONFIG % (MOLECULES[name][1], MAXITER, XATOL, FATOL, _threads(), folder) + _geoms(name))
        if adapt:
            config.write("vqe_method = adapt-vqe\nadapt_grad_thre = %g\nadapt_energy_thre = %g\n"
                         % (GRAD_THRE, ENERGY_THRE))

    def run():
        # The optimizer's checkpoint file goes to the working folder.
        here = os.getcwd()
        os.chdir(folder)
        try:
            pyzarnex.directly_run_config(path)
        finally:
            os.chdir(here)
        with open(os.path.join(folder, "result_1.dat")) as result:
            record = json.load(result)
        return {"energy": record["energy"][0], "parameters": len(record["best_para"][0].split(","))}
    return run


def _qiskit_adapt(name):
    from qiskit.transpiler.preset_passmanagers import generate_preset_pass_manager
    from qiskit_aer import AerSimulator
    from qiskit_aer.primitives import EstimatorV2
    from qiskit_algorithms import VQE, AdaptVQE
    from qiskit_algorithms.optimizers import L_BFGS_B
    from qiskit_nature.second_q.circuit.library import UCCSD, HartreeFock
    from qiskit_nature.second_q.drivers import PySCFDriver
    from qiskit_nature.second_q.mappers import JordanWignerMapper
    from qiskit_nature.second_q.transformers import ActiveSpaceTransformer

    atoms, _, active = MOLECULES[name]

    def run():
        problem = PySCFDriver(atom="; ".join("%s 0 0 %g" % a for a in atoms), basis="sto3g").run()
        if active is not None:
            problem = ActiveSpaceTransformer(num_electrons=active[0], num_spatial_orbitals=active[1]).transform(problem)
        mapper = JordanWignerMapper()
        hamiltonian = mapper.map(problem.hamiltonian.second_q_op())
        initial = HartreeFock(problem.num_spatial_orbitals, problem.num_particles, mapper)
        ansatz = UCCSD(problem.num_spatial_orbitals, problem.num_particles, mapper, initial_state=initial)
        estimator = EstimatorV2(options={"default_precision": 0.0, "backend_options": {"method": "statevector"}})
        lowering = generate_preset_pass_manager(optimization_level=1, backend=AerSimulator(method="statevector"))
        vqe = VQE(estimator, ansatz, L_BFGS_B(maxiter=MAXITER, ftol=FATOL), transpiler=lowering)
        adapt = AdaptVQE(vqe, gradient_threshold=GRAD_THRE, eigenvalue_threshold=ENERGY_THRE, max_iterations=100)
        result = adapt.compute_minimum_eigenvalue(hamiltonian)
        constants = sum(problem.hamiltonian.constants.values())
        return {"energy": float(result.eigenvalue.real) + constants, "parameters": len(result.optimal_point)}
    return run


SIDES = {
    "pyzarnex_adapt": lambda name: _ours(name, True),
    "pyzarnex_uccsd": lambda name: _ours(name, False),
    "qiskit_adapt": _qiskit_adapt,
}

CASES = [
    Case("adapt_h4_vs_qiskit_adapt", lambda: _ours("h4", True), lambda: _qiskit_adapt("h4"), "qiskit_nature"),
    Case("adapt_h4_vs_own_uccsd_vqe", lambda: _ours("h4", True), lambda: _ours("h4", False), "pyzarnex"),
]


def measure(side, name):
    run = SIDES[side](name)
    start = time.perf_counter()
    stats = run()
    stats["seconds"] = time.perf_counter() - start
    return stats


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, default=1, help="OpenMP/BLAS threads of every side")
    parser.add_argument("--molecules", nargs="*", default=list(MOLECULES), choices=list(MOLECULES))
    parser.add_argument("--sides", nargs="*", default=list(SIDES), choices=list(SIDES))
    args = parser.parse_args()
    restart_with_threads(args.threads)
    print("| molecule | side | wall (s) | parameters | energy (Ha) | error vs FCI (Ha) |")
    print("|---|---|---|---|---|---|")
    for name in args.molecules:
        exact = exact_energy(name)
        for side in args.sides:
            try:
                s = measure(side, name)
            except Exception as error:  # a peer that does not run is reported, not fatal
                print("| %s | %s | - | - | - | %s |" % (name, side, type(error).__name__), flush=True)
                continue
            print("| %s | %s | %.1f | %d | %.8f | %.2e |" % (name, side, s["seconds"], s["parameters"], s["energy"],
                                                            s["energy"] - exact), flush=True)
