"""Continuing an interrupted run (restore = T), and grouped measurement in whole runs.

A run is killed (SIGKILL, in a child process) at moments chosen by its progress;
every record it leaves must parse, and the continued run must end with the
energies of an uninterrupted run and of PySCF. The same holds from fixed kill moments, whose
records are rebuilt from an uninterrupted run's. Records that are corrupt or belong to another
configuration are refused.
"""
import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys

import numpy as np
import pytest
from pyscf import fci, gto, mcscf, scf

from test_driver import BASE, dense, geoms_block, h2, record, recorded_pauli, run

# A continued geometry computes with the uninterrupted run's Hamiltonian, but its
# optimizer starts afresh from the recorded point and stops within its own tolerance
# of where the uninterrupted run stopped: over the kill moments of the tests below,
# Nelder-Mead and Powell within 1e-12 Eh, COBYLA within 1e-6 Eh.
CONTINUED_TOLERANCE = {"Nelder-Mead": 1e-8, "Powell": 1e-8, "COBYLA": 1e-5}
# How close a continued run ends to PySCF's energies: COBYLA's uninterrupted runs
# already stop up to 1e-5 from them.
RECORD_TOLERANCE = 2e-5

CHILD = """
import sys
import pyzarnex
pyzarnex.set_current_execute_path(sys.argv[1])
pyzarnex.directly_run_config(sys.argv[2])
"""

# (name, configuration lines, PySCF reference of each geometry)
H2_PES = ("H 0 0 0", "H 0 0 0.74"), (0.6, 0.9, 1.3)
LIH_PES = ("Li 0 0 0", "H 0 0 1.6"), (1.45, 1.7)


def pes_config(atoms, distances, optimizer):
    return (BASE.replace("task = energy", "task = PES").replace("optimizer = Nelder-Mead", "optimizer = " + optimizer)
            + "geoms = {\n%s\n}\n" % "\n".join(atoms)
            + "PES_atoms = 1,2\nPES_values = %s\n" % ",".join(str(d) for d in distances)
            + ("active = 2,2\n" if atoms[0].startswith("Li") else "") + "omp_num_threads = 1\n")


def pyscf_energy(atoms, distance):
    mol = gto.M(atom="%s 0 0 0; %s 0 0 %r" % (atoms[0].split()[0], atoms[1].split()[0], distance),
                basis="sto-3g", verbose=0)
    mf = scf.RHF(mol).run(conv_tol=1e-11)
    if mol.nelectron == 2:
        return fci.FCI(mf).kernel()[0]
    return mcscf.CASCI(mf, 2, 2).run(verbose=0).e_tot


@pytest.fixture(autouse=True)
def in_scratch_folder(tmp_path, monkeypatch):
    """Optimizers keep their checkpoint files in the working folder: a temporary one,
    shared by a run's child and its continuation."""
    monkeypatch.chdir(tmp_path)


def write_config(folder, text):
    folder.mkdir(exist_ok=True)
    path = folder / "run.cfg"
    path.write_text(text + "datadir = %s/\n" % folder)
    return path


def records_of(folder):
    """Every record the run wrote (its temporary files excepted)."""
    return sorted(name for name in os.listdir(folder) if name.endswith((".dat", ".log")))


def energies(folder, count):
    return [record(folder, "result_%d.dat" % i)["energy"][0] for i in range(1, count + 1)]


# The child's console goes into a pipe of one page, read in pieces of READ bytes:
# it can write at most SLACK bytes past the last line read before it waits for
# the pipe. A kill right after a line therefore lands within SLACK bytes of
# console output after it, however fast or busy the machine, and never after the
# run's end when more than SLACK bytes follow that line in a whole run.
PIPE = 4096
READ = 256
SLACK = PIPE + READ
EVALUATION = b"fcall ="


def console_child(data_dir, config):
    """The run in a child whose console (every evaluation shown) goes into a pipe of
    one page; the child and the reading end."""
    read, write = os.pipe()
    fcntl.fcntl(write, fcntl.F_SETPIPE_SZ, PIPE)
    assert fcntl.fcntl(write, fcntl.F_GETPIPE_SZ) == PIPE
    child = subprocess.Popen([sys.executable, "-c", CHILD, data_dir, str(config)], stdout=write,
                             stderr=subprocess.DEVNULL)
    os.close(write)
    return child, read


