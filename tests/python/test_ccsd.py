"""The Python CCSD class and the driver's CCSD paths, against PySCF, with the UCC
energy at the CCSD amplitudes computed densely with OpenFermion."""

import numpy as np
import openfermion as of
import pytest
import scipy.sparse.linalg
from pyscf import ao2mo, cc, gto, mcscf, scf

from test_driver import record, run

WATER = "O 0 0 0.1173, H 0 0.7572 -0.4692, H 0 -0.7572 -0.4692"


def pyscf_ccsd(geometry, basis="sto-3g"):
    mol = gto.M(atom=geometry.replace(",", ";"), basis=basis, verbose=0)
    mf = scf.RHF(mol).run(conv_tol=1e-12)
    mycc = cc.CCSD(mf)
    mycc.conv_tol = 1e-11
    mycc.conv_tol_normt = 1e-8
    mycc.kernel()
    return mf, mycc


def make_ccsd(zarnex, geometry, charge=0, spin=1):
    return zarnex.CCSD(geometry, "sto-3g", charge, spin, False, True, "", "rectangular")


@pytest.fixture(scope="module")
def water_reference():
    return pyscf_ccsd(WATER)


def test_python_class_runs_ccsd_and_gives_initial_parameters(zarnex, water_reference):
    mf, mycc = water_reference
    water = make_ccsd(zarnex, WATER)
    assert water.run_scf(1e-10, 1000) is True
    total, correlation = water.get_CCSD_energy()
    assert correlation == pytest.approx(mycc.e_corr, abs=1e-8)
    # PySCF's own STO-3G data is rounded differently from the installed basis file.
    assert total == pytest.approx(mf.e_tot + mycc.e_corr, abs=1e-6)
    # The Hartree-Fock limits are honoured: three cycles are too few, a threshold of 0 is refused.
    with pytest.raises(RuntimeError, match="scf fails!"):
        make_ccsd(zarnex, WATER).run_scf(1e-10, 3)
    with pytest.raises(ValueError, match="threshold must be a positive finite number"):
        make_ccsd(zarnex, WATER).run_scf(0.0, 1000)

    water.setActiveSpace([7, 10])
    para = water.get_init_para("SD", True)
    nocc, nvir = 5, 2
    d = nocc * nvir
    assert len(para) == d * (d + 1) // 2 + d
    # The first block holds t2(i,i,a,a), unchanged by the orbitals' signs; singles stay 0.
    expected = [mycc.t2[i, i, a, a] for i in range(nocc) for a in range(nvir)]
    assert para[:d] == pytest.approx(expected, abs=1e-6)
    assert para[-d:] == [0.0] * d
    assert len(water.get_init_para("D", False)) == d * (nocc * (3 * nvir - 1) - nvir + 1) // 2


def test_python_class_surface(zarnex):
    water = make_ccsd(zarnex, WATER)
    assert not hasattr(water, "getHamiltonian")
    with pytest.raises(TypeError):
        zarnex.Mole.HF(water, 100, 1e-8)
    with pytest.raises(RuntimeError, match="Please set active space"):
        water.get_init_para("SD", True)
    assert water.get_CCSD_energy() == [0.0, 0.0]
    with pytest.raises(RuntimeError, match="closed shells only"):
        make_ccsd(zarnex, "O 0 0 0, H 0 0 0.97", 0, 2).run_scf(1e-8, 100)


# ---------------------------------------------------------------- driver

CONFIG = """task = energy
basis = sto-3g
mapping = JW
ansatz = UCC
excited_level = SD
slices = 1
optimizer = Nelder-Mead
iters = 5000
fcalls = 5000
xatol = 1e-3
fatol = 1e-6
backend = cpu
console_level = 4
"""


def geoms(*atoms):
    return "geoms = {\n" + "\n".join(atoms) + "\n}\n"


def spin_orbital_hamiltonian(h1, eri, constant):
    """H over interleaved spin orbitals (alpha 2p, beta 2p+1); eri in chemists' order."""
    n = h1.shape[0]
    op = of.FermionOperator((), constant)
    for p in range(n):
        for q in range(n):
            for s in range(2):
                op += of.FermionOperator(((2 * p + s, 1), (2 * q + s, 0)), h1[p, q])
            for r in range(n):
                for t in range(n):
                    for s in range(2):
                        for u in range(2):
                            op += of.FermionOperator(
                                ((2 * p + s, 1), (2 * r + u, 1), (2 * t + u, 0), (2 * q + s, 0)), 0.5 * eri[p, q, r, t])
    return op


def doubles_operator(t2):
    """T2 = 1/2 sum_ijab t(i,j,a,b) sum_st a+(a s) a+(b t) a(j t) a(i s), virtuals after the occupied."""
    nocc, _, nvir, _ = t2.shape
    op = of.FermionOperator()
    for i in range(nocc):
        for j in range(nocc):
            for a in range(nvir):
                for b in range(nvir):
                    for s in range(2):
                        for u in range(2):
                            A, B = 2 * (nocc + a) + s, 2 * (nocc + b) + u
                            I, J = 2 * i + s, 2 * j + u
                            if A != B and I != J:
                                op += of.FermionOperator(((A, 1), (B, 1), (J, 0), (I, 0)), 0.5 * t2[i, j, a, b])
    return op


