"""Matrix references for ADAPT-VQE and molecular Hamiltonians, built from
PySCF integrals and OpenFermion's mappings (used by the pytest files and by the
C++ fixture script tests/cpp/fixtures/make_adapt_references.py).

Qubit operators are dictionaries from a key text ("X0 Z2", ascending qubits,
"" for the identity) to a real coefficient. Spin orbitals are interleaved:
alpha 2p, beta 2p + 1.
"""
import itertools

import numpy as np
import openfermion as of
import scipy.optimize
from pyscf import ao2mo, fci, gto, mcscf, scf


def molecule(atoms, basis="sto-3g"):
    mol = gto.M(atom="; ".join(atoms), basis=basis, unit="Angstrom", verbose=0)
    mf = scf.RHF(mol).run(conv_tol=1e-12)
    return mol, mf


def active_integrals(mf, ncas=None, nelecas=None):
    """(constant, h1, eri in chemists' order, electrons) of the active space; the
    whole space when ncas is None."""
    if ncas is None:
        c = mf.mo_coeff
        n = c.shape[1]
        h1 = c.T @ mf.get_hcore() @ c
        eri = ao2mo.restore(1, ao2mo.kernel(mf.mol, c), n)
        return mf.mol.energy_nuc(), h1, eri, mf.mol.nelectron
    mc = mcscf.CASCI(mf, ncas, nelecas)
    h1, core = mc.get_h1eff()
    eri = ao2mo.restore(1, mc.get_h2eff(), ncas)
    return core, h1, eri, nelecas


def fermion_hamiltonian(constant, h1, eri):
    """h_pq p+ q + 1/2 (pq|rs) p+ r+ s q over interleaved spin orbitals."""
    n = h1.shape[0]
    op = of.FermionOperator((), constant)
    for p, q, s in itertools.product(range(n), range(n), range(2)):
        op += of.FermionOperator(((2 * p + s, 1), (2 * q + s, 0)), h1[p, q])
    for p, q, r, t, s1, s2 in itertools.product(*[range(n)] * 4, range(2), range(2)):
        a, b, c, d = 2 * p + s1, 2 * q + s1, 2 * r + s2, 2 * t + s2
        if a != c and b != d:
            op += of.FermionOperator(((a, 1), (c, 1), (d, 0), (b, 0)), 0.5 * eri[p, q, r, t])
    return op


def jordan_wigner_operator(constant, h1, eri, threshold=1e-12):
    """OpenFermion's Jordan-Wigner operator of constant + h1 + eri (chemists'
    order) over interleaved spin orbitals, terms not above threshold dropped."""
    one, two = of.chem.molecular_data.spinorb_from_spatial(h1, np.asarray(eri.transpose(0, 2, 3, 1), order="C"))
    qubit_op = of.jordan_wigner(of.get_fermion_operator(of.InteractionOperator(constant, one, 0.5 * two)))
    qubit_op.compress(threshold)
    return qubit_op


def key_of(term):
    return " ".join("%s%d" % (p, q) for q, p in sorted(term))


def qubit_dict(op, threshold=1e-12):
    """Real coefficients of a Hermitian qubit operator by key text."""
    out = {}
    for term, c in op.terms.items():
        c = complex(c)
        if abs(c) > threshold:
            assert abs(c.imag) < 1e-9, (term, c)
            out[key_of(term)] = c.real
    return out


def excitation(text):
    """OpenFermion operator of an excitation text ("3+ 2+ 0 1")."""
    term = tuple((int(t.rstrip("+")), 1 if t.endswith("+") else 0) for t in text.split())
    return of.FermionOperator(term, 1.0)


def mapped(op, mapping, n):
    if mapping == "JW":
        return of.jordan_wigner(op)
    if mapping == "BK":
        return of.bravyi_kitaev_tree(op, n_qubits=n)
    raise ValueError(mapping)


def dense(qubit_op, n):
    return of.get_sparse_operator(qubit_op, n_qubits=n).toarray()


def sparse(qubit_op, n):
    """The matrix in compressed rows: products with it stay off the threaded BLAS."""
    return of.get_sparse_operator(qubit_op, n_qubits=n).tocsr()


def hartree_fock_state(n, electrons, mapping="JW"):
    """The state with the lowest spin orbitals occupied, as a dense vector (OpenFermion's
    order: qubit 0 is the most significant bit): the basis state on which every mapped
    number operator takes its occupation."""
    diagonal = np.ones(2 ** n, dtype=bool)
    for q in range(n):
        number = np.real(sparse(mapped(of.FermionOperator(((q, 1), (q, 0))), mapping, n), n).diagonal())
        diagonal &= np.isclose(number, 1.0 if q < electrons else 0.0)
    assert diagonal.sum() == 1
    state = np.zeros(2 ** n, dtype=complex)
    state[np.flatnonzero(diagonal)[0]] = 1.0
    return state