def console_lines(read):
    """The child's console, line by line, read a piece at a time."""
    rest = b""
    while True:
        piece = os.read(read, READ)
        if not piece:
            if rest:
                yield rest
            return
        lines = (rest + piece).split(b"\n")
        rest = lines.pop()
        yield from lines


def whole_console(data_dir, config):
    """A whole run in a child; its console lines."""
    child, read = console_child(data_dir, config)
    try:
        lines = list(console_lines(read))
    finally:
        os.close(read)
        child.wait()
    assert child.returncode == 0
    return lines


def kill_points(lines, count):
    """count evaluations, spread evenly over those followed by more than twice SLACK
    bytes of console output: kills after them land before the run's end."""
    after = 0
    candidates = []
    for k in range(len(lines) - 1, -1, -1):
        if EVALUATION in lines[k] and after > 2 * SLACK:
            candidates.append(sum(EVALUATION in line for line in lines[:k + 1]))
        after += len(lines[k]) + 1
    candidates.sort()
    assert len(candidates) >= count
    return [candidates[round(i * (len(candidates) - 1) / (count - 1))] for i in range(count)]


def killed_run(data_dir, config, evaluations):
    """Runs the configuration in a child and kills it (SIGKILL) right after its console
    has shown that many evaluations; True when the child was still running."""
    child, read = console_child(data_dir, config)
    try:
        shown = 0
        for line in console_lines(read):
            shown += EVALUATION in line
            if shown == evaluations:
                break
        killed = child.poll() is None
        child.send_signal(signal.SIGKILL)
    finally:
        os.close(read)
        child.wait()
    return killed


@pytest.mark.parametrize("optimizer", ["Nelder-Mead", "Powell", "COBYLA"])
@pytest.mark.parametrize("molecule", ["H2", "LiH"])
def test_killed_runs_continue_to_the_uninterrupted_energies(zarnex, data_dir, tmp_path, molecule, optimizer):
    atoms, distances = H2_PES if molecule == "H2" else LIH_PES
    text = pes_config(atoms, distances, optimizer) + "print_iters = T\n"
    count = len(distances)
    reference = [pyscf_energy(atoms, d) for d in distances]

    whole = tmp_path / "whole"
    lines = whole_console(data_dir, write_config(whole, text))
    uninterrupted = energies(whole, count)
    # COBYLA stops when its trust region is below the parameter tolerance: within 1e-5.
    assert uninterrupted == pytest.approx(reference, abs=1e-5 if optimizer == "COBYLA" else 1e-6)

    for moment in kill_points(lines, 5):
        folder = tmp_path / ("kill%d" % moment)
        config = write_config(folder, text)
        assert killed_run(data_dir, config, moment), moment
        for name in records_of(folder):
            with open(folder / name) as f:
                json.load(f)
        finished = [i for i in range(1, count + 1) if (folder / ("result_%d.dat" % i)).exists()]
        assert len(finished) < count, moment
        continued = len(finished) + 1
        left = folder / ("restore_%d.dat" % continued)
        before = record(folder, left.name) if left.exists() else None
        zarnex.directly_run_config(str(write_config(folder, text + "restore = T\n")))
        assert record(folder, "error.log")["status"] == [0]
        if before is not None:
            # The counts and time go on from the interrupted run's last evaluation.
            after = record(folder, "result_%d.dat" % continued)
            assert after["fcalls"][0] > before["fcalls"][0]
            assert after["iters"][0] >= before["iters"][0]
            assert after["time_used"][0] >= before["time"][0]
        for i in range(1, count + 1):
            assert record(folder, "error_%d.log" % i)["status"] == [0], i
        where = "killed after evaluation %d" % moment
        assert energies(folder, count) == pytest.approx(uninterrupted, abs=CONTINUED_TOLERANCE[optimizer]), where
        assert energies(folder, count) == pytest.approx(reference, abs=RECORD_TOLERANCE), where


def h2_case(optimizer, mapping="JW", extra=""):
    """H2 at 0.74 and 1.1 A (PES)."""
    def build(_):
        text = pes_config(("H 0 0 0", "H 0 0 0.74"), (0.74, 1.1), optimizer)
        text = text.replace("mapping = JW", "mapping = " + mapping) + extra
        return text, [pyscf_energy(("H", "H"), d) for d in (0.74, 1.1)]
    return build


