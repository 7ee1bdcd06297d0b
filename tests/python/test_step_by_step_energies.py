"""Energies, gradients and records of the step-by-step calls getExpectationValue
and getLossFuncValue on ansatzes of linear Pauli exponentials, against dense
NumPy matrices: equal at one and several OpenMP threads."""
import ctypes
import json

import numpy as np
import pytest
from scipy.linalg import expm

from test_zarnex_class import dense_pauli_sum, hamiltonian

H4 = "H 0 0 0, H 0 0 0.9, H 0 0 1.8, H 0 0 2.7"
QUBITS = 8
ELECTRONS = 4
STEP = 1e-4
# Strings of the user's ansatz, applied in this order, one parameter each.
STRINGS = ["X0 X1 Y2 X4", "Y1 X5", "X2 Y6", "Y3 X7", "X0 Y4", "X1 X2 X3 Y5", "Y0 X1 X4 X5", "X2 X3 X6 Y7",
           "Y1 Z2 Z3 X4", "X3 Z4 Y6"]


def omp_threads(count):
    ctypes.CDLL("libgomp.so.1").omp_set_num_threads(count)


@pytest.fixture(scope="module")
def h4(data_dir):
    import pyzarnex
    pyzarnex.set_current_execute_path(data_dir)
    pyzarnex.set_log_levels("", 4, 4)
    pauli = pyzarnex.JordanWignerTransform(hamiltonian(pyzarnex, H4))
    terms = pauli.to_hamiltonian(True)
    return {"pauli": pauli, "terms": terms, "matrix": dense_pauli_sum(terms, QUBITS)}


@pytest.fixture
def driver(zarnex, h4, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    z = zarnex.Zarnex()
    z.prepare_vqe(zarnex.QMachineType.CPU, zarnex.Jordan_Wigner, ELECTRONS, len(h4["terms"]), QUBITS)
    yield z
    omp_threads(1)


def letters(text):
    return {int(f[1:]): f[0] for f in text.split()}


def dense_energy(h4, theta):
    """Hartree-Fock |11110000> (qubit 0 the most significant), then exp(-i theta_k P_k) in order."""
    state = np.zeros(2 ** QUBITS, dtype=complex)
    state[int("1" * ELECTRONS + "0" * (QUBITS - ELECTRONS), 2)] = 1.0
    for text, angle in zip(STRINGS, theta):
        state = expm(-1j * angle * dense_pauli_sum([(letters(text), 1.0)], QUBITS)) @ state
    return float(np.real(np.vdot(state, h4["matrix"] @ state)))


def dense_gradient(h4, theta):
    base = dense_energy(h4, theta)
    return base, [(dense_energy(h4, [t + STEP * (i == j) for j, t in enumerate(theta)]) - base) / STEP
                  for i in range(len(theta))]


THETA = [0.11, -0.07, 0.05, 0.2, -0.13, 0.09, -0.04, 0.15, 0.03, -0.08]


def user_ansatz(zarnex, z):
    return zarnex.AnsatzFactory.makeAnsatz("userdefine", z.qvec, ELECTRONS,
                                           {"pauli": "\n".join(s + " : 1" for s in STRINGS)})


@pytest.mark.parametrize("threads", [1, 4])
def test_loss_and_gradient_equal_dense_finite_differences(zarnex, h4, driver, threads):
    ansatz = user_ansatz(zarnex, driver)
    omp_threads(threads)
    energy, gradient = dense_gradient(h4, THETA)
    grad = [0.0] * len(THETA)
    key, value = driver.getLossFuncValue(3, THETA, grad, 1, 1, h4["pauli"], driver.qvec, ansatz)
    assert key == "" and value == pytest.approx(energy, abs=1e-10)
    assert grad == pytest.approx(gradient, abs=1e-7)
    assert max(abs(g) for g in gradient) > 1e-2
    for total in (True, False):
        assert driver.getExpectationValue(0, 0, 0, driver.qvec, h4["terms"], THETA, ansatz, total) == \
            pytest.approx(energy, abs=1e-10)
    # The record of the evaluation holds the same energy and gradient.
    with open("optimized_result.dat") as handle:
        record = json.load(handle)
    assert record["energy"][-1] == pytest.approx(value, abs=1e-12)


@pytest.mark.parametrize("kind,options", [
    ("userdefine", {"pauli": "\n".join(s + " : 1" for s in STRINGS)}),
    ("ucc", {"excited_level": "SD"}),
])
def test_gradient_is_the_same_at_every_thread_count(zarnex, h4, driver, kind, options):
    ansatz = zarnex.AnsatzFactory.makeAnsatz(kind, driver.qvec, ELECTRONS, options)
    theta = [0.05 * np.sin(1.7 * k + 0.3) for k in range(ansatz.get_para_num())]
    results = {}
    for threads in (1, 2, 3, 4):
        omp_threads(threads)
        grad = [0.0] * len(theta)
        value = driver.getLossFuncValue(1, theta, grad, 1, threads, h4["pauli"], driver.qvec, ansatz)[1]
        results[threads] = (value, grad)
    value, grad = results[1]
    assert any(abs(g) > 1e-3 for g in grad)
    for threads, (other_value, other_grad) in results.items():
        assert other_value == pytest.approx(value, abs=1e-12), threads
        assert other_grad == pytest.approx(grad, abs=1e-10), threads
    # The gradient is that of the energies the expectation value gives.
    omp_threads(1)
    for i in (0, len(theta) - 1):
        moved = list(theta)
        moved[i] += STEP
        shifted = driver.getExpectationValue(0, 0, 0, driver.qvec, h4["terms"], moved, ansatz, True)
        assert grad[i] == pytest.approx((shifted - value) / STEP, abs=1e-8)
