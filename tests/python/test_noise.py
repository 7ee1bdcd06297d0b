"""End to end on the noisy machine: an H2 VQE with depolarizing noise on the
ansatz's CNOT and RY gates, run through directly_run_config. Its energy lies
above the exact one by what a NumPy density-matrix simulation of the same
circuit and noise predicts, within the shot error of the estimate."""
import json

import numpy as np
import pytest
from pyscf import fci, gto, scf

SHOTS = 2000
P_CNOT, P_RY = 0.02, 0.01
# After the Hartree-Fock X gates on qubits 0 and 1: back to |0000>, then
# cos|0000> + sin|1111>, then X on 0 and 1: cos|0011> + sin|1100>.
CIRCUIT = "X q[0]\nX q[1]\nRY q[0],(0.1)\nCNOT q[0],q[1]\nCNOT q[1],q[2]\nCNOT q[2],q[3]\nX q[0]\nX q[1]"

CONFIG = """task = energy
geoms = {
H 0 0 0
H 0 0 0.74
}
basis = sto-3g
charge = 0
spin = 1
mapping = JW
ansatz = UserDefine
slices = 1
circuit = {
%s
}
init_para_type = input {
-0.15
}
optimizer = Nelder-Mead
iters = 25
fcalls = 25
xatol = 1e-3
fatol = 1e-5
backend = noise
noise_model = DEPOLARIZING_KRAUS_OPERATOR
gate_types = CNOT_GATE,RY_GATE
probability = %g,%g
shots = %d
omp_num_threads = 2
""" % (CIRCUIT, P_CNOT, P_RY, SHOTS)

I2 = np.eye(2)
X = np.array([[0, 1], [1, 0]], dtype=complex)
Y = np.array([[0, -1j], [1j, 0]])
Z = np.diag([1.0, -1.0]).astype(complex)
PAULI = {"I": I2, "X": X, "Y": Y, "Z": Z}


def embed(ops, n=4):
    """{qubit: 2x2} as a 2^n matrix; qubit q is bit q of the basis index."""
    m = np.array([[1.0 + 0j]])
    for q in reversed(range(n)):
        m = np.kron(m, ops.get(q, I2))
    return m


def cnot(c, t, n=4):
    p0, p1 = np.diag([1.0, 0.0]), np.diag([0.0, 1.0])
    return embed({c: p0}, n) + embed({c: p1, t: X}, n)


def depolarize(rho, qubits, p):
    """(1 - p) rho + p I/2^k (x) the reduced state of the other qubits."""
    words = [""]
    for _ in qubits:
        words = [w + c for w in words for c in "IXYZ"]
    twirl = sum(embed({q: PAULI[c] for q, c in zip(qubits, w)}) @ rho @ embed({q: PAULI[c] for q, c in zip(qubits, w)}).conj().T
                for w in words)
    return (1 - p) * rho + p * twirl / len(words)


def noisy_rho(theta):
    psi = np.zeros(16, dtype=complex)
    psi[0] = 1
    rho = np.outer(psi, psi.conj())

    def gate(u):
        return u @ rho @ u.conj().T

    for q in (0, 1, 0, 1):  # Hartree-Fock, then back to |0000>
        rho = gate(embed({q: X}))
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    rho = depolarize(gate(embed({0: np.array([[c, -s], [s, c]])})), [0], P_RY)
    for a, b in ((0, 1), (1, 2), (2, 3)):
        rho = depolarize(gate(cnot(a, b)), [a, b], P_CNOT)
    for q in (0, 1):
        rho = gate(embed({q: X}))
    return rho


def pauli_terms(pauli_json):
    terms = []
    for word, coefficient in json.loads(pauli_json).items():
        ops = {int(item[1:]): PAULI[item[0]] for item in word.split()}
        terms.append((coefficient, embed(ops)))
    return terms