def lih_case(optimizer, distances, orbitals=5, mapping="JW", extra=""):
    """LiH with two electrons in `orbitals` orbitals: five when its 1s orbital is frozen
    (ten qubits), fewer in an active window."""
    window = "nfrozen = 1\n" if orbitals == 5 else "active = %d,2\n" % orbitals

    def build(_):
        text = (BASE.replace("optimizer = Nelder-Mead", "optimizer = " + optimizer)
                .replace("mapping = JW", "mapping = " + mapping)
                + geoms_block(*(["Li 0 0 0", "H 0 0 %r" % d] for d in distances))
                + window + "omp_num_threads = 1\n" + extra)
        return text, [lih_reference(d, orbitals) for d in distances]
    return build


def lih_reference(distance, orbitals):
    mol = gto.M(atom="Li 0 0 0; H 0 0 %r" % distance, basis="sto-3g", verbose=0)
    mf = scf.RHF(mol).run(conv_tol=1e-11)
    return mcscf.CASCI(mf, orbitals, 2).run(verbose=0).e_tot


def user_hamiltonian_case(source):
    """A user's Pauli Hamiltonian: H2's from a finished run, scaled so that its
    coefficients carry more than six decimals; its lowest eigenvalue."""
    scale = 1 + np.pi * 1e-7
    terms = {k: float("%.12f" % (v * scale))
             for k, v in json.loads(record(source, "molecule_1.dat")["pauli"][0]).items()}
    lines = "\n".join("%s : %.12f" % (k, v) if k else "%.12f" % v for k, v in terms.items())
    text = (BASE.replace("init_para_type = MP2", "init_para_type = Zero")
            + "hamiltonian = {\n%s\n}\nnelec = 2\nomp_num_threads = 1\n" % lines)
    return text, [np.linalg.eigvalsh(dense(json.dumps(terms), 4))[0]]


def evaluated_points(folder, geometry):
    """(parameters, energy) of every evaluation a killed run recorded for the geometry."""
    points = []
    if (folder / ("optimized_%d.dat" % geometry)).exists():
        rows = record(folder, "optimized_%d.dat" % geometry)
        points += zip(rows["para"], rows["energy"])
    last = record(folder, "restore_%d.dat" % geometry)
    return points + [(last["para"][0], last["energy"][0])]


# The case's configuration and exact energies, and how close a continued run ends to the
# uninterrupted one: its optimizer starts afresh from the recorded point. Over 12 to 40
# kill moments of each run L-BFGS-B stopped within 2.2e-9 Eh of the uninterrupted energy,
# Nelder-Mead within 1e-13 Eh and COBYLA (stopping on an improvement below fatol) within
# 4e-8 Eh; COBYLA at xatol = 1e-2 stops up to 7.5e-4 Eh away wherever it starts. The
# reduced LiH window's L-BFGS-B run has eight kill moments, after which it stopped within
# 1e-8 Eh.
CONTINUED_CASES = {
    "H2-COBYLA": (h2_case("COBYLA"), 2e-7),
    "H2-L-BFGS-B": (h2_case("L-BFGS-B"), 2e-8),
    "H2-reduced-BK-L-BFGS-B": (h2_case("L-BFGS-B", "BK", "reorder = T\n"), 2e-8),
    "LiH-frozen-core-COBYLA": (lih_case("COBYLA", (1.6,), extra="xatol = 1e-2\n"), 3e-3),
    "LiH-frozen-core-L-BFGS-B": (lih_case("L-BFGS-B", (1.6, 1.45)), 2e-8),
    # Eight spin orbitals, where the reduction makes distinct terms one Pauli string.
    "LiH-window-reduced-BK-L-BFGS-B": (lih_case("L-BFGS-B", (1.6, 1.45), 4, "BK", "reorder = T\n"), 3e-8),
    "user-Hamiltonian-Nelder-Mead": (user_hamiltonian_case, 1e-8),
}


