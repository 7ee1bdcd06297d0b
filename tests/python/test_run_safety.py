"""A run through directly_run_config as a well-behaved part of a Python program:
no secret in what it writes, no file touched that it did not make, UTF-8
output whatever the configuration holds, Ctrl-C stops it between evaluations,
and records stay valid whenever the process is killed.
"""
import json
import os
import random
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

# A short H2 VQE: few evaluations, so that a whole run takes well under a second.
SHORT = """task = energy
geoms = {
H 0 0 0
H 0 0 0.74
}
basis = sto-3g
mapping = JW
ansatz = UCC
excited_level = SD
slices = 1
init_para_type = Zero
optimizer = Nelder-Mead
iters = 20
fcalls = 20
backend = cpu
"""

# The same that never converges: it runs until it is stopped.
ENDLESS = SHORT.replace("iters = 20\nfcalls = 20\n", "iters = 100000000\nfcalls = 100000000\nxatol = -1\nfatol = -1\n") \
    + "console_level = 6\n"


def run_config(zarnex, folder, text):
    folder.mkdir(exist_ok=True)
    path = folder / "run.cfg"
    path.write_bytes(text.encode("latin-1") if isinstance(text, str) else text)
    assert zarnex.directly_run_config(str(path)) is None
    return folder


def strict_json(path):
    """The record as Python's json reads it from strict UTF-8."""
    return json.loads(path.read_bytes().decode("utf-8"))


USER_CIRCUIT = SHORT.replace("ansatz = UCC", "ansatz = userdefine") + "circuit = {\nH q[0]\n%s}\n"
USER_HAMILTONIAN = SHORT + "hamiltonian = {\n-0.5\nZ0 : 0.3\n%s}\nnelec = 1\n"

# What a finished H2 run writes besides its log.
RECORDS = {"base.dat", "error.log", "error_1.log", "molecule_1.dat", "optimized_1.dat", "progress_1.dat",
           "restore_1.dat", "result_1.dat", "results.zarnexout"}


# "@@" is the secret; a run that completes (status 0) has also written its report and every record.
@pytest.mark.parametrize("text,completes", [
    pytest.param(SHORT + "# cloud_api_key = @@\n", True, id="commented-out"),
    pytest.param(SHORT + "cloud_api_key = ab#@@\n", True, id="hash-in-value"),
    pytest.param(SHORT + "cloud_api_key = {\n@@\n}\n", True, id="key-block"),
    pytest.param(SHORT + "cloud_api _key = @@\n", True, id="space-in-key"),
    pytest.param(SHORT + "cloud_api_key =\t@@\n", True, id="tab"),
    pytest.param(SHORT + "cloud_api_key =\n@@\n", True, id="value-on-next-line"),
    pytest.param("\ufeffcloud_api_key = @@\n" + SHORT, True, id="byte-order-mark"),
    pytest.param(SHORT + "Cloud_API_Key = @@\n", True, id="letter-case"),
    pytest.param(SHORT + "cloud_apikey = @@\n", True, id="misspelt"),
    pytest.param(SHORT + "cloud_api_key : @@\n", True, id="colon"),
    pytest.param(SHORT + "db_PassWord = @@\nmy_token @@\n", True, id="unknown-keys"),
    pytest.param(USER_HAMILTONIAN % "cloud_api_key : @@\n", False, id="in-hamiltonian-block"),
    pytest.param(USER_CIRCUIT % "token = @@\n", False, id="in-circuit-block"),
    pytest.param(SHORT.replace("H 0 0 0.74\n", "H 0 0 0.74\nsecret = @@\n"), False, id="in-geoms-block"),
    pytest.param(SHORT + "cloud_url = https://user:@@@example.invalid/api\n", True, id="url-user"),
    pytest.param(SHORT + "cloud_url = https://example.invalid/api?id=7&auth=@@\n", True, id="url-query"),
    pytest.param(SHORT + "cloud_url = https://example.invalid/api#sig=@@\n", True, id="url-fragment"),
    pytest.param(SHORT + "Authorization: Bearer @@\n", True, id="header-line"),
    pytest.param(SHORT + "chip_mode = submit\ncloud_api_key = k-1234\ncloud_url = http://127.0.0.1:9/?sig=@@\n", False,
                 id="url-in-failure"),
])
def test_secrets_are_masked_in_log_report_console_and_records(zarnex, tmp_path, assert_never_shown, text, completes):
    """Wherever configuration text is shown, a secret in a slightly-off line stays hidden."""
    secret = "Qx7-Hidden-Value-93"
    log = tmp_path / "zarnex.log"
    text = text.replace("@@", secret) + "logfile_name = %s\nlogfile_level = 0\nconsole_level = 0\n" % log \
        + "datadir = %s\n" % tmp_path
    run_config(zarnex, tmp_path, text.encode("utf-8"))
    assert strict_json(tmp_path / "error.log")["status"] == [0 if completes else -1]
    shown = assert_never_shown([secret], [tmp_path], inputs=[tmp_path / "run.cfg"])
    names = {os.path.basename(name) for name in shown}
    assert any(name.startswith("zarnex") for name in names), sorted(names)
    if completes:
        assert RECORDS <= names, sorted(names)
        report = shown[str(tmp_path / "results.zarnexout")]
        assert "energy1 = " in report and "********" in report
    assert "#### Zarnex Configurations ####" in shown["console"]
    # The line is shown, masked: in the echo of the keys read or in the report's copy of the file.
    assert "********" in shown["console"] + shown.get(str(tmp_path / "results.zarnexout"), "")


