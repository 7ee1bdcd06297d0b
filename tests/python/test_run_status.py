"""A configuration run either records its energies or says that it failed:
on the console, in the log and in error.log's status. Energies are checked
against PySCF; failures against the records and the captured output."""
import json
import os
import signal
import subprocess
import sys
import time

import pytest
from pyscf import gto

from test_driver import BASE, geoms_block, h2, pyscf_energies, record, run

IN_PROGRESS = 2
H2 = geoms_block(h2(0.74))
USER = BASE.replace("init_para_type = MP2", "init_para_type = Zero") \
    + "hamiltonian = {\n-0.5\nZ0 : %s\nZ1 : 0.2\n}\nnelec = 1\n"
CIRCUIT = BASE.replace("ansatz = UCC", "ansatz = userdefine").replace("init_para_type = MP2", "init_para_type = Zero") \
    + H2 + "circuit = {\n%s\n}\n"
FERMION = CIRCUIT.replace("circuit = {", "fermion = {")


@pytest.mark.parametrize("text, message", [
    # Numbers that do not read name their key.
    (BASE + H2 + "omp_num_threads = many\n", 'ERROR: the value "many" of omp_num_threads is not an integer number'),
    (BASE + H2 + "console_level = loud\n", 'ERROR: the value "loud" of console_level is not an integer number'),
    (BASE + H2 + "grid_level = fine\n", 'ERROR: the value "fine" of grid_level is not an integer number'),
    (BASE + H2 + "hamiltonian_thre = 1e309\n", 'ERROR: the value "1e309" of hamiltonian_thre is out of range'),
    (USER % "0.3" + "nelec = two\n", 'ERROR: the value "two" of nelec is not an integer number'),
    (BASE + H2 + "logfile_name = /dev/null/zarnex.log\n",
     'ERROR: the log file "/dev/null/zarnex.log" (logfile_name) cannot be opened'),
    # Operator texts: non-finite coefficients and leftover characters.
    (USER % "nan", 'The coefficient "nan" in the operator line "Z0 : nan" is not a finite number'),
    (USER % "1e309", 'The coefficient "1e309" in the operator line "Z0 : 1e309" is not a finite number'),
    (USER.replace("Z1 : 0.2", "X3Y4 : 0.2") % "0.3",
     'ERROR: line 3 of the hamiltonian block "********" cannot be read: an item is not X, Y or Z followed by a qubit '
     'index'),
    # User circuits that do not read, refused by the line.
    (CIRCUIT % "RX q[1], (1.570796)", 'ERROR: line 1 of the circuit block "********" cannot be read: an angle is not '
                                      'a number'),
    (CIRCUIT % "H q", 'ERROR: line 1 of the circuit block "********" cannot be read: a qubit is not written q[index]'),
    (CIRCUIT % "X q[-1]", 'ERROR: line 1 of the circuit block "********" cannot be read: a qubit is not written '
                          'q[index]'),
    # Excitations past the qubits or that do not read, whichever way the energies go.
    (FERMION % "5+ 0", "(ansatz = userdefine, fermion) cannot be built: WRONG: the max index 5 is not less than"),
    (FERMION % "2+ 0\n}x", '(ansatz = userdefine, fermion) cannot be built: ERROR: line 2 of the fermion block '
                           '"********" cannot be read'),
    (BASE.replace("slices = 1", "slices = -1") + H2, "slices"),
    # Runs that would compute nothing.
    (BASE.replace("task = energy", "task = enrgy") + H2,
     "ERROR: invalid task enrgy. Only energy, PES or MD is available"),
    (BASE + "geoms = {\nH 0 0 0\nH 0 0 0.74\n", "ERROR: the block geoms = { is not closed by a line }"),
    (BASE, "ERROR: no geometry is given"),
    (BASE + "geoms = {\n}\n", "ERROR: no geometry is given"),
    (BASE + H2 + "backend = gpu\n", "ERROR: there is no GPU back end in this build (backend = gpu)"),
    (BASE.replace("task = energy", "task = PES") + "geoms = {\nH 0 0 -1\nO 0 0 0\nH 0 0 1\n}\n"
     + "PES_atoms = 1,2,3\nPES_values = 90\n", "ERROR: atoms 1, 2 and 3 lie on one line: the scan has no defined axis"),
])
def test_failures_become_the_run_status(zarnex, tmp_path, capfd, text, message):
    assert zarnex.directly_run_config(str(write(tmp_path, text))) is None
    status = record(tmp_path, "error.log")
    assert status["status"] == [-1]
    assert message in status["message"][0]
    assert not (tmp_path / "result_1.dat").exists()
    out, err = capfd.readouterr()
    assert message.splitlines()[0] in out + err