def dense_ucc_energy(hamiltonian, t2, nelec, qubits):
    """<HF| exp(-(T - T^+)) H exp(T - T^+) |HF> with dense matrices."""
    generator = doubles_operator(t2)
    generator = generator - of.hermitian_conjugated(generator)
    state = of.jw_configuration_state(list(range(nelec)), qubits)
    state = scipy.sparse.linalg.expm_multiply(of.get_sparse_operator(generator, qubits), state)
    h = of.get_sparse_operator(hamiltonian, qubits)
    return np.vdot(state, h @ state).real


def test_lih_from_ccsd_amplitudes_reaches_casci(zarnex, tmp_path):
    """Frozen 1s core: the initial parameters are the active block of the CCSD doubles,
    and the first evaluated energy is the UCC energy at those amplitudes."""
    atoms = ["Li 0 0 0", "H 0 0 1.6"]
    mf, mycc = pyscf_ccsd(", ".join(atoms))
    casci = mcscf.CASCI(mf, 5, 2)
    e_cas = casci.kernel()[0]
    h1, ecore = casci.get_h1eff()
    eri = ao2mo.restore(1, casci.get_h2eff(), 5)
    hamiltonian = spin_orbital_hamiltonian(h1, eri, ecore)
    first_reference = dense_ucc_energy(hamiltonian, mycc.t2[1:, 1:], 2, 10)

    text = CONFIG + "init_para_type = CCSD\nnfrozen = 1\n" + geoms(*atoms)
    # One evaluation with a fine Trotter product: the circuit is exp(T - T^+) to ~1e-8.
    fine = text.replace("slices = 1", "slices = 64").replace("fcalls = 5000", "fcalls = 1")
    first = record(run(zarnex, tmp_path / "first", fine), "optimized_1.dat")
    assert first["energy"][0] == pytest.approx(first_reference, abs=1e-7)
    assert first_reference < mf.e_tot - 1e-2

    folder = run(zarnex, tmp_path / "lih", text)
    assert record(folder, "error.log")["status"] == [0]
    result = record(folder, "result_1.dat")
    # The record keeps six decimals per parameter.
    init = [float(x) for x in result["init_para"][0].split(",")]
    assert init[:4] == pytest.approx([mycc.t2[1, 1, a, a] for a in range(4)], abs=1e-6)
    assert result["energy"][0] == pytest.approx(e_cas, abs=1e-4)


@pytest.mark.parametrize("method", ["CCSD", "HF"])
def test_ccsd_molecules_keep_the_hamiltonian(zarnex, tmp_path, method):
    """A CCSD molecule leaves its integrals as Hartree-Fock did: H2 still reaches FCI,
    with chem_method CCSD and, from the second geometry on, with init_para_type CCSD."""
    from pyscf import fci
    distances = (0.74, 1.2)
    references = []
    for d in distances:
        mol = gto.M(atom="H 0 0 0; H 0 0 %g" % d, basis="sto-3g", verbose=0)
        references.append(fci.FCI(scf.RHF(mol).run(conv_tol=1e-12)).kernel()[0])
    blocks = ["H 0 0 0", "H 0 0 %g;" % distances[0], "H 0 0 0", "H 0 0 %g" % distances[1]]
    text = CONFIG.replace("xatol = 1e-3", "xatol = 1e-6").replace("fatol = 1e-6", "fatol = 1e-9") \
        + "chem_method = %s\ninit_para_type = CCSD\n" % method + geoms(*blocks)
    folder = run(zarnex, tmp_path / method, text)
    for index, reference in enumerate(references, start=1):
        assert record(folder, "result_%d.dat" % index)["energy"][0] == pytest.approx(reference, abs=1e-6)


def test_open_shells_are_refused_by_the_driver(zarnex, tmp_path):
    text = CONFIG + "chem_method = CCSD\ninit_para_type = Zero\nspin = 3\n" + geoms("H 0 0 0", "H 0 0 0.74")
    folder = run(zarnex, tmp_path / "triplet", text)
    message = record(folder, "error_1.log")["message"][0]
    assert "closed shells only" in message
    assert not (folder / "result_1.dat").exists()


def test_ccsd_driver_honours_the_scf_cycle_limit(zarnex, tmp_path):
    atoms = [a.strip() for a in WATER.split(",")]
    text = CONFIG + "chem_method = CCSD\ninit_para_type = Zero\nscf_iter_max_num = 3\n" + geoms(*atoms)
    folder = run(zarnex, tmp_path / "short", text)
    failed = record(folder, "error_1.log")
    assert failed["status"] == [-1] and failed["message"] == ["scf fails!"]
    assert not (folder / "result_1.dat").exists()


@pytest.mark.parametrize("value,reason", [("0", "is not a positive number"), ("-1e-8", "is not a positive number")])
def test_scf_thresholds_that_never_end_are_refused(zarnex, tmp_path, value, reason):
    text = CONFIG + "chem_method = CCSD\nscf_iter_max_num = 100000000\nscf_iter_threshold = %s\n" % value \
        + geoms("H 0 0 0", "H 0 0 0.74")
    folder = run(zarnex, tmp_path / "threshold", text)
    status = record(folder, "error.log")
    assert status["status"] == [-1]
    assert status["message"][0] == 'ERROR: the value "%s" of scf_iter_threshold %s' % (value, reason)
    assert not (folder / "result_1.dat").exists()