LONG_SECRET = "Vq3-Unseen-Credential-8841"
LOGGED = "logfile_name = %s\nlogfile_level = 0\nconsole_level = %d\ndatadir = %s\n"


UNREAD_LINE = 'WARNING: line 16 of the configuration is not a "key = value" line and is ignored'


@pytest.mark.parametrize("line,console_level,warning", [
    ("cloud_api_kee = @@\n", 0, None),
    ("Authorization = Bearer @@\n", 0, None),
    ("Authorization = Bearer @@\n", 4, None),
    ("colour = @@\n", 4, None),
    ("Authorization: Bearer @@\n", 0, UNREAD_LINE),
    ("X-Api-Kee @@\n", 4, UNREAD_LINE),
])
def test_values_of_unknown_keys_are_never_shown(zarnex, tmp_path, monkeypatch, assert_never_shown, line,
                                                console_level, warning):
    """A key no setting knows, or a line that is no key line, is named in a warning,
    on the console and in the report; its value nowhere."""
    monkeypatch.chdir(tmp_path)
    data = tmp_path / "data"
    data.mkdir()
    text = SHORT + line.replace("@@", LONG_SECRET) + LOGGED % (data / "zarnex.log", console_level, data)
    run_config(zarnex, data, text)
    assert strict_json(data / "error.log")["status"] == [0]
    shown = assert_never_shown([LONG_SECRET], [tmp_path], inputs=[data / "run.cfg"])
    if warning is None:
        warning = 'WARNING: unknown configuration key "%s" is ignored' % line.split("=")[0].strip()
    report = shown[str(data / "results.zarnexout")]
    assert "\nwarning = {\n%s\n}\n" % warning in report
    assert "energy1 = " in report
    assert (warning in shown["console"]) == (console_level < 4)


USER_DEFINED = SHORT.replace("ansatz = UCC", "ansatz = userdefine")
BLOCK = "%s = {\n%s\n}\n"
QMMM = SHORT + "chem_method = QMMM\n"