@pytest.mark.parametrize("case", CONTINUED_CASES)
def test_continued_runs_compute_with_the_uninterrupted_hamiltonian(zarnex, data_dir, tmp_path, finished_h2, case):
    # The molecule record holds each coefficient with six decimals: a continuation that
    # minimised that text ended 1.0e-6 Eh below H2's exact energy, and 5.7e-6 Eh above
    # the uninterrupted run for frozen-core LiH.
    build, tolerance = CONTINUED_CASES[case]
    text, exact = build(finished_h2[0])
    text += "print_iters = T\n"
    count = len(exact)
    whole = tmp_path / "whole"
    lines = whole_console(data_dir, write_config(whole, text))
    uninterrupted = energies(whole, count)
    for moment in kill_points(lines, 4)[1:3]:
        folder = tmp_path / ("kill%d" % moment)
        config = write_config(folder, text)
        assert killed_run(data_dir, config, moment), moment
        continued = sum((folder / ("result_%d.dat" % i)).exists() for i in range(1, count + 1)) + 1
        points = evaluated_points(folder, continued) if (folder / ("restore_%d.dat" % continued)).exists() else []
        zarnex.directly_run_config(str(write_config(folder, text + "restore = T\n")))
        where = "killed after evaluation %d" % moment
        assert record(folder, "error.log")["status"] == [0], where
        # A geometry stopped before its first record starts afresh; any other starts from a
        # recorded point, where its first evaluation gives the energy recorded there.
        if points:
            first = record(folder, "optimized_%d.dat" % continued)
            # (Parameters read back from a record may be one unit of the last place off.)
            recorded = [energy for para, energy in points if np.allclose(para, first["para"][0], rtol=1e-13, atol=0)]
            assert recorded, where
            assert first["energy"][0] == pytest.approx(recorded[0], abs=1e-10), where
        result = energies(folder, count)
        assert result == pytest.approx(uninterrupted, abs=tolerance), where
        assert [recorded_pauli(folder, i) for i in range(1, count + 1)] == \
            [recorded_pauli(whole, i) for i in range(1, count + 1)], where
        # Never below the exact energy (PySCF's integrals differ from ours by about 1e-9 Eh).
        assert min(np.array(result) - exact) > -1e-8, where


def records_after(whole, folder, geometry, moment):
    """The records a kill right after evaluation `moment` of `geometry` leaves: the
    earlier geometries finished, this one with its molecule, iteration and restore
    records as they stood then (as the driver writes them), the later ones not begun."""
    folder.mkdir()
    for i in range(1, geometry):
        for name in ("result_%d.dat", "restore_%d.dat", "molecule_%d.dat", "optimized_%d.dat", "error_%d.log"):
            shutil.copy(whole / (name % i), folder)
    shutil.copy(whole / ("molecule_%d.dat" % geometry), folder)
    rows = record(whole, "optimized_%d.dat" % geometry)
    kept = {column: values[:moment] for column, values in rows.items()}
    (folder / ("optimized_%d.dat" % geometry)).write_text(json.dumps(kept, separators=(",", ":")))
    last = moment - 1
    init = record(whole, "restore_%d.dat" % geometry)["init_para"]
    restore = {"molecular_index": [geometry], "iters": [rows["iters"][last]], "fcalls": [rows["index"][last]],
               "energy": [rows["energy"][last]], "time": [0.5], "init_para": init, "para": [rows["para"][last]],
               "grad": [rows["grad"][last]]}
    (folder / ("restore_%d.dat" % geometry)).write_text(json.dumps(restore, separators=(",", ":")))


def kill_moments(energies):
    """Every tenth evaluation, and the four that lie farthest above the lowest energy
    reached before them: a line search's far trial points, where the last evaluated
    parameters are far from the best ones."""
    lowest = [min(energies[: k + 1]) for k in range(len(energies))]
    farthest = sorted(range(len(energies)), key=lambda k: lowest[k] - energies[k])[:4]
    return sorted(set(range(10, len(energies) + 1, 10)) | {k + 1 for k in farthest})


