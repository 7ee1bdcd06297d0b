"""ADAPT-VQE, finite-difference forces and molecular dynamics through
directly_run_config, against PySCF (FCI, CASCI, CASCI nuclear gradients) and
dense-matrix ADAPT-VQE."""
import re

import numpy as np
import pytest
from pyscf import fci, gto, mcscf, qmmm, scf
from pyscf.data import nist

from adapt_reference import DenseProblem, active_integrals, fermion_hamiltonian, molecule
from test_driver import assert_warned_everywhere, geoms_block, h2, record, run

ADAPT = """task = energy
basis = sto-3g
mapping = %s
ansatz = UCC
excited_level = SD
slices = 1
init_para_type = Zero
optimizer = L-BFGS-B
iters = 500
fcalls = 5000
xatol = 1e-8
fatol = 1e-10
backend = cpu
omp_num_threads = 1
vqe_method = adapt-vqe
adapt_grad_thre = 1e-4
adapt_energy_thre = 1e-7
"""
LIH = ["Li 0 0 0", "H 0 0 1.6"]


@pytest.fixture(autouse=True)
def scratch_folder(tmp_path, monkeypatch):
    """Optimizer checkpoints land in the working folder."""
    monkeypatch.chdir(tmp_path)
H4 = ["H 0 0 0", "H 0 0 1.0", "H 0 0 2.0", "H 0 0 3.0"]


def with_log(folder):
    return "logfile_name = %s\nconsole_level = 4\nlogfile_level = 2\n" % (folder / "zarnex.log")


def exact_energy(atoms, active=None):
    mol = gto.M(atom="; ".join(atoms), basis="sto-3g", unit="Angstrom", verbose=0)
    mf = scf.RHF(mol).run(conv_tol=1e-12)
    if active is None:
        return fci.FCI(mf).kernel()[0]
    return mcscf.CASCI(mf, *active).run(verbose=0).e_tot


def chosen_excitations(folder):
    """The excitations ADAPT-VQE chose, in order, from the run's log."""
    text = "".join(p.read_text() for p in folder.iterdir() if p.name.startswith("zarnex"))
    head = "Adapt-VQE final fermion list = "
    start = text.rindex(head) + len(head)
    block = text[start:text.index("Adapt-VQE final para", start)]
    return [line.strip() for line in block.splitlines() if re.fullmatch(r"\d+\+ (\d+\+ \d+ )?\d+", line.strip())]


def adapt_run(zarnex, folder, atoms, mapping, active=None):
    text = ADAPT % mapping + geoms_block(atoms) + with_log(folder)
    if active:
        text += "active = %d,%d\n" % active
    run(zarnex, folder, text)
    assert record(folder, "error.log")["status"] == [0]
    energy = record(folder, "result_1.dat")["energy"][0]
    chosen = chosen_excitations(folder)
    # One parameter per chosen excitation (a choice may repeat).
    assert len(record(folder, "result_1.dat")["best_para"][0].split(",")) == len(chosen)
    return energy, chosen


@pytest.mark.parametrize("name,atoms,active,mapping", [
    ("h2", h2(0.74), None, "JW"),
    ("h2_bk", h2(1.2), None, "BK"),
    ("lih", LIH, (4, 2), "JW"),
])
def test_adapt_reaches_the_exact_energy(zarnex, tmp_path, name, atoms, active, mapping):
    energy, chosen = adapt_run(zarnex, tmp_path / name, atoms, mapping, active)
    assert energy == pytest.approx(exact_energy(atoms, active), abs=1e-4)
    assert chosen


