"""The driver class taken step by step from Python, with PySCF and dense NumPy
matrices as the references: Hamiltonian, expectation values, loss function,
optimizers and ansatzes; and the refusals that keep freed memory untouched."""
import json
import os
import subprocess
import sys
import textwrap
import time

import numpy as np
import openfermion as of
import pytest
from pyscf import fci, gto, scf
from pyscf.gto.basis import parse_gaussian

H2 = "H 0 0 0, H 0 0 0.74"


def pyscf_molecule(data_dir, geometry, basis_file="sto3g.g94", charge=0):
    """PySCF over our own basis file."""
    path = os.path.join(data_dir, "basis", basis_file)
    symbols = {piece.split()[0] for piece in geometry.split(",")}
    return gto.M(atom=geometry.replace(",", ";"), basis={s: parse_gaussian.load(path, s) for s in symbols},
                 charge=charge, verbose=0)


def pyscf_energies(mol):
    mf = scf.RHF(mol)
    mf.conv_tol = 1e-12
    mf.kernel()
    return mf.e_tot, fci.FCI(mf).kernel()[0]


def hamiltonian(zarnex, geometry, basis="sto-3g", active=None):
    mol = zarnex.Mole(geometry, basis, 0, 1, False, True, "", "rectangular")
    assert mol.HF(200, 1e-12)
    mol.setActiveSpace(active or [mol.getnmo(), mol.getElectronNum()])
    return mol.getHamiltonian()


PAULI = {"X": np.array([[0, 1], [1, 0]], dtype=complex), "Y": np.array([[0, -1j], [1j, 0]]),
         "Z": np.diag([1.0 + 0j, -1.0]), "I": np.eye(2, dtype=complex)}


def dense_pauli_sum(terms, n):
    """Dense matrix of [(dict qubit -> letter, coefficient)], qubit 0 the most significant."""
    matrix = np.zeros((2 ** n, 2 ** n), dtype=complex)
    for factors, coef in terms:
        product = np.ones((1, 1), dtype=complex)
        for q in range(n):
            product = np.kron(product, PAULI[factors.get(q, "I")])
        matrix += coef * product
    return matrix


def qubit_matrix(pauli, n):
    return dense_pauli_sum(pauli.to_hamiltonian(True), n)


@pytest.fixture(scope="module")
def h2(data_dir):
    import pyzarnex
    pyzarnex.set_current_execute_path(data_dir)
    pyzarnex.set_log_levels("", 4, 4)
    fermion = hamiltonian(pyzarnex, H2)
    pauli = pyzarnex.JordanWignerTransform(fermion)
    e_hf, e_fci = pyscf_energies(pyscf_molecule(data_dir, H2))
    return {"fermion": fermion, "pauli": pauli, "terms": pauli.to_hamiltonian(True), "hf": e_hf, "fci": e_fci}