@pytest.mark.parametrize("optimizer", ["Nelder-Mead", "Powell"])
def test_continuations_from_fixed_kill_moments_reach_the_uninterrupted_energies(zarnex, tmp_path, optimizer):
    # H2 at 0.6 A stopped right after Powell's trial point (-0.087, -1.618), 1.97 Eh above
    # the best point reached, continued from that point to a stationary point 1.5e-2 Eh
    # above the optimum, and at 1.3 A from (-0.279, 1.0) into a valley where it spent
    # its 5000 evaluations and stopped 2.5e-5 Eh short. A continuation now starts from
    # the lowest energy of the iteration record.
    atoms, distances = H2_PES
    text = pes_config(atoms, distances, optimizer)
    whole = run(zarnex, tmp_path / "whole", text)
    uninterrupted = energies(whole, len(distances))
    for geometry in range(1, len(distances) + 1):
        history = record(whole, "optimized_%d.dat" % geometry)["energy"]
        for moment in kill_moments(history):
            folder = tmp_path / ("g%d_k%d" % (geometry, moment))
            records_after(whole, folder, geometry, moment)
            zarnex.directly_run_config(str(write_config(folder, text + "restore = T\n")))
            where = "geometry %d, killed after evaluation %d" % (geometry, moment)
            assert record(folder, "error.log")["status"] == [0], where
            result = record(folder, "result_%d.dat" % geometry)
            assert result["message"] == ["Optimization terminated successfully."], where
            assert result["fcalls"][0] > moment, where
            assert energies(folder, len(distances)) == pytest.approx(uninterrupted,
                                                                     abs=CONTINUED_TOLERANCE[optimizer]), where


@pytest.fixture(scope="module")
def finished_h2(tmp_path_factory, data_dir):
    import pyzarnex
    pyzarnex.set_current_execute_path(data_dir)
    text = BASE + geoms_block(h2(0.74), h2(1.1))
    return run(pyzarnex, tmp_path_factory.mktemp("h2") / "h2", text), text


@pytest.fixture
def two_h2(zarnex, finished_h2, tmp_path):
    """A copy of a finished two-geometry H2 run; the tests then make it look interrupted."""
    source, text = finished_h2
    folder = tmp_path / "h2"
    shutil.copytree(source, folder)
    # The records name their folder only through the configuration, written anew by each test.
    return folder, text


def restore_failure(zarnex, folder, text):
    """The run's failure, as error.log records it."""
    zarnex.directly_run_config(str(write_config(folder, text + "restore = T\n")))
    status = record(folder, "error.log")
    assert status["status"] == [-1]
    return status["message"][0]


def test_finished_geometries_keep_their_optimum_and_the_interrupted_one_continues(zarnex, two_h2):
    folder, text = two_h2
    first = record(folder, "result_1.dat")
    second = record(folder, "result_2.dat")
    last_evaluation = record(folder, "restore_2.dat")
    os.remove(folder / "result_2.dat")
    # Stopped after geometry 1's result but before its status record.
    (folder / "error_1.log").write_text(json.dumps(
        {"status": [2], "message": ["IN PROGRESS: the run has not ended"], "task_id": [""]}))
    zarnex.directly_run_config(str(write_config(folder, text + "restore = T\n")))
    # Geometry 1 is not run again; geometry 2 goes on from its last evaluation.
    assert record(folder, "result_1.dat") == first
    assert record(folder, "result_2.dat")["energy"][0] == pytest.approx(second["energy"][0],
                                                                        abs=CONTINUED_TOLERANCE["Nelder-Mead"])
    assert record(folder, "result_2.dat")["fcalls"][0] > last_evaluation["fcalls"][0]
    report = (folder / "results.zarnexout").read_text()
    assert "energy2" in report
    assert record(folder, "error.log")["status"] == [0]
    assert [record(folder, "error_%d.log" % i)["status"] for i in (1, 2)] == [[0], [0]]

    assert restore_failure(zarnex, folder, text) == "Cannot restore, the job is finished!"


def test_geometries_after_the_continued_one_run_afresh(zarnex, two_h2):
    folder, text = two_h2
    # Stopped in geometry 1: geometry 2 has not begun.
    for name in ("result_1.dat", "result_2.dat", "restore_2.dat", "molecule_2.dat", "optimized_2.dat"):
        os.remove(folder / name)
    zarnex.directly_run_config(str(write_config(folder, text + "restore = T\n")))
    assert record(folder, "error.log")["status"] == [0]
    reference = [pyscf_energy(("H", "H"), 0.74), pyscf_energy(("H", "H"), 1.1)]
    assert energies(folder, 2) == pytest.approx(reference, abs=RECORD_TOLERANCE)
    # Geometry 2 started from its own initial parameters, not from geometry 1's.
    assert record(folder, "result_2.dat")["init_para"] != record(folder, "result_1.dat")["init_para"]