def write(folder, text, name="run.cfg"):
    path = folder / name
    path.write_text(text + "datadir = %s\n" % folder)
    return path


def test_known_tasks_in_any_case_unknown_keys_and_float_texts(zarnex, tmp_path):
    """task = Energy runs the energy task; coordinates in exponent form read as
    written; unknown keys are named in the log; gradient descent without a
    learning rate takes its default step."""
    log = tmp_path / "zarnex.log"
    text = BASE.replace("task = energy", "task = Energy") \
        .replace("optimizer = Nelder-Mead", "optimizer = Gradient-Descent").replace("iters = 5000", "iters = 40") \
        + "geoms = {\nH 0 0 0\nH 0 0 0.0074e2\n}\nactiv = 4,2\nCharge = 1\n" \
        + "logfile_name = %s\nlogfile_level = 0\n" % log
    zarnex.directly_run_config(str(write(tmp_path, text)))
    assert record(tmp_path, "error.log") == {"status": [0], "message": [""], "task_id": [""]}
    ref = pyscf_energies(h2(0.74))
    energies = record(tmp_path, "optimized_1.dat")["energy"]
    result = record(tmp_path, "result_1.dat")["energy"][0]
    assert ref["fci"] - 1e-9 < result <= energies[0] < ref["hf"]
    assert result == pytest.approx(ref["fci"], abs=1e-3)
    logged = "".join(p.read_text() for p in tmp_path.iterdir() if p.name.startswith("zarnex"))
    for key in ("activ", "Charge"):
        assert 'unknown configuration key "%s" is ignored' % key in logged


def test_a_failed_geometry_shows_its_error_instead_of_an_energy(zarnex, tmp_path, capfd):
    text = BASE + geoms_block(h2(0.74), ["H 0 0 0", "Xx 0 0 0.7"])
    zarnex.directly_run_config(str(write(tmp_path, text)))
    failed = record(tmp_path, "error_2.log")
    assert record(tmp_path, "error_1.log")["status"] == [0] and failed["status"] == [-1]
    status = record(tmp_path, "error.log")
    assert status["status"] == [-1]
    assert status["message"] == ["ERROR: 1 of 2 geometries failed; the first: " + failed["message"][0]]
    out, _ = capfd.readouterr()
    assert "geometry 2: failed: " + failed["message"][0] in out
    energy = record(tmp_path, "result_1.dat")["energy"][0]
    assert "%.18f" % energy in out
    assert "0.000000000000000000" not in out


def test_records_that_cannot_be_written_fail_the_run(zarnex, tmp_path):
    # A folder where the result record should go: its write fails.
    (tmp_path / "result_1.dat").mkdir()
    (tmp_path / "result_1.dat" / "keep").write_text("")
    zarnex.directly_run_config(str(write(tmp_path, BASE + H2)))
    assert record(tmp_path, "error_1.log")["message"] == ["ERROR: records of geometry 1 could not be written"]
    assert record(tmp_path, "error.log")["status"] == [-1]


def test_no_task_computes_but_writes_no_records(zarnex, tmp_path):
    log = tmp_path / "zarnex.log"
    text = BASE.replace("task = energy\n", "") + H2 + "logfile_name = %s\n" % log
    zarnex.directly_run_config(str(write(tmp_path, text)))
    assert record(tmp_path, "error.log")["status"] == [0]
    assert not (tmp_path / "result_1.dat").exists()
    logged = "".join(p.read_text() for p in tmp_path.iterdir() if p.name.startswith("zarnex"))
    assert "no task is given: the energies are computed but no records are written" in logged