def test_h2_vqe_with_depolarizing_noise(zarnex, tmp_path):
    folder = tmp_path / "noisy"
    folder.mkdir()
    path = folder / "run.cfg"
    path.write_text(CONFIG + "datadir = %s\n" % folder)
    zarnex.directly_run_config(str(path))

    def record(name):
        with open(folder / name) as f:
            return json.load(f)

    assert record("error.log")["status"] == [0]
    result = record("result_1.dat")
    energy = result["energy"][0]
    theta = float(result["best_para"][0])
    terms = pauli_terms(record("molecule_1.dat")["pauli"][0])
    hamiltonian = sum(c * m for c, m in terms)

    mol = gto.M(atom="H 0 0 0; H 0 0 0.74", basis="sto-3g", unit="Angstrom")
    exact = fci.FCI(scf.RHF(mol).run(verbose=0)).kernel()[0]
    # The recorded Hamiltonian and the noise-free ansatz reach the exact energy.
    assert np.linalg.eigvalsh(hamiltonian)[0] == pytest.approx(exact, abs=1e-5)
    scan = np.linspace(-0.6, 0.3, 181)
    psi_min = min(np.real(np.vdot(v, hamiltonian @ v)) for v in
                  (np.cos(t / 2) * np.eye(16)[0b0011] + np.sin(t / 2) * np.eye(16)[0b1100] for t in scan))
    assert psi_min == pytest.approx(exact, abs=1e-4)

    # The noisy energy at the optimizer's best parameter, and the spread of
    # its estimate: each term from SHOTS shots of its own.
    rho = noisy_rho(theta)
    predicted = np.real(np.trace(rho @ hamiltonian))
    sigma = np.sqrt(sum(c * c * (1 - np.real(np.trace(rho @ m)) ** 2) for c, m in terms
                        if not np.allclose(m, np.eye(16))) / SHOTS)
    assert predicted - exact > 8 * sigma, "the noise must lift the energy well beyond the shot error"
    # The reported value is the lowest of the optimizer's estimates: allow a
    # little more room below than above.
    assert -6 * sigma < energy - predicted < 5 * sigma


# ---------------------------------------------------------------- energy at fixed parameters

P_EVERY_CNOT = 0.2
FIXED_SHOTS = 20000
# Two parameters, five CNOTs, each followed by depolarizing noise; applied
# after the Hartree-Fock X gates on qubits 0 and 1.
FIXED_CIRCUIT = [("RY", 0, 0), ("CNOT", 0, 2), ("RY", 1, 1), ("CNOT", 1, 3), ("CNOT", 0, 1), ("CNOT", 2, 3),
                 ("H", 3, None), ("CNOT", 3, 0)]
FIXED_CASES = [
    # geometry, parameters
    ("H 0 0 0, H 0 0 0.9", [0.4, -0.7]),
    ("H 0 0 0, H 0 0 1.4", [1.1, 0.3]),
]


def circuit_text(params):
    lines = []
    for name, a, b in FIXED_CIRCUIT:
        if name == "RY":
            lines.append("RY q[%d],(%.17g)" % (a, params[b]))
        elif name == "H":
            lines.append("H q[%d]" % a)
        else:
            lines.append("CNOT q[%d],q[%d]" % (a, b))
    return "\n".join(lines)


def fixed_state_rho(params, p):
    """The density matrix after the Hartree-Fock gates and FIXED_CIRCUIT, each
    CNOT followed by depolarizing p on its two qubits."""
    psi = np.zeros(16, dtype=complex)
    psi[0b0011] = 1
    rho = np.outer(psi, psi.conj())
    h = np.array([[1, 1], [1, -1]]) / np.sqrt(2)
    for name, a, b in FIXED_CIRCUIT:
        if name == "CNOT":
            u = cnot(a, b)
        elif name == "H":
            u = embed({a: h})
        else:
            c, s = np.cos(params[b] / 2), np.sin(params[b] / 2)
            u = embed({a: np.array([[c, -s], [s, c]])})
        rho = u @ rho @ u.conj().T
        if name == "CNOT" and p:
            rho = depolarize(rho, [a, b], p)
    return rho


def term_matrix(factors):
    return embed({q: PAULI[letter] for q, letter in factors.items()})


def basis_groups(terms):
    """Terms by their X and Y factors (the measured basis), as the driver's naive grouping keys them."""
    groups = {}
    for factors, coefficient in terms:
        key = " ".join("%s%d" % (letter, q) for q, letter in sorted(factors.items()) if letter in "XY")
        groups.setdefault(key, []).append((factors, coefficient))
    return groups


def spread_bound(rho, groups, shots):
    """An upper bound of the standard error of an energy estimated from `shots`
    shots per basis: the sum over the bases of the standard deviation of that
    basis's observable (correlated bases add at most that much)."""
    total = 0.0
    for members in groups.values():
        o = sum(c * term_matrix(f) for f, c in members if f)
        if isinstance(o, int):
            continue
        variance = np.real(np.trace(rho @ o @ o)) - np.real(np.trace(rho @ o)) ** 2
        total += np.sqrt(max(variance, 0.0))
    return total / np.sqrt(shots)