@pytest.fixture
def prepared(zarnex, h2, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    z = zarnex.Zarnex()
    z.prepare_vqe(zarnex.QMachineType.CPU, zarnex.Jordan_Wigner, 2, len(h2["terms"]), 4)
    ansatz = zarnex.AnsatzFactory.makeAnsatz(zarnex.UCC, z.qvec, 2, {"excited_level": "SD"})
    return z, ansatz


# ---------------------------------------------------------------- molecule Hamiltonians

@pytest.mark.parametrize("geometry,basis,basis_file,charge", [
    (H2, "sto-3g", "sto3g.g94", 0),
    ("H 0 0 0, H 0 0 0.9, H 0 0 1.8", "sto-3g", "sto3g.g94", 1),
    ("H 0 0 0, H 0 0 0.74", "6-31G", "631g.g94", 0),
])
def test_molecular_hamiltonian_spectrum_against_pyscf(zarnex, data_dir, geometry, basis, basis_file, charge):
    zarnex.set_log_levels("", 4, 4)
    mol = pyscf_molecule(data_dir, geometry, basis_file, charge)
    mf = scf.RHF(mol)
    mf.conv_tol = 1e-12
    mf.kernel()
    ours = zarnex.Mole(geometry, basis, charge, 1, False, True, "", "rectangular")
    assert ours.HF(200, 1e-12)
    ours.setActiveSpace([ours.getnmo(), ours.getElectronNum()])
    fermion = ours.getHamiltonian()
    n = 2 * mol.nao_nr()
    # OpenFermion's molecular Hamiltonian from PySCF's integrals, interleaved spin orbitals.
    h1 = mf.mo_coeff.T @ mf.get_hcore() @ mf.mo_coeff
    eri = mol.ao2mo(mf.mo_coeff, aosym=1).reshape([mol.nao_nr()] * 4)
    one, two = of.chem.molecular_data.spinorb_from_spatial(h1, eri.transpose(0, 2, 3, 1))
    reference = of.get_fermion_operator(of.InteractionOperator(mol.energy_nuc(), one, 0.5 * two))
    ours_matrix = qubit_matrix(zarnex.JordanWignerTransform(fermion), n)
    ref_matrix = dense_pauli_sum([(dict(t), c) for t, c in of.jordan_wigner(reference).terms.items()], n)
    # Orbital phases may differ: the spectra (in the molecule's electron-number sector) are the invariant.
    sector = [i for i in range(2 ** n) if bin(i).count("1") == mol.nelectron]
    ours_levels = np.linalg.eigvalsh(ours_matrix[np.ix_(sector, sector)])
    assert np.allclose(ours_levels, np.linalg.eigvalsh(ref_matrix[np.ix_(sector, sector)]), atol=1e-8)
    assert ours_levels[0] == pytest.approx(fci.FCI(mf).kernel()[0], abs=1e-8)
    # Its text loads back to the same operator.
    text = "\n".join("%s : %r" % (key, coef.real) for (_, key), coef in fermion.data())
    loaded = zarnex.load_fermion_from_string(text)
    assert [(k, c) for (_, k), c in loaded.data()] == [(k, complex(c.real)) for (_, k), c in fermion.data()]


def test_hamiltonian_needs_an_active_space(zarnex):
    zarnex.set_log_levels("", 4, 4)
    mol = zarnex.Mole(H2, "sto-3g", 0, 1, False, True, "", "rectangular")
    mol.HF(100, 1e-10)
    with pytest.raises(RuntimeError, match="Please set active space"):
        mol.getHamiltonian()


# ---------------------------------------------------------------- step by step

def test_h2_vqe_step_by_step_reaches_fci(zarnex, h2, prepared):
    z, ansatz = prepared
    count = ansatz.get_para_num()
    assert count == 2
    assert z.getExpectationValue(0, 0, 0, z.qvec, h2["terms"], [0.0] * count, ansatz, True) == pytest.approx(
        h2["hf"], abs=1e-8)
    # The same value whatever the three leading integers, per term or in total.
    assert z.getExpectationValue(7, 8, 9, z.qvec, h2["terms"], [0.0] * count, ansatz, False) == pytest.approx(
        h2["hf"], abs=1e-8)

    optimizer = zarnex.OptimizerFactory.makeOptimizer("Nelder-Mead")
    optimizer.registerFunc(lambda p, g, i, n: z.getLossFuncValue(1, p, g, i, n, h2["pauli"], z.qvec, ansatz),
                           [0.0] * count)
    optimizer.setMaxIter(400)
    optimizer.setMaxFCalls(800)
    optimizer.setXatol(1e-6)
    optimizer.setFatol(1e-10)
    optimizer.exec()
    result = optimizer.getResult()
    assert result.fun_val == pytest.approx(h2["fci"], abs=1e-6)
    history = z.get_energy_history()
    assert len(history) == result.fcalls and min(history) == pytest.approx(result.fun_val, abs=1e-12)
    # The step-by-step road keeps its evaluations in optimized_result.dat of the working directory.
    with open("optimized_result.dat") as handle:
        record = json.load(handle)
    assert record["energy"][-1] == pytest.approx(history[-1], abs=1e-10)


def test_driver_optimizer_from_python(zarnex, h2, prepared):
    z, ansatz = prepared
    z.setOptimizerType("Powell")
    z.setOptimizerIterNum(200)
    z.setOptimizerFuncCallNum(2000)
    z.setOptimizerXatol(1e-6)
    z.setOptimizerFatol(1e-10)
    z.setOptimizerOption({})
    result = z.getOptimizedData(1, [0.0, 0.0], h2["pauli"], z.qvec, ansatz)
    assert isinstance(result, zarnex.QOptimizationResult)
    assert result.fun_val == pytest.approx(h2["fci"], abs=1e-6)
    assert len(z.get_energy_history()) == result.fcalls


def test_loss_gradient_reaches_python_and_a_gradient_optimizer(zarnex, h2, prepared):
    z, ansatz = prepared
    para = [0.1, -0.2]
    gradient = [0.0, 0.0]
    key, energy = z.getLossFuncValue(1, para, gradient, 1, 1, h2["pauli"], {}, z.qvec, ansatz)
    assert key == ""
    # Forward differences of the same energies, computed here.
    step = 1e-4

    def e(p):
        return z.getExpectationValue(0, 0, 0, z.qvec, h2["terms"], p, ansatz, True)

    expected = [(e([para[0] + step, para[1]]) - energy) / step, (e([para[0], para[1] + step]) - energy) / step]
    assert gradient == pytest.approx(expected, abs=1e-9)
    assert any(abs(g) > 1e-3 for g in gradient)

    optimizer = zarnex.OptimizerFactory.makeOptimizer(zarnex.GRADIENT)
    optimizer.registerFunc(lambda p, g, i, n: z.getLossFuncValue(1, p, g, i, n, h2["pauli"], z.qvec, ansatz),
                           [0.0, 0.0])
    optimizer.setMaxIter(100)
    optimizer.setMaxFCalls(100)
    optimizer.setXatol(1e-6)
    optimizer.setFatol(1e-10)
    optimizer.setOptionalPara({"learning_rate": "0.3"})
    optimizer.exec()
    result = optimizer.getResult()
    assert result.fun_val == pytest.approx(h2["fci"], abs=1e-6)
    assert result.iters < 100  # stopped by its tolerances: the steps followed the gradient


def test_ungrouped_loss_resets_the_grouping(zarnex, h2, prepared):
    z, ansatz = prepared
    z.setPauliGroup("NAIVE")
    # Grouping with no groups would measure nothing.
    with pytest.raises(RuntimeError, match="no measurement groups are given"):
        z.getLossFuncValue(1, [0.0, 0.0], [], 1, 1, h2["pauli"], {}, z.qvec, ansatz)
    key, energy = z.getLossFuncValue(1, [0.0, 0.0], [], 1, 1, h2["pauli"], z.qvec, ansatz)
    assert energy == pytest.approx(h2["hf"], abs=1e-8)
    # pauli_group is "none" again: the grouped form now evaluates the terms.
    assert z.getLossFuncValue(1, [0.0, 0.0], [], 1, 1, h2["pauli"], {}, z.qvec, ansatz)[1] == pytest.approx(
        h2["hf"], abs=1e-8)
    with pytest.raises(RuntimeError, match="invalid pauli_group"):
        z.setPauliGroup("greedy")


def test_grouped_expectation(zarnex, h2, prepared):
    z, ansatz = prepared
    groups = {"": [t for t in h2["terms"] if set(t[0].values()) <= {"Z"}]}
    try:
        value = z.getExpectationValue(0, 0, 0, z.qvec, groups, [0.0, 0.0], ansatz)
    except RuntimeError as error:
        if "not built yet" in str(error):
            pytest.skip(str(error))
        raise
    z_only = sum(c for m, c in groups[""] if not m) + sum(c * (-1) ** sum(q < 2 for q in m) for m, c in groups[""] if m)
    assert value == pytest.approx(z_only, abs=1e-10)


ANSATZ_CASES = [
    # kind, options, parameter count
    ("ucc", {"excited_level": "D"}, 1),
    ("ucc", {"excited_level": "SD", "restricted": "F"}, 2 * 1 * 1 + 1),
    ("hardwareefficient", {"layer_number": "2"}, 4 * 4 * 2),
    ("symmetrypreserved", {}, 6),  # binomial(4, 2)
    ("userdefine", {"fermion": "2+ 0 : 1\n3+ 1 : 1\n3+ 2+ 1 0 : 1"}, 3),
    ("userdefine", {"pauli": "X0 Y1 : 1"}, 1),
]
KINDS = {"ucc": "UCC", "hardwareefficient": "HardwareEfficient", "symmetrypreserved": "SymmetryPreserved",
         "userdefine": "UserDefine"}


@pytest.mark.parametrize("name,options,count", ANSATZ_CASES)
def test_make_ansatz_for_each_kind(zarnex, h2, prepared, name, options, count):
    z, _ = prepared
    by_name = zarnex.AnsatzFactory.makeAnsatz(name, z.qvec, 2, options)
    by_kind = zarnex.AnsatzFactory.makeAnsatz(getattr(zarnex.AnsatzType, KINDS[name]), z.qvec, 2, options)
    for ansatz in (by_name, by_kind):
        assert type(ansatz) is zarnex.AbstractAnsatz
        assert ansatz.get_para_num() == count
    # Any state is at or above the lowest eigenvalue of the qubit Hamiltonian (dense NumPy).
    lowest = np.linalg.eigvalsh(qubit_matrix(h2["pauli"], 4))[0]
    rng = np.random.default_rng(count)
    para = list(rng.uniform(-1, 1, size=count))
    energy = z.getExpectationValue(0, 0, 0, z.qvec, h2["terms"], para, by_name, True)
    assert energy >= lowest - 1e-9
    assert energy == pytest.approx(z.getExpectationValue(0, 0, 0, z.qvec, h2["terms"], para, by_kind, True),
                                   abs=1e-12)


def test_make_ansatz_refusals(zarnex, prepared):
    z, _ = prepared
    with pytest.raises(RuntimeError, match='"Unrecognized ansatz type"'):
        zarnex.AnsatzFactory.makeAnsatz("UCC", z.qvec, 2, {})
    with pytest.raises(TypeError):
        zarnex.AnsatzFactory.makeAnsatz("ucc", z.qvec, -2, {})


# ---------------------------------------------------------------- settings

def test_setters_and_their_checks(zarnex):
    z = zarnex.Zarnex()
    assert z.get_energy_history() == []
    z.setQuantumMachineType(zarnex.QMachineType.CPU_SINGLE_THREAD)
    z.setOstrelMachineUrl("https://example.invalid")
    z.setOstrelMachineApiKey("secret")
    z.set_shots(1)
    z.set_shots(65535)
    for shots in (0, 65536):
        with pytest.raises(RuntimeError, match="ERROR: shots number should be in the range 1 and 65535"):
            z.set_shots(shots)
    with pytest.raises(TypeError):
        z.setOptimizerIterNum(-1)
    with pytest.raises(RuntimeError, match="only wait, submit, query or none"):
        z.setRealChip("Wait", "72", True, True, True, False, 30)
    z.setRealChip("submit", "72", True, True, True, False, 30)
    with pytest.raises(RuntimeError, match="chip_mapping = false not supported yet"):
        z.setRealChip("wait", "72", True, False, True, False, 30)


def test_qvec_keeps_its_driver_alive(zarnex):
    import gc
    import weakref
    z = zarnex.Zarnex()
    z.initMachine()
    z.qvec = z.getQVec(3)
    alive = weakref.ref(z)
    qubits = z.qvec
    del z
    gc.collect()
    assert alive() is not None
    del qubits
    gc.collect()
    assert alive() is None


def test_chip_road_step_by_step(zarnex, h2, tmp_path, monkeypatch):
    """Submission and waiting against the stand-in chip service, whose NumPy
    simulation of the submitted programs gives the reference energy."""
    import test_cloud_chip as chip
    monkeypatch.chdir(tmp_path)
    service = chip.Service(tmp_path / "service", {"running_polls": 0})
    try:
        z = zarnex.Zarnex()
        z.setOstrelMachineApiKey(chip.KEY)
        z.setOstrelMachineUrl(service.url)
        z.setRealChip("wait", "72", True, True, True, False, 5)
        z.set_shots(1000)
        z.setQuantumMachineType(zarnex.QMachineType.Ostrel)
        z.initMachine()
        assert z.init_cloud_machine(chip.KEY, service.url) is True
        z.prepare_vqe(zarnex.QMachineType.Ostrel, zarnex.Jordan_Wigner, 2, len(h2["terms"]), 4)
        ansatz = zarnex.AnsatzFactory.makeAnsatz("ucc", z.qvec, 2, {"excited_level": "SD"})
        task = z.submit_chip_task(ansatz, h2["pauli"], [0.05, -0.1])
        energy = z.get_energy_by_wait(h2["pauli"], task)
        submitted = [r for r in service.requests() if r["path"] == chip.SUBMIT]
        assert task == "task-1" and len(submitted) == 1
        expected, e_hf, _ = chip.prepared_state_energy(submitted[0]["programs"][0])
        assert energy == pytest.approx(expected, abs=1e-9)
        assert abs(expected - e_hf) > 1e-4  # the parameters reached the programs
        # Connecting again sets the machine's qubits up anew: the ansatz's old ones are refused.
        z.init_cloud_machine(chip.KEY, service.url)
        with pytest.raises(RuntimeError, match="a qubit was freed or belongs to released machine resources"):
            z.submit_chip_task(ansatz, h2["pauli"], [0.05, -0.1])
    finally:
        service.stop()


def test_prepare_with_settings_map(zarnex, h2, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    z = zarnex.Zarnex()
    # Noise keys are read only for the noisy machine.
    z.prepare_vqe(zarnex.QMachineType.CPU, zarnex.Jordan_Wigner, 2, len(h2["terms"]), 4,
                  {"noise_model": "no such model"})
    ansatz = zarnex.AnsatzFactory.makeAnsatz("ucc", z.qvec, 2, {"excited_level": "SD"})
    assert z.getExpectationValue(0, 0, 0, z.qvec, h2["terms"], [0.0, 0.0], ansatz, True) == pytest.approx(
        h2["hf"], abs=1e-8)
    with pytest.raises(RuntimeError, match="must not be negative"):
        z.prepare_vqe(zarnex.QMachineType.CPU, zarnex.Jordan_Wigner, -2, 4, 4)


def test_noise_machine_needs_its_settings(zarnex, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    z = zarnex.Zarnex()
    with pytest.raises(RuntimeError, match="Noise-model related configs are needed"):
        z.prepare_vqe(zarnex.QMachineType.NOISE, zarnex.Jordan_Wigner, 2, 4, 4)
    config = {"noise_model": "DEPOLARIZING_KRAUS_OPERATOR", "gate_types": "RZ_GATE", "probability": "0.1",
              "shots": "100"}
    try:
        z.prepare_vqe(zarnex.QMachineType.NOISE, zarnex.Jordan_Wigner, 2, 4, 4, config)
    except RuntimeError as error:
        if "not built yet" in str(error) or "not available in this build" in str(error):
            pytest.skip(str(error))
        raise
    # Four qubits of the noisy machine: a UCC ansatz on them has its one double excitation.
    assert zarnex.AnsatzFactory.makeAnsatz("ucc", z.qvec, 2, {}).get_para_num() == 1


# ---------------------------------------------------------------- refusals

def test_calls_without_a_machine_are_refused(zarnex, h2, prepared):
    _, ansatz = prepared
    z = zarnex.Zarnex()
    message = "no quantum machine"
    calls = [
        lambda: z.getQVec(2),
        lambda: z.getExpectationValue(0, 0, 0, ansatz_qubits(zarnex), h2["terms"], [0.0, 0.0], ansatz, True),
        lambda: z.getLossFuncValue(1, [0.0, 0.0], [], 1, 1, h2["pauli"], ansatz_qubits(zarnex), ansatz),
        lambda: z.getOptimizedData(1, [0.0, 0.0], h2["pauli"], ansatz_qubits(zarnex), ansatz),
        lambda: z.submit_chip_task(ansatz, h2["pauli"], [0.0, 0.0]),
        lambda: z.get_energy_by_wait(h2["pauli"], "task"),
        lambda: z.init_cloud_machine("key", "https://example.invalid"),
    ]
    for call in calls:
        with pytest.raises(RuntimeError, match=message):
            call()


def prepare_gpu(zarnex, z):
    z.prepare_vqe(zarnex.QMachineType.GPU, zarnex.Jordan_Wigner, 2, 15, 4)


def init_gpu(zarnex, z):
    z.setQuantumMachineType(zarnex.QMachineType.GPU)
    z.initMachine()


NO_GPU = "ERROR: there is no GPU back end in this build (backend = gpu): use backend = cpu"


@pytest.mark.parametrize("call,message", [
    (prepare_gpu, NO_GPU),
    (init_gpu, NO_GPU),
    # More terms than there are Pauli strings on the qubits (4^n).
    (lambda zarnex, z: z.prepare_vqe(zarnex.QMachineType.CPU, zarnex.Jordan_Wigner, 2, 257, 4),
     "ERROR: prepare_vqe's term count 257 is more than the 256 distinct Pauli terms on 4 qubits (4^4)"),
    (lambda zarnex, z: z.prepare_vqe(zarnex.QMachineType.CPU, zarnex.Jordan_Wigner, 0, 2, 0),
     "ERROR: prepare_vqe's term count 2 is more than the 1 distinct Pauli terms on 0 qubits (4^0)"),
])
def test_prepare_refuses_what_it_cannot_make_quietly_and_before_it_allocates(zarnex, tmp_path, monkeypatch, capfd,
                                                                             call, message):
    monkeypatch.chdir(tmp_path)
    z = zarnex.Zarnex()
    with pytest.raises(RuntimeError) as raised:
        call(zarnex, z)
    assert str(raised.value) == message
    assert capfd.readouterr() == ("", "")
    assert not (tmp_path / "optimized_result.dat").exists()
    # As many terms as there are Pauli strings is a Hamiltonian the qubits can have.
    z.prepare_vqe(zarnex.QMachineType.CPU, zarnex.Jordan_Wigner, 2, 256, 4)
    # Four qubits: two electrons have one single and one double excitation.
    assert zarnex.AnsatzFactory.makeAnsatz("ucc", z.qvec, 2, {"excited_level": "SD"}).get_para_num() == 2


def test_a_huge_term_count_reserves_nothing(tmp_path):
    # 2^31 - 1 terms on 16 qubits is below 4^16, yet holding a value for each would
    # take 16 GB: under a 2 GB address-space limit the preparation and an energy must still run.
    script = textwrap.dedent("""
        import resource, sys
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        import pyzarnex as pz
        z = pz.Zarnex()
        z.prepare_vqe(pz.QMachineType.CPU, pz.Jordan_Wigner, 2, 2147483647, 16)
        ansatz = pz.AnsatzFactory.makeAnsatz(pz.UCC, z.qvec, 2, {"excited_level": "SD"})
        terms = [({0: "Z"}, 0.5), ({}, -1.0)]
        energy = z.getExpectationValue(0, 0, 0, z.qvec, terms, [0.0] * ansatz.get_para_num(), ansatz, True)
        print(repr(energy))
    """)
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    # Qubit 0 holds an electron of the Hartree-Fock state: <Z0> = -1.
    assert float(done.stdout.strip().splitlines()[-1]) == pytest.approx(-1.5, abs=1e-12)


@pytest.mark.parametrize("optimizer,budget", [
    ("Nelder-Mead", "30 (the larger of iters = 30 and fcalls = 20)"),
    ("Gradient-Descent", "30 (iters = 30)"),
])
def test_a_loss_past_the_drivers_budget_names_it_and_how_to_raise_it(zarnex, h2, prepared, optimizer, budget):
    z, ansatz = prepared
    z.setOptimizerType(optimizer)
    z.setOptimizerIterNum(30)
    z.setOptimizerFuncCallNum(20)
    with pytest.raises(RuntimeError) as raised:
        z.getLossFuncValue(1, [0.0, 0.0], [], 31, 31, h2["pauli"], z.qvec, ansatz)
    message = ("Generating bad iters or fcalls in optimization progress! Iteration 31 is past the budget of %s: "
               "raise iters or fcalls to the optimizer's own limits (setOptimizerIterNum and "
               "setOptimizerFuncCallNum from Python)" % budget)
    assert str(raised.value) == message
    # A Python optimizer allowed more iterations than the driver runs them all once the budget follows it.
    z.setOptimizerIterNum(60)
    python_optimizer = zarnex.OptimizerFactory.makeOptimizer(zarnex.NELDER_MEAD)
    python_optimizer.registerFunc(lambda p, g, i, n: z.getLossFuncValue(1, p, g, i, n, h2["pauli"], z.qvec, ansatz),
                                  [0.3, -0.2])
    python_optimizer.setMaxIter(60)
    python_optimizer.setMaxFCalls(1000)
    python_optimizer.setXatol(-1.0)
    python_optimizer.setFatol(-1.0)
    python_optimizer.exec()
    assert python_optimizer.getResult().iters == 60


def ansatz_qubits(zarnex):
    other = zarnex.Zarnex()
    other.initMachine()
    return other.getQVec(4)


def test_qubits_of_a_replaced_machine_are_refused(zarnex, h2, prepared):
    z, ansatz = prepared
    old = z.getQVec(2)
    z.initMachine()  # the machine that handed out `old`, and the ansatz's qubits, is gone
    fresh = z.getQVec(4)
    for call in (lambda: z.getExpectationValue(0, 0, 0, old, h2["terms"], [0.0, 0.0], ansatz, True),
                 lambda: z.getExpectationValue(0, 0, 0, fresh, h2["terms"], [0.0, 0.0], ansatz, True),
                 lambda: z.getLossFuncValue(1, [0.0, 0.0], [], 1, 1, h2["pauli"], old, ansatz)):
        with pytest.raises(RuntimeError, match="a qubit was freed or belongs to released machine resources"):
            call()
    # Qubits of a driver that is gone are refused by another driver.
    other = zarnex.Zarnex()
    other.initMachine()
    orphan = other.getQVec(4)
    orphan_ansatz = zarnex.AnsatzFactory.makeAnsatz("ucc", orphan, 2, {"excited_level": "SD"})
    del other
    with pytest.raises(RuntimeError, match="a qubit was freed or belongs to released machine resources"):
        z.getExpectationValue(0, 0, 0, orphan, h2["terms"], [0.0, 0.0], orphan_ansatz, True)
    # The state circuit of the replaced machine went with it: the new machine starts from |0000>.
    renewed = zarnex.AnsatzFactory.makeAnsatz("ucc", fresh, 2, {"excited_level": "SD"})
    vacuum = qubit_matrix(h2["pauli"], 4)[0, 0].real
    assert z.getExpectationValue(0, 0, 0, fresh, h2["terms"], [0.0, 0.0], renewed, True) == pytest.approx(
        vacuum, abs=1e-10)
    z.prepare_vqe(zarnex.QMachineType.CPU, zarnex.Jordan_Wigner, 2, len(h2["terms"]), 4)
    renewed = zarnex.AnsatzFactory.makeAnsatz("ucc", z.qvec, 2, {"excited_level": "SD"})
    assert z.getExpectationValue(0, 0, 0, z.qvec, h2["terms"], [0.0, 0.0], renewed, True) == pytest.approx(
        h2["hf"], abs=1e-8)


def test_none_arguments_are_refused(zarnex, h2, prepared):
    z, ansatz = prepared
    calls = [
        (lambda: z.getExpectationValue(0, 0, 0, z.qvec, h2["terms"], [0.0, 0.0], None, True), "no ansatz"),
        (lambda: z.getLossFuncValue(1, [0.0, 0.0], [], 1, 1, h2["pauli"], z.qvec, None), "no ansatz"),
        (lambda: z.getOptimizedData(1, [0.0, 0.0], h2["pauli"], z.qvec, None), "no ansatz"),
        (lambda: z.getLossFuncValue(1, [0.0, 0.0], [], 1, 1, None, z.qvec, ansatz), "the Hamiltonian is None"),
        (lambda: z.getExpectationValue(0, 0, 0, None, h2["terms"], [0.0, 0.0], ansatz, True),
         "the qubit vector is None"),
    ]
    for call, message in calls:
        with pytest.raises(RuntimeError, match=message):
            call()


@pytest.mark.parametrize("kind", [5, 6, 9])
def test_machine_kind_outside_the_known_ones_is_refused(zarnex, kind):
    z = zarnex.Zarnex()
    z.setQuantumMachineType(zarnex.QMachineType(kind))
    with pytest.raises(RuntimeError, match="no quantum machine of the type %d" % kind):
        z.initMachine()
    with pytest.raises(RuntimeError, match="no quantum machine"):
        z.getQVec(1)


def test_cloud_machine_settings_need_the_cloud_machine(zarnex):
    z = zarnex.Zarnex()
    z.initMachine()
    with pytest.raises(RuntimeError, match="not the cloud machine"):
        z.init_cloud_machine("key", "https://example.invalid")


@pytest.mark.parametrize("qubit", [4, 9])
def test_group_terms_outside_the_measured_qubits_are_refused_naming_them(prepared, qubit):
    z, ansatz = prepared
    groups = {"Z0 Z1": [({0: "Z", 1: "Z"}, 0.5), ({0: "Z", qubit: "Z"}, 0.25)]}
    with pytest.raises(ValueError) as error:
        z.getExpectationValue(0, 0, 0, z.qvec, groups, [0.0, 0.0], ansatz)
    assert str(error.value) == ('the measurement group "Z0 Z1" holds a term on qubit %d, but only 4 qubits are '
                                "measured: the groups and the qubit vector do not fit" % qubit)


def test_optimisations_one_after_another_on_one_driver(zarnex, h2, prepared):
    """Every optimisation counts its own evaluations: a second (and third) one on the same
    driver runs as the first did, with smaller budgets too."""
    z, ansatz = prepared
    z.setOptimizerXatol(1e-6)
    z.setOptimizerFatol(1e-10)
    z.setOptimizerOption({})
    runs = [("Nelder-Mead", 400, 800, [0.0, 0.0]), ("Powell", 50, 600, [0.1, -0.1]),
            ("Nelder-Mead", 100, 300, [0.05, 0.0])]
    for optimizer, iters, fcalls, start in runs:
        z.setOptimizerType(optimizer)
        z.setOptimizerIterNum(iters)
        z.setOptimizerFuncCallNum(fcalls)
        result = z.getOptimizedData(1, start, h2["pauli"], z.qvec, ansatz)
        assert result.fun_val == pytest.approx(h2["fci"], abs=1e-6), optimizer
        assert len(z.get_energy_history()) == result.fcalls
        with open("restore_1.dat") as handle:
            restore = json.load(handle)
        assert restore["fcalls"] == [result.fcalls]


def test_python_optimizers_one_after_another_on_one_driver(zarnex, h2, prepared):
    z, ansatz = prepared
    for budget in (400, 300):
        optimizer = zarnex.OptimizerFactory.makeOptimizer("Nelder-Mead")
        optimizer.registerFunc(lambda p, g, i, n: z.getLossFuncValue(1, p, g, i, n, h2["pauli"], z.qvec, ansatz),
                               [0.0, 0.0])
        optimizer.setMaxIter(budget)
        optimizer.setMaxFCalls(budget)
        optimizer.setXatol(1e-6)
        optimizer.setFatol(1e-10)
        optimizer.exec()
        assert optimizer.getResult().fun_val == pytest.approx(h2["fci"], abs=1e-6)


@pytest.mark.parametrize("road", ["driver", "python"])
def test_restore_record_time_is_the_elapsed_time_of_the_run(zarnex, h2, tmp_path, monkeypatch, road):
    """The time of restore_1.dat counts from the run's start, not from the machine's."""
    monkeypatch.chdir(tmp_path)
    start = time.monotonic()
    z = zarnex.Zarnex()
    z.prepare_vqe(zarnex.QMachineType.CPU, zarnex.Jordan_Wigner, 2, len(h2["terms"]), 4)
    ansatz = zarnex.AnsatzFactory.makeAnsatz(zarnex.UCC, z.qvec, 2, {"excited_level": "SD"})
    if road == "driver":
        z.setOptimizerType("Nelder-Mead")
        z.getOptimizedData(1, [0.0, 0.0], h2["pauli"], z.qvec, ansatz)
    else:
        optimizer = zarnex.OptimizerFactory.makeOptimizer("Nelder-Mead")
        optimizer.registerFunc(lambda p, g, i, n: z.getLossFuncValue(1, p, g, i, n, h2["pauli"], z.qvec, ansatz),
                               [0.0, 0.0])
        optimizer.exec()
    elapsed = time.monotonic() - start
    with open("restore_1.dat") as handle:
        seconds = json.load(handle)["time"][0]
    assert 0.0 <= seconds <= elapsed