def test_h4_adapt_reaches_fci_choosing_like_dense_matrix_adapt(zarnex, tmp_path):
    """The choices of the H4 run while the gradients are large are the largest
    gradients of the dense-matrix product state grown from the same earlier choices
    (exact ties may go either way; the run's one-slice ansatz is close to, not equal
    to, the product of the excitations' exponentials)."""
    energy, chosen = adapt_run(zarnex, tmp_path, H4, "JW")
    assert energy == pytest.approx(exact_energy(H4), abs=1e-4)
    _, mf = molecule(H4)
    constant, h1, eri, electrons = active_integrals(mf)
    problem = DenseProblem(fermion_hamiltonian(constant, h1, eri), 8, electrons, "JW")
    indices = [problem.texts.index(text) for text in chosen]
    theta = np.zeros(0)
    checked = 0
    for step, k in enumerate(indices):
        gradients = problem.gradients(problem.state(indices[:step], theta))
        largest = gradients.max()
        if largest < 0.05:
            break
        near = np.flatnonzero(gradients > largest - 2e-3)
        assert k in near and gradients[near[0]] - gradients[k] < 2e-3, (step, chosen[step], gradients[k], largest)
        theta, _ = problem.optimise(indices[:step + 1], np.append(theta, 0.0))
        checked += 1
    assert checked >= 8


MD = """task = MD
basis = sto-3g
mapping = JW
ansatz = UCC
excited_level = %s
slices = 1
init_para_type = Zero
optimizer = L-BFGS-B
iters = 500
fcalls = 5000
xatol = 1e-9
fatol = 1e-12
backend = cpu
omp_num_threads = 1
console_level = 4
"""


def trajectory(folder, name="MD_trajectory.csv"):
    lines = (folder / name).read_text().splitlines()
    return np.array([[float(x) for x in line.split(",")] for line in lines]) if lines else np.zeros((0, 13))


def casci_forces(atoms, active=None):
    """Minus the analytic nuclear gradient (hartree/bohr) of FCI or CASCI over RHF orbitals."""
    mol = gto.M(atom="; ".join(atoms), basis="sto-3g", unit="Angstrom", verbose=0)
    mf = scf.RHF(mol).run(conv_tol=1e-12)
    ncas, nelecas = active or (mol.nao, mol.nelectron)
    mc = mcscf.CASCI(mf, ncas, nelecas)
    mc.fcisolver.conv_tol = 1e-12
    mc.run(verbose=0)
    return -mc.nuc_grad_method().kernel(), mc.e_tot


def largest_force_sum(rows):
    """The largest sum over the atoms of the forces along one axis: translation
    leaves the energy unchanged, so the forces of one energy sum to zero."""
    return np.abs(rows[:, 7:10].sum(axis=0)).max()


@pytest.mark.parametrize("name,atoms,active,extra", [
    ("h2_stretched", ["H 0 0 0", "H 0 0 0.9"], None, ""),
    ("h2_tilted", ["H 0 0 0", "H 0.3 0.2 0.6"], None, ""),
    ("h2_adapt", ["H 0 0 0", "H 0 0 0.9"], None, "vqe_method = adapt-vqe\n"),
    ("lih", ["Li 0 0 0", "H 0 0 1.4"], (4, 2), "active = 4,2\n"),
])
def test_forces_match_casci_gradients(zarnex, tmp_path, name, atoms, active, extra):
    """Forces of the starting state of an MD run without steps."""
    text = MD % "SD" + "MD_step_number = 0\n" + extra + geoms_block(atoms)
    folder = run(zarnex, tmp_path / name, text)
    assert record(folder, "error.log")["status"] == [0]
    rows = trajectory(folder)
    assert rows.shape == (len(atoms), 13)
    forces, energy = casci_forces(atoms, active)
    assert rows[0, 10] == pytest.approx(energy, abs=1e-6)
    # Central differences over 0.001 angstrom of the Hamiltonian in the VQE
    # optimum. The optimizer's forward-difference gradients (step 1e-4) move
    # that optimum by about half a step, and the forces are first order in
    # the state's error: about 2e-5 here.
    np.testing.assert_allclose(rows[:, 7:10], forces, atol=5e-5)
    assert largest_force_sum(rows) < 1e-5
    positions = np.array([[float(x) for x in atom.split()[1:]] for atom in atoms])
    np.testing.assert_allclose(rows[:, 1:4], positions, atol=1e-6)


# Distorted methane: its t2 set split by a few mEh, the frozen core taking one of
# the three. Bent acetylene: its pi pairs split by 2e-5 and 6e-4, each pair split
# between the frozen, active and virtual orbitals.
CH4_DISTORTED = ["C 0 0 0", "H 0.63 0.63 0.63", "H -0.63 -0.63 0.63", "H -0.63 0.63 -0.63",
                 "H 0.64 -0.62 -0.60"]