def run_h2_example(config):
    here = os.path.dirname(os.path.abspath(__file__))
    example = os.path.join(here, "..", "..", "examples", "run_h2.py")
    return subprocess.run([sys.executable, example, str(config)], capture_output=True, text=True, timeout=300)


def test_a_failed_run_in_a_reused_folder_reports_its_own_error(zarnex, tmp_path):
    good = write(tmp_path, BASE + H2, "good.cfg")
    done = run_h2_example(good)
    assert done.returncode == 0, done.stderr
    assert "VQE energy" in done.stdout
    # The second run fails in its first reader: the earlier result must not be shown.
    bad = write(tmp_path, BASE.replace("mapping = JW", "mapping = jw") + H2, "bad.cfg")
    done = run_h2_example(bad)
    assert done.returncode != 0
    assert "VQE energy" not in done.stdout
    assert '"jw" is not a valid mapping type' in done.stderr


def test_a_stopped_run_leaves_its_status_in_progress(data_dir, tmp_path):
    """A run killed while it optimises: error.log and error_1.log say so, next to an earlier result."""
    (tmp_path / "result_1.dat").write_text(json.dumps({"energy": [-1.0]}))
    (tmp_path / "error_1.log").write_text(json.dumps({"status": [0], "message": [""], "task_id": [""]}))
    # Negative tolerances are never met (a collapsed simplex still has spread 0), so
    # only the budget of 1e8 evaluations ends this run: hours, not the moments the test needs.
    endless = BASE.replace("iters = 5000", "iters = 100000000").replace("fcalls = 5000", "fcalls = 100000000") \
        .replace("xatol = 1e-6", "xatol = -1").replace("fatol = 1e-9", "fatol = -1")
    path = write(tmp_path, endless + H2)
    script = "import pyzarnex\npyzarnex.set_current_execute_path(%r)\npyzarnex.directly_run_config(%r)\n" \
        % (data_dir, str(path))
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 120
        while not (tmp_path / "progress_1.dat").exists() and time.time() < deadline:
            time.sleep(0.05)
        assert (tmp_path / "progress_1.dat").exists()
        assert child.poll() is None, "the run ended by itself"
    finally:
        os.kill(child.pid, signal.SIGKILL)
        child.wait()
    for name in ("error.log", "error_1.log"):
        assert record(tmp_path, name)["status"] == [IN_PROGRESS], name


def earlier_success(folder):
    """What a good earlier run left in the folder."""
    folder.mkdir(exist_ok=True)
    (folder / "result_1.dat").write_text(json.dumps({"energy": [-1.0]}))
    (folder / "error.log").write_text(json.dumps({"status": [0], "message": [""], "task_id": [""]}))


@pytest.mark.parametrize("lines, message", [
    # A NUL byte on a line after the one naming the folder.
    ("datadir = @DD@\nbasis = sto\0-3g\n", "ERROR: the configuration holds a NUL byte (line"),
    # A parameter block without its "}" takes the folder's line as a parameter.
    ("init_para_type = input\n0.1\ndatadir = @DD@\n" + H2, "ERROR: the block init_para_type = input {"),
])
def test_a_refusal_is_recorded_in_the_data_folder_it_names(zarnex, tmp_path, monkeypatch, lines, message):
    folder = tmp_path / "dd"
    earlier_success(folder)
    (tmp_path / "work").mkdir()
    monkeypatch.chdir(tmp_path / "work")
    text = BASE.replace("init_para_type = MP2\n", "") + H2 + lines.replace("@DD@", str(folder))
    (tmp_path / "run.cfg").write_bytes(text.encode())
    assert zarnex.directly_run_config(str(tmp_path / "run.cfg")) is None
    status = record(folder, "error.log")
    assert status["status"] == [-1]
    assert status["message"][0].startswith(message)
    assert not (tmp_path / "work" / "error.log").exists()