def test_reduced_hamiltonian_of_a_record_is_not_reduced_again(zarnex, tmp_path):
    text = BASE.replace("mapping = JW", "mapping = BK") + "reorder = T\n" + geoms_block(h2(0.74), h2(1.1))
    folder = run(zarnex, tmp_path / "bk", text)
    os.remove(folder / "result_2.dat")
    zarnex.directly_run_config(str(write_config(folder, text + "restore = T\n")))
    assert record(folder, "error.log")["status"] == [0]
    assert energies(folder, 2)[1] == pytest.approx(pyscf_energy(("H", "H"), 1.1), abs=RECORD_TOLERANCE)


def test_user_defined_hamiltonian_run_continues(zarnex, two_h2, tmp_path):
    source, _ = two_h2
    terms = json.loads(record(source, "molecule_1.dat")["pauli"][0])
    lines = "\n".join("%s : %.12f" % (k, v) if k else "%.12f" % v for k, v in terms.items())
    text = BASE.replace("init_para_type = MP2", "init_para_type = Zero") + "hamiltonian = {\n%s\n}\nnelec = 2\n" % lines
    folder = run(zarnex, tmp_path / "user", text)
    os.remove(folder / "result_1.dat")
    zarnex.directly_run_config(str(write_config(folder, text + "restore = T\n")))
    assert record(folder, "error.log")["status"] == [0]
    assert energies(folder, 1)[0] == pytest.approx(pyscf_energy(("H", "H"), 0.74), abs=RECORD_TOLERANCE)
    assert restore_failure(zarnex, folder, text) == "Cannot restore, the job is finished!"


@pytest.mark.parametrize("change,message", [
    (lambda text: text.replace("1.100000", "1.300000"), "does not belong to this configuration"),
    (lambda text: text.replace("excited_level = SD", "excited_level = D"), "does not belong to this configuration"),
    # The same qubits and parameters, another operator.
    (lambda text: text.replace("mapping = JW", "mapping = P"),
     "does not belong to this configuration: its Hamiltonian is not the one geometry 2 builds"),
])
def test_records_of_another_configuration_are_refused(zarnex, two_h2, change, message):
    folder, text = two_h2
    os.remove(folder / "result_2.dat")
    assert message in restore_failure(zarnex, folder, change(text))
    assert not (folder / "result_2.dat").exists()