C2H2_BENT = ["C 0 0 0", "C 0 0 1.21", "H 0.0 0.05 -1.06", "H 0.02 0 2.27"]


def forces_run(zarnex, folder, atoms, active, delta):
    text = MD % "SD" + "MD_step_number = 0\nMD_delta_r = %g\nactive = %d,%d\n" % (delta, *active)
    return run(zarnex, folder, text + geoms_block(atoms))


# Orbitals apart from the blocks' boundaries leave the forces within 2e-4 of the
# gradients and their sums within 1e-5; close orbitals on both sides of a boundary
# leave the central differences of correlated energies within 2e-3 and 1e-3.
@pytest.mark.parametrize("name,atoms,active,extra,tolerance,largest_sum", [
    # A frozen core and a degenerate pi pair among the active orbitals; the sideways
    # forces vanish by symmetry.
    ("lih_frozen_core", ["Li 0 0 0", "H 0 0 1.8"], (5, 2), "nfrozen = 1\n", 2e-4, 1e-5),
    ("h2o_bent", ["O 0 0 0", "H 0 0.8 0.6", "H 0 -0.85 0.55"], (4, 4), "active = 4,4\n", 2e-4, 1e-5),
    ("h2o_skewed", ["O 0 0 0", "H 0.75 0 0.55", "H -0.7 0.1 0.6"], (4, 4), "active = 4,4\n", 2e-4, 1e-5),
    ("nh3", ["N 0 0 0.05", "H 0.95 0 -0.38", "H -0.46 0.82 -0.39", "H -0.47 -0.80 -0.37"], (4, 2),
     "active = 4,2\n", 2e-4, 1e-5),
    ("beh2_bent", ["Be 0 0 0", "H 0 0.3 1.3", "H 0 0.2 -1.35"], (4, 4), "active = 4,4\n", 2e-4, 1e-5),
    ("ch4_0.0002", CH4_DISTORTED, (4, 4), "MD_delta_r = 0.0002\nactive = 4,4\n", 2e-3, 1e-3),
    ("ch4_0.001", CH4_DISTORTED, (4, 4), "MD_delta_r = 0.001\nactive = 4,4\n", 2e-3, 1e-3),
    ("c2h2_0.0001", C2H2_BENT, (2, 2), "MD_delta_r = 0.0001\nactive = 2,2\n", 2e-3, 1e-3),
    ("c2h2_0.001", C2H2_BENT, (2, 2), "MD_delta_r = 0.001\nactive = 2,2\n", 2e-3, 1e-3),
])
def test_forces_of_displaced_geometries_in_orbitals_that_follow_the_reference(zarnex, tmp_path, name, atoms,
                                                                             active, extra, tolerance,
                                                                             largest_sum):
    """Every displaced geometry has its own SCF, whose orbitals may come with other
    signs, another order or another turn within a degenerate set; the energy depends
    on which orbitals are frozen, active or virtual. The displaced orbitals follow
    the reference only within these blocks, and the forces must still be the CASCI
    nuclear gradients, orbital response included."""
    text = MD % "SD" + "MD_step_number = 0\n" + extra + geoms_block(atoms)
    folder = run(zarnex, tmp_path / name, text)
    assert record(folder, "error.log")["status"] == [0]
    rows = trajectory(folder)
    forces, energy = casci_forces(atoms, active)
    assert rows[0, 10] == pytest.approx(energy, abs=1e-5)
    np.testing.assert_allclose(rows[:, 7:10], forces, atol=tolerance)
    assert largest_force_sum(rows) < largest_sum