# "@@" is the secret; the ansatz reads its pauli and fermion blocks per geometry, the settings the others.
@pytest.mark.parametrize("text,block,line,per_geometry", [
    pytest.param(USER_DEFINED + BLOCK % ("pauli", "X0 Y1\napi_token=@@"), "pauli", 2, True, id="pauli-key-line"),
    pytest.param(USER_DEFINED + BLOCK % ("pauli", "X0 Y1\nQ@@ Z1"), "pauli", 2, True, id="pauli-term"),
    pytest.param(USER_DEFINED + BLOCK % ("fermion", "1+ 0\n@@+ 0"), "fermion", 2, True, id="fermion"),
    pytest.param(USER_DEFINED + BLOCK % ("circuit", "H q[0]\nAuthorization: Bearer @@"), "circuit", 2, False,
                 id="circuit"),
    pytest.param(USER_DEFINED + BLOCK % ("pauli", "X0 Y1\nY0 X1") + BLOCK % ("parameter_matrix", "1 0\n0 @@"),
                 "parameter_matrix", 2, False, id="parameter-matrix"),
    pytest.param(SHORT.replace("H 0 0 0.74\n", "H 0 0 0.74\nH @@ 0 0\n"), "geoms", 3, False, id="geoms"),
    pytest.param(SHORT + BLOCK % ("hamiltonian", "-0.5\nZ0 : 0.3\nAuthorization: Bearer @@") + "nelec = 1\n",
                 "hamiltonian", 3, False, id="hamiltonian"),
    pytest.param(SHORT + BLOCK % ("MD_velocity", "0 0 0\napi_token=@@"), "MD_velocity", 2, False, id="MD-velocity"),
    pytest.param(QMMM + BLOCK % ("qmmm_charges", "0.1\n@@") + BLOCK % ("qmmm_charge_positions", "5 0 0\n0 5 0"),
                 "qmmm_charges", 2, False, id="qmmm-charges"),
    pytest.param(QMMM + BLOCK % ("qmmm_charges", "0.1") + BLOCK % ("qmmm_charge_positions", "5 0 0\nBearer @@"),
                 "qmmm_charge_positions", 2, False, id="qmmm-positions"),
    pytest.param(SHORT.replace("init_para_type = Zero", "init_para_type = input {\n0.1 0.2\n0 @@\n}"),
                 "init_para_type input", 2, False, id="input-parameters"),
])
def test_block_lines_that_do_not_read_are_refused_unseen(zarnex, tmp_path, monkeypatch, assert_never_shown, text,
                                                         block, line, per_geometry):
    """A block line its reader cannot read is refused by its number; its text is shown nowhere."""
    monkeypatch.chdir(tmp_path)
    data = tmp_path / "data"
    data.mkdir()
    text = text.replace("@@", LONG_SECRET) + LOGGED % (data / "zarnex.log", 0, data)
    run_config(zarnex, data, text)
    shown = assert_never_shown([LONG_SECRET], [tmp_path], inputs=[data / "run.cfg"])
    message = 'ERROR: line %d of the %s block "********" cannot be read: ' % (line, block)
    status = strict_json(data / "error.log")
    assert status["status"] == [-1]
    assert message in status["message"][0]
    if per_geometry:
        assert message in strict_json(data / "error_1.log")["message"][0]
    assert message in shown["console"]


@pytest.mark.parametrize("make_folder", [False, True], ids=["missing", "a-file"])
def test_unrecordable_status_raises_with_the_folder_masked(zarnex, tmp_path, monkeypatch, assert_never_shown,
                                                           make_folder):
    """The OSError that says the status cannot be recorded, and every line about it, show the folder masked."""
    monkeypatch.chdir(tmp_path)
    datadir = tmp_path / ("runs-" + LONG_SECRET)
    if make_folder:
        datadir.write_text("not a folder")
    config = tmp_path / "cfg"
    text = SHORT + "api_token = %s\nconsole_level = 0\ndatadir = %s/\n" % (LONG_SECRET, datadir)
    with pytest.raises(OSError) as raised:
        run_config(zarnex, config, text)
    assert "(datadir) cannot be written" in str(raised.value)
    assert "********" in str(raised.value) and "********" in raised.value.filename
    inputs = [config / "run.cfg"] + ([datadir] if make_folder else [])
    assert_never_shown([LONG_SECRET], [tmp_path], errors=[raised.value], inputs=inputs)