@pytest.mark.parametrize("kind, error, reason", [
    ("missing", FileNotFoundError, "No such file or directory"),
    ("file", NotADirectoryError, "Not a directory"),
    pytest.param("read-only", PermissionError, "Permission denied",
                 marks=pytest.mark.skipif(os.geteuid() == 0, reason="root writes into read-only folders")),
])
@pytest.mark.parametrize("good", [True, False], ids=["good-run", "refused-run"])
def test_a_status_that_cannot_be_recorded_raises_naming_the_folder(zarnex, tmp_path, monkeypatch, kind, error,
                                                                   reason, good):
    folder = tmp_path / "dd"
    if kind == "file":
        folder.write_text("not a folder")
    elif kind == "read-only":
        folder.mkdir()
        folder.chmod(0o555)
    monkeypatch.chdir(tmp_path)
    # A file that fails its checks still names its folder.
    text = BASE + H2 + ("" if good else "charge = one\n") + "datadir = %s\n" % folder
    (tmp_path / "run.cfg").write_text(text)
    with pytest.raises(error) as raised:
        zarnex.directly_run_config(str(tmp_path / "run.cfg"))
    assert str(folder) in str(raised.value) and reason in str(raised.value)
    assert not (tmp_path / "error.log").exists()


FILLED_DISK_RUN = """
import resource, signal, sys, pyzarnex
pyzarnex.set_current_execute_path(%r)
# Files may not grow past the limit: every write beyond it fails as on a full disk.
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (%d, resource.RLIM_INFINITY))
try:
    pyzarnex.directly_run_config(%r)
except OSError as error:
    print("OSError", error)
    sys.exit(3)
"""


@pytest.mark.parametrize("limit", [0, 300])
def test_a_disk_that_fills_ends_with_a_failed_status_or_raises(data_dir, tmp_path, limit):
    """A limit on file sizes (unprivileged) makes writes fail as a full disk does:
    with room for the small status record the run ends with status -1; without
    room for anything the call raises."""
    earlier_success(tmp_path)
    path = write(tmp_path, BASE + H2)
    done = subprocess.run([sys.executable, "-c", FILLED_DISK_RUN % (data_dir, limit, str(path))],
                          capture_output=True, text=True, timeout=300)
    if limit == 0:
        assert done.returncode == 3, done.stderr
        assert "OSError" in done.stdout and str(tmp_path) in done.stdout and "File too large" in done.stdout
        assert record(tmp_path, "error.log")["status"] == [0], "the old record stays whole, and the call raised"
    else:
        assert done.returncode == 0, done.stderr
        status = record(tmp_path, "error.log")
        assert status["status"] == [-1]
        assert "could not be written" in status["message"][0]


@pytest.mark.parametrize("keys,qubits", [
    ("", None),
    ("active = 16,2\n", 32),
    # The two-qubit reduction leaves 30: still one past the machine.
    ("active = 16,2\nmapping = BK\nreorder = T\n", 30),
])
def test_more_qubits_than_the_machine_has_are_refused_before_the_hamiltonian(zarnex, tmp_path, keys, qubits):
    """H2 in cc-pVTZ: its Hamiltonian over every orbital is hours of work, its SCF is not."""
    if qubits is None:
        qubits = 2 * gto.M(atom="H 0 0 0; H 0 0 0.74", basis="cc-pvtz", cart=True).nao
    log = "logfile_name = %s\nconsole_level = 4\nlogfile_level = 0\n" % (tmp_path / "zarnex.log")
    run(zarnex, tmp_path, BASE + H2 + "basis = cc-pVTZ\n" + keys + log)
    message = ("ERROR: the active space needs %d qubits, more than the 29 of the machine (qubitNumber > maxQubit): "
               "choose an active space (active = orbitals,electrons) or a smaller basis" % qubits)
    assert record(tmp_path, "error_1.log") == {"status": [-1], "message": [message], "task_id": [""]}
    logged = "".join(p.read_text() for p in tmp_path.iterdir() if p.name.startswith("zarnex"))
    assert "mo.shape=" in logged, "the SCF ran"
    assert "Hartree-Fock energy calculated from MO" not in logged, "the Hamiltonian was being built"