def point_charge_forces(atoms, active, charges, positions, h=1e-4):
    """Forces from PySCF central differences of the FCI or CASCI energy of the
    molecule beside fixed point charges."""
    centre = np.array([[float(x) for x in atom.split()[1:]] for atom in atoms])
    symbols = [atom.split()[0] for atom in atoms]

    def energy(coords):
        mol = gto.M(atom=list(zip(symbols, coords)), basis="sto-3g", unit="Angstrom", verbose=0)
        mf = qmmm.mm_charge(scf.RHF(mol), positions, charges, unit="Angstrom")
        mf.conv_tol = 1e-12
        mf.kernel()
        ncas, nelecas = active or (mol.nao, mol.nelectron)
        mc = mcscf.CASCI(mf, ncas, nelecas)
        mc.fcisolver.conv_tol = 1e-12
        return mc.kernel()[0]

    forces = np.zeros_like(centre)
    for atom, axis in np.ndindex(*centre.shape):
        step = np.zeros_like(centre)
        step[atom, axis] = h
        forces[atom, axis] = -(energy(centre + step) - energy(centre - step)) / (2 * h / nist.BOHR)
    return forces, energy(centre)


@pytest.mark.parametrize("name,atoms,active,charges,positions", [
    ("h2", ["H 0 0 0", "H 0 0 0.9"], None, [1.0], [[2.0, 0.0, 0.5]]),
    ("lih", ["Li 0 0 0", "H 0.2 0 1.5"], (2, 2), [-0.8, 0.5], [[2.5, 0.5, 0.0], [-1.0, 2.0, 1.0]]),
])
def test_forces_beside_point_charges(zarnex, tmp_path, name, atoms, active, charges, positions):
    """Charges held in place pull on the molecule as a whole: its forces do not sum
    to zero, and they are still the gradient of the energy."""
    text = MD % "SD" + "MD_step_number = 0\nchem_method = QMMM\n" + geoms_block(atoms)
    text += "qmmm_charges = {\n%s\n}\n" % "\n".join(str(q) for q in charges)
    text += "qmmm_charge_positions = {\n%s\n}\n" % "\n".join(" ".join(str(x) for x in p) for p in positions)
    if active:
        text += "active = %d,%d\n" % active
    folder = run(zarnex, tmp_path / name, text)
    assert record(folder, "error.log")["status"] == [0]
    rows = trajectory(folder)
    forces, energy = point_charge_forces(atoms, active, charges, positions)
    assert rows[0, 10] == pytest.approx(energy, abs=1e-6)
    np.testing.assert_allclose(rows[:, 7:10], forces, atol=2e-4)
    assert largest_force_sum(rows) > 1e-3


@pytest.mark.parametrize("name,atoms,active", [
    ("h2o_skewed", ["O 0 0 0", "H 0.75 0 0.55", "H -0.7 0.1 0.6"], (4, 4)),
    ("nh3", ["N 0 0 0.05", "H 0.95 0 -0.38", "H -0.46 0.82 -0.39", "H -0.47 -0.80 -0.37"], (4, 2)),
])
def test_forces_of_a_state_short_of_the_optimum(zarnex, tmp_path, name, atoms, active):
    """Two optimizer iterations leave the state above CASCI: its forces are off by
    first order in the state's error, not by how the displaced orbitals are turned
    (the occupied ones keep their SCF's span), and they still sum to zero."""
    text = (MD % "SD").replace("iters = 500", "iters = 2") + "MD_step_number = 0\nactive = %d,%d\n" % active
    folder = run(zarnex, tmp_path / name, text + geoms_block(atoms))
    assert record(folder, "error.log")["status"] == [0]
    rows = trajectory(folder)
    forces, energy = casci_forces(atoms, active)
    assert 1e-5 < rows[0, 10] - energy < 1e-3
    np.testing.assert_allclose(rows[:, 7:10], forces, atol=1e-3)
    assert largest_force_sum(rows) < 1e-5


def stretch_forces(atoms, active, h=1e-4):
    """Forces on a diatomic from PySCF CASCI energies of the stretched and
    compressed bond: a stretch keeps the pi pairs degenerate, and the energy is
    the same whichever orbitals of a pair the active space takes."""
    symbols = [atom.split()[0] for atom in atoms]
    first, second = (np.array([float(x) for x in atom.split()[1:]]) for atom in atoms)
    bond = (second - first) / np.linalg.norm(second - first)
    energies = []
    for shift in (h, -h):
        moved = "%s %.12f %.12f %.12f" % (symbols[1], *(second + shift * bond))
        energies.append(exact_energy([atoms[0], moved], active))
    slope = (energies[0] - energies[1]) / (2 * h / 0.52917721067)
    return np.array([slope * bond, -slope * bond])