def test_concurrent_runs_give_the_serial_results_and_keep_their_logs_apart(zarnex, tmp_path, monkeypatch,
                                                                          assert_never_shown):
    """Six runs in six threads of one process: each gives the energy of the same run alone, logs to its own
    file only, and shows no run's secret."""
    monkeypatch.chdir(tmp_path)
    alone = run_config(zarnex, tmp_path / "alone", SHORT + "console_level = 6\ndatadir = %s\n" % (tmp_path / "alone"))
    expected = strict_json(alone / "result_1.dat")["energy"][0]
    folders = [tmp_path / ("run%d" % i) for i in range(6)]
    secrets = ["Thread%d-Token-Value-5150" % i for i in range(6)]
    for folder, secret in zip(folders, secrets):
        folder.mkdir()
        (folder / "run.cfg").write_text(SHORT + "api_token = %s\n" % secret + LOGGED % (folder / "own.log", 0, folder))
    raised = []

    def run(folder):
        try:
            zarnex.directly_run_config(str(folder / "run.cfg"))
        except BaseException as error:  # reported below, in the test's thread
            raised.append(error)

    threads = [threading.Thread(target=run, args=(folder,)) for folder in folders]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not raised, raised
    shown = assert_never_shown(secrets, [tmp_path], inputs=[f / "run.cfg" for f in folders])
    for folder in folders:
        assert strict_json(folder / "error.log")["status"] == [0]
        assert strict_json(folder / "result_1.dat")["energy"][0] == pytest.approx(expected, abs=1e-12)
        log = "".join(text for name, text in shown.items() if name.startswith(str(folder / "own")))
        assert "Write results into %s/" % folder in log
        assert [other for other in folders if "%s/" % other in log] == [folder]


@pytest.mark.parametrize("victim_is_folder", [False, True])
def test_nul_byte_in_datadir_touches_nothing(zarnex, tmp_path, monkeypatch, victim_is_folder):
    victim = tmp_path / "victim"
    if victim_is_folder:
        victim.mkdir()
        (victim / "inside.txt").write_text("keep me too")
    else:
        victim.write_text("keep me")
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    text = SHORT.encode() + b"datadir = " + str(victim).encode() + b"\0\n"
    run_config(zarnex, tmp_path / "cfg", text)
    if victim_is_folder:
        assert sorted(os.listdir(victim)) == ["inside.txt"]
        assert (victim / "inside.txt").read_text() == "keep me too"
    else:
        assert victim.read_text() == "keep me"
    # The refusal goes where records go before a data folder is known: the working directory.
    status = strict_json(work / "error.log")
    assert status["status"] == [-1]
    line = SHORT.count("\n") + 1
    assert status["message"] == ["ERROR: the configuration holds a NUL byte (line %d): no value may hold one" % line]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cfg", "victim", "work"]


def test_text_that_is_not_utf8_is_replaced_in_report_and_records(zarnex, tmp_path):
    ok = run_config(zarnex, tmp_path / "ok", SHORT + "# r\xe9sum\xe9 of the run\nnote = caf\xe9\n"
                    + "datadir = %s\n" % (tmp_path / "ok"))
    report = (ok / "results.zarnexout").read_bytes().decode("utf-8")
    assert "# r\ufffdsum\ufffd of the run" in report
    assert strict_json(ok / "error.log")["status"] == [0]
    for path in ok.glob("*.dat"):
        strict_json(path)

    bad = run_config(zarnex, tmp_path / "bad", SHORT.replace("mapping = JW", "mapping = J\xffW")
                     + "datadir = %s\n" % (tmp_path / "bad"))
    status = strict_json(bad / "error.log")
    assert status["status"] == [-1]
    assert status["message"][0].startswith('"J\ufffdW" is not a valid mapping type')