def pool(n, electrons, level="SD"):
    """The excitation texts of the pool, in its order (doubles, then singles)."""
    occ = electrons // 2
    orbitals = n // 2
    virt = range(occ, orbitals)

    def two(c1, c2, a1, a2):
        return "%d+ %d+ %d %d" % (c1, c2, a1, a2)

    singles = []
    for i in range(occ):
        for a in virt:
            singles += ["%d+ %d" % (2 * a, 2 * i), "%d+ %d" % (2 * a + 1, 2 * i + 1)]
    doubles = [two(2 * a + 1, 2 * a, 2 * i, 2 * i + 1) for i in range(occ) for a in virt]
    for i in range(occ):
        for a in virt:
            for b in range(a + 1, orbitals):
                doubles += [two(2 * b + 1, 2 * a, 2 * i, 2 * i + 1), two(2 * b, 2 * a + 1, 2 * i + 1, 2 * i)]
    for i in range(occ):
        for j in range(i + 1, occ):
            for a in virt:
                doubles += [two(2 * a + 1, 2 * a, 2 * i, 2 * j + 1), two(2 * a, 2 * a + 1, 2 * i + 1, 2 * j)]
    for i in range(occ):
        for j in range(i + 1, occ):
            for a in virt:
                for b in range(a + 1, orbitals):
                    doubles += [two(2 * b + 1, 2 * a, 2 * i, 2 * j + 1), two(2 * b, 2 * a + 1, 2 * i + 1, 2 * j),
                                two(2 * b + 1, 2 * a, 2 * j, 2 * i + 1), two(2 * b, 2 * a + 1, 2 * j + 1, 2 * i),
                                two(2 * b, 2 * a, 2 * i, 2 * j), two(2 * b + 1, 2 * a + 1, 2 * i + 1, 2 * j + 1)]
    return {"S": singles, "D": doubles, "SD": doubles + singles}[level]


class DenseProblem:
    """A molecule's qubit Hamiltonian, pool generators tau = T - T^dagger and the
    Hartree-Fock state as sparse matrices."""

    def __init__(self, fermion_h, n, electrons, mapping="JW", level="SD"):
        self.n = n
        self.hamiltonian_op = mapped(fermion_h, mapping, n)
        self.h = sparse(self.hamiltonian_op, n)
        self.texts = pool(n, electrons, level)
        self.taus = []
        for text in self.texts:
            t = excitation(text)
            self.taus.append(sparse(mapped(t - of.hermitian_conjugated(t), mapping, n), n))
        # An excitation generator has the eigenvalues 0 and +-i (tau^3 = -tau), so
        # exp(theta tau) = 1 + sin(theta) tau + (1 - cos(theta)) tau^2.
        self.squares = [tau @ tau for tau in self.taus]
        for tau, square in zip(self.taus, self.squares):
            assert abs(square @ tau + tau).max() < 1e-12
        self.hf = hartree_fock_state(n, electrons, mapping)

    def gradients(self, state):
        """2 |<psi|[H, tau]|psi>| per pool element: the value the gradient operator
        i (C - C^dagger), C = [H, i tau], has in the state."""
        # <[H, tau]> = 2 Re <H psi|tau psi> for an anti-Hermitian tau.
        h_state = self.h @ state
        return np.array([4 * abs(np.real(np.vdot(h_state, tau @ state))) for tau in self.taus])

    def state(self, chosen, theta):
        """prod_k exp(theta_k tau_k) |HF>, the first chosen acting first."""
        psi = self.hf.copy()
        for k, t in zip(chosen, theta):
            psi = psi + np.sin(t) * (self.taus[k] @ psi) + (1 - np.cos(t)) * (self.squares[k] @ psi)
        return psi

    def energy(self, chosen, theta):
        psi = self.state(chosen, theta)
        return float(np.real(np.vdot(psi, self.h @ psi)))

    def optimise(self, chosen, start):
        result = scipy.optimize.minimize(lambda x: self.energy(chosen, x), start, method="BFGS",
                                         options={"gtol": 1e-9})
        return result.x, result.fun

    def adapt(self, grad_threshold=1e-4, energy_threshold=1e-8, iterations=30):
        """Chosen pool indices, the gradient passes and the energies of a dense ADAPT-VQE."""
        chosen, theta, passes, energies = [], np.zeros(0), [], []
        for _ in range(iterations):
            g = self.gradients(self.state(chosen, theta))
            passes.append(g)
            if grad_threshold > g.mean():
                break
            chosen.append(int(np.argmax(g)))
            theta, e = self.optimise(chosen, np.append(theta, 0.0))
            energies.append(e)
            if len(energies) > 1 and abs(energies[-1] - energies[-2]) < energy_threshold:
                break
        return chosen, passes, energies