def machine_energy(zarnex, kind, terms, params, grouped, config=None, qubits=4, circuit=None):
    """The sampled energy; with more than 4 qubits a Z on the last one makes
    the state too large for the machine's density matrix (trajectories run)."""
    z = zarnex.Zarnex()
    args = (kind, zarnex.Jordan_Wigner, 2, len(terms), qubits) + ((config,) if config else ())
    z.prepare_vqe(*args)
    text = (circuit or circuit_text(params)) + ("\nZ q[%d]" % (qubits - 1) if qubits > 4 else "")
    ansatz = zarnex.AnsatzFactory.makeAnsatz("userdefine", z.qvec, 2, {"circuit": text})
    if grouped:
        return z.getExpectationValue(0, 0, 0, z.qvec, basis_groups(terms), list(params), ansatz)
    return z.getExpectationValue(0, 0, 0, z.qvec, terms, list(params), ansatz, True)


# How the machine draws the shots: (qubits, shots). Four qubits and many shots
# are read from the noisy density matrix, thirteen from one trajectory per shot.
SHOT_MODES = {"density matrix": (4, FIXED_SHOTS), "trajectories": (13, 4000)}

# A state that tells the two apart, made of the fixed circuit's kinds of gates
# (the RY pair cancels): after the Hartree-Fock X gates the noisy CNOT leaves
# qubits 0 and 1 in a basis state of random bits, and qubits 2 and 3 hold the
# Bell pair (|00> + |11>)/sqrt(2), whose XX and ZZ are 1 and YY is -1.
MODE_PROBE = "RY q[2],(0.4)\nRY q[2],(-0.4)\nCNOT q[0],q[1]\nH q[2]\nH q[3]\nCZ q[2],q[3]\nH q[3]"


def mode_probe_terms():
    """N (a XX + b ZZ + (a + b) YY) on qubits 2 and 3 for N = Z0, Z1, Z0 Z1: zero
    on every state of the probe, whatever the bits. The three Bell-pair bases
    clash, so each is a read of its own. One trajectory per shot reads all
    three from the same bits: each shot, so the estimate, is exactly zero.
    Independent draws per basis from the density matrix scatter around zero
    (the coefficients share no rational ratio: a sum of count differences
    cancels only when every difference is zero)."""
    terms = []
    for k, bits in enumerate(({0: "Z"}, {1: "Z"}, {0: "Z", 1: "Z"})):
        a, b = np.sqrt([2.0, 3.0, 5.0][k]), np.sqrt([7.0, 11.0, 13.0][k])
        for letter, coefficient in (("X", a), ("Z", b), ("Y", a + b)):
            terms.append(({**bits, 2: letter, 3: letter}, coefficient))
    return terms


@pytest.mark.parametrize("mode", sorted(SHOT_MODES))
@pytest.mark.parametrize("geometry,params", FIXED_CASES)
def test_noisy_energy_matches_the_density_matrix_grouped_or_not(zarnex, tmp_path, monkeypatch, geometry, params,
                                                                mode):
    """Every shot is a noise trajectory of its own (or a draw from the noisy
    density matrix), also when the terms are measured in groups: the sampled
    energy has the noisy channel's expectation."""
    qubits, shots = SHOT_MODES[mode]
    monkeypatch.chdir(tmp_path)
    mol = zarnex.Mole(geometry, "sto-3g", 0, 1, False, True, "", "rectangular")
    assert mol.HF(200, 1e-12)
    mol.setActiveSpace([mol.getnmo(), mol.getElectronNum()])
    terms = zarnex.JordanWignerTransform(mol.getHamiltonian()).to_hamiltonian(True)
    hamiltonian = sum(c * term_matrix(f) for f, c in terms)
    # The conventions of the reference: the ideal machine gives its noise-free energy.
    ideal = np.real(np.trace(fixed_state_rho(params, 0) @ hamiltonian))
    assert machine_energy(zarnex, zarnex.QMachineType.CPU, terms, params, False) == pytest.approx(ideal, abs=1e-10)

    rho = fixed_state_rho(params, P_EVERY_CNOT)
    expected = np.real(np.trace(rho @ hamiltonian))
    assert abs(expected - ideal) > 0.02, "the noise must move the energy"
    config = {"noise_model": "DEPOLARIZING_KRAUS_OPERATOR", "gate_types": "CNOT_GATE",
              "probability": str(P_EVERY_CNOT), "shots": str(shots)}
    for grouped in (True, False):
        groups = basis_groups(terms) if grouped else {str(i): [t] for i, t in enumerate(terms)}
        sigma = spread_bound(rho, groups, shots)
        energy = machine_energy(zarnex, zarnex.QMachineType.NOISE, terms, params, grouped, config, qubits)
        assert abs(energy - expected) < 6 * sigma, (grouped, energy, expected, sigma)
        # The same machine, shots and noise on the probe: which way the shots were drawn.
        probe = machine_energy(zarnex, zarnex.QMachineType.NOISE, mode_probe_terms(), [0.4, -0.4], grouped, config,
                               qubits, MODE_PROBE)
        assert (abs(probe) < 1e-9) == (mode == "trajectories"), (grouped, probe)