@pytest.mark.parametrize("damage,message", [
    (lambda t: t[: len(t) // 2], "is not a record file"),
    (lambda t: "", "is an empty file!"),
    (lambda t: t.replace('"molecular_index":[2]', '"molecular_index":[7]'), "is corrupt"),
    (lambda t: t.replace('"fcalls"', '"calls"'), 'has the column "calls" where "fcalls" belongs'),
])
def test_corrupt_restore_records_are_refused(zarnex, two_h2, damage, message):
    folder, text = two_h2
    os.remove(folder / "result_2.dat")
    path = folder / "restore_2.dat"
    path.write_text(damage(path.read_text()))
    assert message in restore_failure(zarnex, folder, text)


@pytest.mark.parametrize("damage", [
    lambda t: t[: len(t) // 2],
    lambda t: "",
    lambda t: t.replace('"para":[[', '"para":[[0.5,'),
    lambda t: t.replace('"energy":[', '"energy":[-99,'),
])
def test_iteration_record_that_does_not_fit_leaves_the_last_evaluation(zarnex, two_h2, damage):
    # The iteration record only offers a better start; the restore record still holds.
    folder, text = two_h2
    second = record(folder, "result_2.dat")["energy"][0]
    os.remove(folder / "result_2.dat")
    path = folder / "optimized_2.dat"
    path.write_text(damage(path.read_text()))
    zarnex.directly_run_config(str(write_config(folder, text + "restore = T\n")))
    assert record(folder, "error.log")["status"] == [0]
    assert record(folder, "result_2.dat")["energy"][0] == pytest.approx(second, abs=CONTINUED_TOLERANCE["Nelder-Mead"])


def test_corrupt_molecule_record_is_refused(zarnex, two_h2):
    folder, text = two_h2
    os.remove(folder / "result_2.dat")
    path = folder / "molecule_2.dat"
    molecule = json.loads(path.read_text())
    molecule["pauli"] = ["{}"]
    path.write_text(json.dumps(molecule, separators=(",", ":")))
    assert "its Pauli Hamiltonian has no terms" in restore_failure(zarnex, folder, text)


def shifted_term(text, shift):
    """A molecule record whose last Pauli coefficient is off by shift."""
    molecule = json.loads(text)
    pauli = json.loads(molecule["pauli"][0])
    last = list(pauli)[-1]
    pauli[last] += shift
    molecule["pauli"] = [json.dumps(pauli)]
    return json.dumps(molecule, separators=(",", ":"))


@pytest.mark.parametrize("damage,message", [
    (lambda t: shifted_term(t, 5e-6), "its Hamiltonian is not the one geometry 2 builds (the term "),
    (lambda t: t.replace('"nfrozen":[0]', '"nfrozen":[1]'), "its nfrozen is 1, geometry 2 has 0"),
])
def test_molecule_record_of_another_hamiltonian_is_refused(zarnex, two_h2, damage, message):
    folder, text = two_h2
    os.remove(folder / "result_2.dat")
    path = folder / "molecule_2.dat"
    path.write_text(damage(path.read_text()))
    failure = restore_failure(zarnex, folder, text)
    assert failure.startswith("Restore failed, ")
    assert "/molecule_2.dat does not belong to this configuration: " + message in failure
    assert not (folder / "result_2.dat").exists()


def test_continuation_removes_the_temporary_files_of_its_records(zarnex, two_h2):
    folder, text = two_h2
    os.remove(folder / "result_2.dat")
    # Names the atomic replace of a killed run leaves: <record>.<pid>.<serial>.<16 hex>.tmp.
    leftovers = ["restore_2.dat.31337.41.0123456789abcdef.tmp", "result_2.dat.31337.42.fedcba9876543210.tmp",
                 "optimized_2.dat.31337.40.00000000000000ff.tmp", "error.log.7.0.a0b1c2d3e4f50617.tmp",
                 "error_1.log.31337.3.0123456789abcdef.tmp"]
    others = ["restore_3.dat.31337.41.0123456789abcdef.tmp", "notes.dat.31337.41.0123456789abcdef.tmp",
              "restore_2.dat.31337.41.0123456789abcde.tmp", "restore_2.dat.31337.41.0123456789abcdef.tmp.keep",
              "restore_2.dat.tmp", "scan.tmp"]
    for name in leftovers + others:
        (folder / name).write_text('{"energy":[')
    zarnex.directly_run_config(str(write_config(folder, text + "restore = T\n")))
    assert record(folder, "error.log")["status"] == [0]
    assert not [name for name in leftovers if (folder / name).exists()]
    assert [(folder / name).read_text() for name in others] == ['{"energy":['] * len(others)


def test_grouped_energies_match_pyscf(zarnex, tmp_path):
    text = BASE + geoms_block(h2(0.74), ["Li 0 0 0", "H 0 0 1.6"]) + "active = 2,2\npauli_group = naive\n"
    folder = run(zarnex, tmp_path / "grouped", text)
    reference = [pyscf_energy(("H", "H"), 0.74), pyscf_energy(("Li", "H"), 1.6)]
    assert energies(folder, 2) == pytest.approx(reference, abs=1e-6)


def test_grouped_energy_with_shots_is_within_its_statistical_bound(zarnex, tmp_path):
    # One evaluation at zero parameters: the Hartree-Fock state, whose energy is PySCF's.
    shots = 4000
    text = (BASE + geoms_block(h2(0.74)) + "pauli_group = naive\nbackend = noise\nprobability = 0\n"
            + "shots = %d\n" % shots).replace("init_para_type = MP2", "init_para_type = Zero")
    text = text.replace("fcalls = 5000", "fcalls = 1").replace("iters = 5000", "iters = 1")
    mf = scf.RHF(gto.M(atom="H 0 0 0; H 0 0 0.74", basis="sto-3g", verbose=0)).run(conv_tol=1e-11)
    offsets = []
    for name in ("shots", "again"):
        folder = run(zarnex, tmp_path / name, text)
        first = record(folder, "optimized_1.dat")["energy"][0]
        pauli = json.loads(record(folder, "molecule_1.dat")["pauli"][0])
        weight = sum(abs(c) for term, c in pauli.items() if term.strip())
        # Each measured basis adds at most (its coefficients' size-sum)^2 / shots to the variance.
        assert abs(first - mf.e_tot) < 6 * weight / np.sqrt(shots)
        offsets.append(abs(first - mf.e_tot))
    # The energy was sampled, not computed exactly. One run's sampled terms cancel
    # exactly about once in 200 runs, so one of two runs is asked to show its noise.
    assert max(offsets) > 1e-9