@pytest.mark.parametrize("name,atoms,active", [
    ("n2_frozen_active", ["N 0 0 0", "N 0.4 0.5 0.9265"], (4, 4)),
    ("n2_active_virtual", ["N 0 0 0", "N 0.4 0.5 0.9265"], (2, 2)),
])
def test_degenerate_pair_split_by_the_active_space_follows_the_references_pick(zarnex, tmp_path, name, atoms,
                                                                               active):
    """The reference's own pick of an exactly degenerate pair defines its energy:
    the displaced orbitals are turned to it."""
    folder = forces_run(zarnex, tmp_path / name, atoms, active, 0.001)
    assert record(folder, "error.log")["status"] == [0]
    rows = trajectory(folder)
    assert rows[0, 10] == pytest.approx(exact_energy(atoms, active), abs=1e-5)
    np.testing.assert_allclose(rows[:, 7:10], stretch_forces(atoms, active), atol=1e-4)
    assert largest_force_sum(rows) < 1e-5


def level_gap_message(atoms, first, second):
    mol = gto.M(atom="; ".join(atoms), basis="sto-3g", unit="Angstrom", verbose=0)
    levels = scf.RHF(mol).run(conv_tol=1e-12).mo_energy
    return "ERROR: orbitals %d and %d (levels %.2e Eh apart) are too close to be followed over this displacement" \
        % (first, second, levels[second - 1] - levels[first - 1])


@pytest.mark.parametrize("name,atoms,active,delta,orbitals", [
    ("ch4", CH4_DISTORTED, (4, 4), 0.02, (3, 4)),
    ("c2h2", C2H2_BENT, (2, 2), 0.02, (6, 7)),
    # Not turned past following, but too far for central differences: the sum shows it.
    ("ch4_sum", CH4_DISTORTED, (4, 4), 0.0025, None),
])
def test_a_step_too_large_for_close_orbitals_fails_the_geometry(zarnex, tmp_path, name, atoms, active, delta,
                                                                orbitals):
    folder = forces_run(zarnex, tmp_path / name, atoms, active, delta)
    status = record(folder, "error.log")
    assert status["status"] == [-1]
    expected = level_gap_message(atoms, *orbitals) if orbitals else "ERROR: the forces of this geometry sum to "
    assert status["message"][0].startswith(expected), status["message"][0]
    assert not (folder / "MD_trajectory.csv").exists()


def test_lih_frozen_core_trajectory_conserves_energy_with_casci_forces(zarnex, tmp_path):
    """The hydrogen moves off the axis: the pi pair splits and the displaced SCFs turn
    it their own way. Forces at every step are PySCF's at the step's geometry, and the
    total energy stays as velocity Verlet keeps it."""
    atoms = ["Li 0 0 0", "H 0 0 1.8"]
    text = MD % "SD" + "nfrozen = 1\nMD_step_number = 2\nMD_step_size = 0.2\n" \
        "MD_velocity = {\n0 0 0\n0.02 0.01 -0.01\n}\n" + geoms_block(atoms)
    folder = run(zarnex, tmp_path, text)
    assert record(folder, "error.log")["status"] == [0]
    rows = trajectory(folder)
    assert rows.shape == (6, 13)
    for step in range(3):
        here = rows[2 * step:2 * step + 2]
        geometry = ["%s %.6f %.6f %.6f" % (symbol, *row[1:4]) for symbol, row in zip(("Li", "H"), here)]
        forces, energy = casci_forces(geometry, (5, 2))
        assert here[0, 10] == pytest.approx(energy, abs=1e-5)
        np.testing.assert_allclose(here[:, 7:10], forces, atol=2e-4)
    kinetic = rows[0::2, 11]
    assert kinetic[0] > 1e-4
    assert np.ptp(rows[0::2, 12]) < 1e-5