def child(script, cwd):
    return subprocess.Popen([sys.executable, "-c", textwrap.dedent(script)], cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def wait_for_rows(folder, name, rows, proc, limit=600.0):
    """Waits until the record holds at least `rows` rows (the run is evaluating)."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        assert proc.poll() is None, proc.communicate()
        try:
            if len(strict_json(folder / name)["index"]) >= rows:
                return
        except (OSError, ValueError, KeyError):
            pass
        time.sleep(0.02)
    pytest.fail("the run did not start evaluating")


def check_records(folder):
    """Every record parses; the iteration record holds every evaluation the
    restore record has seen (it is written last, so it may lag by one)."""
    records = {p.name: strict_json(p) for p in folder.iterdir() if p.suffix in (".dat", ".log")}
    rows = records["optimized_1.dat"]
    assert list(rows) == ["index", "iters", "energy", "para", "grad"]
    count = len(rows["index"])
    assert all(len(column) == count for column in rows.values())
    assert rows["index"] == list(range(1, count + 1))
    assert records["restore_1.dat"]["fcalls"][0] in (count, count + 1)
    return records


def test_ctrl_c_stops_the_run_between_evaluations_and_the_gil_is_free(zarnex, data_dir, tmp_path):
    (tmp_path / "run.cfg").write_text(ENDLESS + "datadir = %s\n" % tmp_path)
    # A second Python thread can only run while the run has let go of the interpreter
    # lock. It leaves the file "free" once the record shows 200 evaluations and the run
    # has not returned, so the file exists only if the lock was free during the run.
    proc = child("""
        import json, threading, time, pyzarnex
        pyzarnex.set_current_execute_path(%r)
        running = [True]
        def answer():
            while running[0]:
                try:
                    with open("optimized_1.dat") as f:
                        rows = len(json.load(f)["index"])
                except (OSError, ValueError, KeyError):
                    rows = 0
                if rows >= 200 and running[0]:
                    open("free", "w").close()
                    return
                time.sleep(0.01)
        threading.Thread(target=answer, daemon=True).start()
        try:
            pyzarnex.directly_run_config("run.cfg")
            print("finished")
        except KeyboardInterrupt:
            print("interrupted")
        finally:
            running[0] = False
        """ % data_dir, tmp_path)
    try:
        end = time.monotonic() + 600
        while not (tmp_path / "free").exists():
            assert proc.poll() is None, proc.communicate()
            assert time.monotonic() < end, "no other thread ran while the run computed"
            time.sleep(0.02)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=600)
    finally:
        proc.kill()
    assert proc.returncode == 0, err
    assert out.splitlines()[-1] == "interrupted"
    records = check_records(tmp_path)
    message = "ERROR: the run was interrupted by the user"
    assert records["error.log"] == {"status": [-1], "message": [message], "task_id": [""]}
    assert records["error_1.log"]["message"] == [message]


def test_records_are_valid_whenever_the_run_is_killed(data_dir, tmp_path):
    rng = random.Random(16)
    for attempt in range(8):
        folder = tmp_path / str(attempt)
        folder.mkdir()
        (folder / "run.cfg").write_text(ENDLESS + "datadir = %s\n" % folder)
        proc = child("""
            import pyzarnex
            pyzarnex.set_current_execute_path(%r)
            pyzarnex.directly_run_config("run.cfg")
            """ % data_dir, folder)
        try:
            wait_for_rows(folder, "optimized_1.dat", 1, proc)
            time.sleep(rng.uniform(0.0, 0.6))
        finally:
            proc.kill()
            proc.communicate()
        records = check_records(folder)
        assert records["error.log"]["status"] == [2]