def h2_curve_period(r0):
    """Harmonic period (fs) of H2 from a fit of PySCF FCI energies around r0."""
    distances = r0 + np.linspace(-0.02, 0.02, 9)
    energies = [exact_energy(h2(r)) for r in distances]
    bohr = 0.52917721067
    k = 2 * np.polyfit((distances - r0) / bohr, energies, 4)[-3]
    mass = 1.007825 / 0.000548579909067 / 2
    return 2 * np.pi * np.sqrt(mass / k) * 0.024189


def bond_lengths(rows):
    first, second = rows[0::2, 1:4], rows[1::2, 1:4]
    return np.linalg.norm(second - first, axis=1)


def test_h2_trajectory_conserves_energy_and_oscillates_harmonically(zarnex, tmp_path):
    steps = {0.4: 24, 0.2: 48}
    runs = {}
    for dt, count in steps.items():
        text = MD % "D" + "MD_step_number = %d\nMD_step_size = %g\n" % (count, dt) + geoms_block(h2(0.78))
        folder = run(zarnex, tmp_path / ("dt%g" % dt), text)
        assert record(folder, "error.log")["status"] == [0]
        runs[dt] = trajectory(folder)
        assert runs[dt].shape == (2 * (count + 1), 13)
    drift = {dt: np.ptp(rows[0::2, 12]) for dt, rows in runs.items()}
    kinetic = np.ptp(runs[0.2][0::2, 11])
    assert kinetic > 1e-3
    # Velocity Verlet: the total energy wobbles with the square of the step.
    assert drift[0.2] < 0.03 * kinetic
    assert 2.5 < drift[0.4] / drift[0.2] < 6
    # The bond starts stretched at rest: its first minimum comes after half a period.
    rows = runs[0.2]
    r = bond_lengths(rows)
    times = rows[0::2, 0]
    i = int(np.argmin(r))
    assert 0 < i < len(r) - 1
    a, b, _ = np.polyfit(times[i - 1:i + 2], r[i - 1:i + 2], 2)
    half_period = -b / (2 * a)
    r_min = r[i]
    assert 2 * half_period == pytest.approx(h2_curve_period(0.5 * (0.78 + r_min)), rel=0.03)


def test_deuterium_moves_with_its_own_mass_on_the_hydrogen_surface(zarnex, tmp_path):
    # One Verlet step from rest: the same forces, displacements in the inverse mass ratio.
    mass = {"H": 1.007825, "D": 2.01410178, "T": 3.0160492}
    forces, expected = casci_forces(["H 0 0 0", "H 0 0 0.9"])
    moved = {}
    for first, second in [("H", "H"), ("D", "T")]:
        text = MD % "SD" + "MD_step_number = 1\nMD_step_size = 1.0\n" + geoms_block(
            ["%s 0 0 0" % first, "%s 0 0 0.9" % second])
        folder = run(zarnex, tmp_path / (first + second), text)
        assert record(folder, "error.log")["status"] == [0]
        rows = trajectory(folder)
        assert rows[0, 10] == pytest.approx(expected, abs=1e-6)
        np.testing.assert_allclose(rows[0:2, 7:10], forces, atol=2e-4)
        moved[first + second] = rows[2:4, 3] - rows[0:2, 3]
    assert min(abs(moved["HH"])) > 5e-3
    ratios = moved["DT"] / moved["HH"]
    assert ratios == pytest.approx([mass["H"] / mass["D"], mass["H"] / mass["T"]], rel=1e-3)


def test_trajectory_and_topology_layouts(zarnex, tmp_path):
    text = MD % "D" + "MD_step_number = 3\nMD_step_size = 0.2\nMD_save_trajectory = traj.csv\n" \
        "MD_save_topology = topo.txt\n" + geoms_block(h2(0.74))
    folder = run(zarnex, tmp_path, text)
    assert record(folder, "error.log")["status"] == [0]
    lines = (folder / "traj.csv").read_text().split("\n")
    assert lines[-1] == "" and len(lines) == 2 * 4 + 1
    decimals = [4] + [6] * 6 + [8] * 3 + [10] * 3
    for line in lines[:-1]:
        fields = line.split(",")
        assert [len(f.split(".")[1]) for f in fields] == decimals
    assert [line.split(",")[0] for line in lines[:-1:2]] == ["0.0000", "0.2000", "0.4000", "0.6000"]
    assert lines[0].split(",")[4:7] == ["0.000000"] * 3
    assert (folder / "topo.txt").read_text() == "@\n2\n\n@\nH H \n\n@\ncharge = 0, spin = 1\n"
    progress = record(folder, "progress_1.dat")
    assert progress["cur_iters"] == [3] and progress["total_num"] == [3]
    assert progress["progress"][0] == pytest.approx(1.0)
    report = (folder / "results.zarnexout").read_text()
    assert "MD_trajectory" in report and "MD_topology" in report


@pytest.mark.parametrize("atoms,extra,message", [
    (h2(0.74), "MD_velocity = 0 0 0.01 0 0\n", "getAtomParameters fails"),
    (["Xq 0 0 0", "H 0 0 0.74"], "", 'ERROR: no atomic mass for the element "Xq"'),
    (h2(0.74), "MD_delta_r = 0\n", "ERROR: MD_delta_r = 0 is no displacement: the forces divide by it"),
])
def test_md_refusals_reach_the_error_record(zarnex, tmp_path, atoms, extra, message):
    folder = run(zarnex, tmp_path, MD % "D" + "MD_step_number = 2\n" + extra + geoms_block(atoms))
    status = record(folder, "error.log")
    assert status["status"] == [-1] and status["message"][0].startswith(message)
    assert not (folder / "MD_trajectory.csv").exists()


@pytest.mark.parametrize("extra,warning,lines", [
    ("MD_step_number = -1\n",
     "WARNING: MD_step_number = -1 is negative: no MD step is run and the trajectory is empty", 0),
    ("MD_step_number = 0\nMD_delta_r = -0.001\n",
     "WARNING: MD_delta_r = -0.001 is negative: the forces are the same central differences as with "
     "MD_delta_r = 0.001", 2),
])
def test_md_settings_that_look_like_slips_run_as_given_with_a_warning(zarnex, tmp_path, capfd, extra, warning,
                                                                      lines):
    atoms = ["H 0 0 0", "H 0 0 0.9"]
    log = "logfile_name = %s\nconsole_level = 2\nlogfile_level = 2\n" % (tmp_path / "zarnex.log")
    folder = run(zarnex, tmp_path, MD % "SD" + extra + geoms_block(atoms) + log)
    out, err = capfd.readouterr()
    assert_warned_everywhere(folder, warning, out + err)
    rows = trajectory(folder)
    assert rows.shape == (lines, 13)
    if lines:
        np.testing.assert_allclose(rows[:, 7:10], casci_forces(atoms)[0], atol=5e-5)


def test_noisy_machine_forces_use_values_measured_at_the_optimum(zarnex, tmp_path):
    """The noisy machine's loss keeps no term values: the forces measure them again
    at the optimum, with shots, and agree with the exact ones within the shot error."""
    atoms = ["H 0 0 0", "H 0 0 0.9"]
    exact = run(zarnex, tmp_path / "exact", MD % "D" + "MD_step_number = 0\n" + geoms_block(atoms))
    energy = run(zarnex, tmp_path / "energy", (MD % "D").replace("task = MD", "task = energy") + geoms_block(atoms))
    theta = float(record(energy, "result_1.dat")["best_para"][0])
    noisy_keys = MD.replace("backend = cpu", "backend = noise").replace("optimizer = L-BFGS-B", "optimizer = Nelder-Mead") \
        .replace("init_para_type = Zero", "init_para_type = input {\n%.10f\n}" % theta) \
        .replace("iters = 500", "iters = 1").replace("fcalls = 5000", "fcalls = 3")
    noisy = run(zarnex, tmp_path / "noisy", noisy_keys % "D" + "MD_step_number = 0\n"
                "noise_model = DEPOLARIZING_KRAUS_OPERATOR\ngate_types = CNOT_GATE\nprobability = 0\n"
                "shots = 2000\n" + geoms_block(atoms))
    assert record(noisy, "error.log")["status"] == [0]
    forces = trajectory(exact)[:, 9]
    assert abs(forces[0]) > 0.05
    np.testing.assert_allclose(trajectory(noisy)[:, 9], forces, atol=0.03)
