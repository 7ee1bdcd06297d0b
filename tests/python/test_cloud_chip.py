"""Real-chip runs through directly_run_config against the stand-in chip service.

The stand-in (chip_service.py, started as a subprocess: the run holds the
interpreter lock while it waits for replies) returns exact outcome
probabilities of the submitted programs. The energy is checked against the
expectation value of an independent H2 Hamiltonian (PySCF integrals, OpenFermion
Jordan-Wigner) in the state those programs prepare.
"""
import json
import os
import re
import subprocess
import sys
import threading
import time

import numpy as np
import pytest
from openfermion import InteractionOperator, get_fermion_operator, get_sparse_operator, jordan_wigner
from openfermion.chem.molecular_data import spinorb_from_spatial
from pyscf import ao2mo, fci, gto, scf

sys.path.insert(0, os.path.dirname(__file__))
import chip_service  # noqa: E402
from shown_text import assert_never_shown  # noqa: E402
from test_driver import record  # noqa: E402

KEY = "SECRET-CHIP-KEY-0042"
HERE = os.path.dirname(os.path.abspath(__file__))

BASE = """task = energy
basis = sto-3g
mapping = JW
ansatz = UCC
excited_level = SD
slices = 1
init_para_type = MP2
optimizer = Nelder-Mead
backend = cpu
shots = 1000
chip_log = T
geoms = {
H 0 0 0
H 0 0 0.74
}
"""


class Service:
    """The stand-in on a loopback port; the scenario may change between runs."""

    def __init__(self, folder, scenario, certificate=None):
        self.folder = folder
        folder.mkdir(exist_ok=True)
        self.scenario_path = folder / "scenario.json"
        self.log_path = folder / "requests.jsonl"
        self.set(scenario)
        args = [sys.executable, os.path.join(HERE, "chip_service.py"), str(self.scenario_path), str(self.log_path)]
        if certificate:
            args += [str(certificate), str(certificate.with_suffix(".key"))]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])
        self.url = "%s://127.0.0.1:%d" % ("https" if certificate else "http", self.port)

    def set(self, scenario):
        self.scenario_path.write_text(json.dumps(dict({"api_key": KEY}, **scenario)))

    def requests(self):
        if not self.log_path.exists():
            return []
        return [json.loads(line) for line in self.log_path.read_text().splitlines()]

    def stop(self):
        self.process.terminate()
        self.process.wait()


@pytest.fixture
def service(tmp_path):
    started = []

    def start(scenario, certificate=None):
        started.append(Service(tmp_path / ("service%d" % len(started)), scenario, certificate))
        return started[-1]

    yield start
    for s in started:
        s.stop()


def run(zarnex, folder, url, extra=""):
    folder.mkdir(exist_ok=True)
    path = folder / "run.cfg"
    path.write_text(BASE + "cloud_api_key = %s\ncloud_url = %s\n" % (KEY, url) + extra
                    + "logfile_name = %s\ndatadir = %s\n" % (folder / "zarnex.log", folder))
    zarnex.directly_run_config(str(path))
    return folder


def assert_key_never_shown(folder, capfd):
    out, err = capfd.readouterr()
    shown = assert_never_shown([KEY], out + err, [folder], inputs=[folder / "run.cfg"])
    assert any(os.path.basename(name).startswith("zarnex") for name in shown), sorted(shown)
    return out, err


def h2_reference(distance=0.74):
    """Dense Jordan-Wigner Hamiltonian (qubit 0 the most significant bit), E_HF and E_FCI."""
    mol = gto.M(atom="H 0 0 0; H 0 0 %f" % distance, basis="sto-3g", unit="Angstrom")
    mf = scf.RHF(mol).run(verbose=0, conv_tol=1e-12)
    c = mf.mo_coeff
    h1 = c.T @ mf.get_hcore() @ c
    eri = ao2mo.restore(1, ao2mo.kernel(mol, c), c.shape[1])
    one, two = spinorb_from_spatial(h1, np.asarray(eri.transpose(0, 2, 3, 1), order="C"))
    op = InteractionOperator(mol.energy_nuc(), one, 0.5 * two)
    h = get_sparse_operator(jordan_wigner(get_fermion_operator(op)), n_qubits=4).toarray()
    return h, mf.e_tot, fci.FCI(mf).kernel()[0]


def prepared_state_energy(program):
    """<psi|H|psi> for the state the program prepares before its measurement basis change."""
    lines = program.split("\n")
    prepared = "\n".join(lines[: next(i for i, l in enumerate(lines) if l.startswith("BARRIER")) + 1])
    count, steps, _ = chip_service.parse_program(prepared)
    psi = chip_service.simulate(count, steps)
    # Our bit q is qubit q; OpenFermion's qubit 0 is the most significant bit.
    order = [int(format(i, "0%db" % count)[::-1], 2) for i in range(2 ** count)]
    psi = psi[order]
    h, e_hf, e_fci = h2_reference()
    hf = np.zeros(16)
    hf[0b1100] = 1
    assert hf @ h @ hf == pytest.approx(e_hf, abs=1e-9)
    return float(np.real(np.conj(psi) @ h @ psi)), e_hf, e_fci


def test_h2_energy_from_the_chip(zarnex, service, tmp_path, capfd):
    s = service({"running_polls": 1, "amounts": [["120.5", "3600"], ["130.5", "3600"]]})
    folder = run(zarnex, tmp_path / "run", s.url, "chip_mode = wait\nchip_wait = 5\n")
    requests = s.requests()
    assert [r["path"] for r in requests] == [
        "/ravo/task/machine/user/info.json", "/ravo/batch/submitTask.json", "/ravo/batch/taskInfo.json",
        "/ravo/batch/taskInfo.json", "/ravo/task/machine/user/info.json"]
    task = requests[1]["task"]
    assert (task["chipId"], task["shot"], task["qmachineType"], task["taskFrom"]) == (72, 1000, 5, 4)
    assert re.fullmatch(r"Zarnex\S* \d{4}-\d\d-\d\d \d\d:\d\d:\d\d", task["taskName"]), task["taskName"]
    programs = requests[1]["programs"]
    assert len(programs) == 14  # the 15 Jordan-Wigner terms of H2 but the constant

    expected, e_hf, e_fci = prepared_state_energy(programs[0])
    assert e_fci - 1e-10 <= expected < e_hf - 1e-3
    result = record(folder, "result_1.dat")
    assert result["energy"][0] == pytest.approx(expected, abs=1e-9)
    assert result["chip_task_id"] == ["task-1"]
    assert result["left_machine_time"] == [3469.5] and result["used_machine_time"] == [10.0]
    assert result["best_para"] == [""] and result["iters"] == [0]
    assert record(folder, "error_1.log") == {"status": [0], "message": [""], "task_id": [""]}
    report = (folder / "results.zarnexout").read_text()
    assert "\nchip_task_id1 = task-1\n" in report and "\nleft_machine_time1 = 3469.5" in report

    out, err = assert_key_never_shown(folder, capfd)
    log = "".join(p.read_text() for p in folder.glob("zarnex*"))
    assert "Try    1: waiting" in log and "task-1" in log
    assert "curl perform url : %s/ravo/batch/submitTask.json" % s.url in err  # the traffic log is on


def test_submit_now_and_query_later(zarnex, service, tmp_path, capfd):
    s = service({})
    first = run(zarnex, tmp_path / "submit", s.url, "chip_mode = submit\n")
    submitted = record(first, "result_1.dat")
    assert submitted["energy"] == [0.0] and submitted["chip_task_id"] == ["task-1"]
    assert "PES time" not in "".join(p.read_text() for p in first.glob("zarnex*"))
    second = run(zarnex, tmp_path / "query", s.url, "chip_mode = query\nchip_task_id = task-1\n")
    assert [r["path"] for r in s.requests()][-3:] == [
        "/ravo/task/machine/user/info.json", "/ravo/batch/taskInfo.json", "/ravo/task/machine/user/info.json"]
    expected, _, _ = prepared_state_energy(s.requests()[1]["programs"][0])
    assert record(second, "result_1.dat")["energy"][0] == pytest.approx(expected, abs=1e-9)
    assert_key_never_shown(second, capfd)


STATUS = "/ravo/batch/taskInfo.json"
SUBMIT = "/ravo/batch/submitTask.json"
MACHINE = "/ravo/task/machine/user/info.json"
FAILED = "The task task-1 is failed!!!\n"
NO_TIME = "ERROR: unable to obtain the left machine time !!!\n"


@pytest.mark.parametrize("scenario,extra,message", [
    ({"faults": {SUBMIT: ["500"]}}, "", "json parse failed : Invalid value."),
    ({"faults": {SUBMIT: ["close"] * 3}}, "",
     "curl_easy_perform() failed: Server returned nothing (no headers, no data)"),
    ({"faults": {SUBMIT: ["refuse:" + KEY + " is unknown"]}}, "", "json parse failed : ******** is unknown"),
    ({"faults": {STATUS: ["malformed"]}}, "", FAILED + "Invalid value."),
    ({"faults": {STATUS: ["half_json"]}, "running_polls": 1}, "",
     FAILED + "Missing a closing quotation mark in string."),
    ({"faults": {STATUS: ["truncated"] * 3}}, "", FAILED + "curl_easy_perform() failed: Transferred a partial file"),
    ({"task_status": "4", "error_detail": "calibration lost"}, "", FAILED + "calibration lost run error"),
    ({"task_status": "7"}, "", FAILED + "build system error run error"),
    ({"amounts": [["3700", "3600"]]}, "", "ERROR: You do not have enough machine time"),
    ({"amounts": [["3599.9", "3600"]]}, "",
     "ERROR: Not Enough Machine Time For This Task!!!!\nPlease Visit {url} for more information"),
    ({"faults": {MACHINE: ["refuse:invalid key " + KEY]}}, "", "invalid key ********"),
    ({"faults": {MACHINE: ["timeout:0.2"]}}, "",
     "ERROR: unable to obtain the left machine time !!!\nUnable to parse the response data"),
    # Amounts that are no account's seconds, before the task and after it.
    ({"amounts": [["nan", "3600"]]}, "", NO_TIME + "The reply's obj.userdAmount \"nan\" is no number of seconds"),
    ({"amounts": [["0", "inf"]]}, "", NO_TIME + "The reply's obj.totalAmount \"inf\" is no number of seconds"),
    ({"amounts": [["-5", "3600"]]}, "", NO_TIME + "The reply's obj.userdAmount \"-5\" is no number of seconds"),
    ({"amounts": [["120.5", "3600"], ["120.5", "nan"]]}, "",
     NO_TIME + "The reply's obj.totalAmount \"nan\" is no number of seconds"),
    ({"amounts": [["120.5", "3600"], ["3700", "3600"]]}, "",
     NO_TIME + "The reply after the task says more machine time was used than the account has (-100 s left)"),
    ({}, "chip_id = 072\n", "The only available chip id is 72!!!"),
])
def test_failures_are_recorded(zarnex, service, tmp_path, capfd, scenario, extra, message):
    s = service(dict({"running_polls": 0}, **scenario))
    folder = run(zarnex, tmp_path / "run", s.url, "chip_mode = wait\nchip_wait = 3\n" + extra)
    message = message.replace("{url}", s.url)
    assert record(folder, "error_1.log") == {"status": [-1], "message": [message], "task_id": [""]}
    assert not (folder / "result_1.dat").exists()
    report = (folder / "results.zarnexout").read_text()
    # The report's text block puts a line's breaks as blanks.
    assert report.endswith("error = {\n%s\n}\n" % message.replace("\n", " "))
    assert_key_never_shown(folder, capfd)


def test_an_unfinished_task_keeps_its_id(zarnex, service, tmp_path, capfd):
    s = service({"running_polls": 99})
    folder = run(zarnex, tmp_path / "run", s.url, "chip_mode = wait\nchip_wait = 1\n")
    assert record(folder, "error_1.log") == {
        "status": [1], "message": ["The task task-1 is not finished yet!"], "task_id": ["task-1"]}
    assert [r["path"] for r in s.requests()].count(STATUS) == 1
    assert_key_never_shown(folder, capfd)


def test_https_with_a_test_authority(zarnex, service, tmp_path, monkeypatch, capfd):
    certificates = tmp_path / "certificates"
    certificates.mkdir()
    chip_service.make_certificates(str(certificates))
    s = service({}, certificates / "server.pem")
    untrusted = run(zarnex, tmp_path / "untrusted", s.url, "chip_mode = wait\n")
    assert record(untrusted, "error_1.log")["message"] == [
        "ERROR: unable to obtain the left machine time !!!\nUnable to parse the response data"]
    assert s.requests() == []
    monkeypatch.setenv("ZARNEX_TEST_CA_FILE", str(certificates / "ca.pem"))
    folder = run(zarnex, tmp_path / "trusted", s.url, "chip_mode = wait\n")
    expected, _, _ = prepared_state_energy(s.requests()[1]["programs"][0])
    assert record(folder, "result_1.dat")["energy"][0] == pytest.approx(expected, abs=1e-9)
    assert_key_never_shown(folder, capfd)


@pytest.mark.parametrize("url", ["http://cloud.example.org", "ftp://127.0.0.1:21"])
def test_the_key_never_leaves_over_plain_http(zarnex, tmp_path, capfd, url):
    folder = run(zarnex, tmp_path / "run", url, "chip_mode = wait\n")
    message = record(folder, "error_1.log")["message"][0]
    assert message.startswith('ERROR: the cloud address "%s/ravo/task/machine/user/info.json" is refused' % url)
    assert_key_never_shown(folder, capfd)


REFUSED = "ERROR: the results of the chip task task-1 are no measurement probabilities: result 1"


@pytest.mark.parametrize("first,reason", [
    ({"key": ["0x0", "0x1"], "value": [-5, 1e308]}, "the probability -5.000000"),
    ({"key": ["0x0", "0x1"], "value": [1.5, -0.5]}, "the probability 1.500000"),
    ({"key": ["0x0", "0x1"], "value": [0.7, 0.7]}, "'s probabilities add up to 1.400000, not 1"),
    ({"key": ["0x0"], "value": [0.25]}, "'s probabilities add up to 0.250000, not 1"),
    ({"key": ["0x0", "0x10"], "value": [0.5, 0.5]}, "has the outcome \"10000\", outside the"),
    ({"key": ["0x0", "zz"], "value": [0.5, 0.5]}, "has the outcome \"ZZ\", outside the"),
])
def test_results_that_are_no_probabilities_are_refused(zarnex, service, tmp_path, capfd, first, reason):
    """A reply the chip cannot have measured fails the geometry naming the task, never gives an energy."""
    s = service({"first_result": first})
    folder = run(zarnex, tmp_path / "run", s.url, "chip_mode = wait\nchip_wait = 3\n")
    status = record(folder, "error_1.log")
    assert status["status"] == [-1] and status["task_id"] == [""]
    assert status["message"][0].startswith(REFUSED), status["message"][0]
    assert reason in status["message"][0]
    assert not (folder / "result_1.dat").exists()
    assert record(folder, "error.log")["status"] == [-1]
    assert_key_never_shown(folder, capfd)


def test_probabilities_with_rounding_still_give_the_energy(zarnex, service, tmp_path, capfd):
    """Values rounded by the service (a sum off by 1e-4) are probabilities; the energy follows them."""
    s = service({"first_result": {"key": ["0x0", "0x1"], "value": [0.5, 0.4999]}})
    rounded = run(zarnex, tmp_path / "rounded", s.url, "chip_mode = wait\nchip_wait = 3\n")
    assert record(rounded, "error_1.log") == {"status": [0], "message": [""], "task_id": [""]}
    assert np.isfinite(record(rounded, "result_1.dat")["energy"][0])


SIG = "Sig7-QueryValue-55aa-x9"
USER_INFO = "Info9-UserPass-66bb-q2"


def test_url_secrets_stay_hidden_in_the_traffic_and_in_replies(zarnex, service, tmp_path, monkeypatch, capfd):
    """With the traffic log on, a base address with user information and a signed query shows neither: not
    in the requests logged, nor where the service quotes the path it was asked for."""
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    base = "/?sig=" + SIG
    s = service({"base_path": base, "faults": {STATUS: ["unknown"]}})
    url = "http://user:%s@127.0.0.1:%d%s" % (USER_INFO, s.port, base)
    folder = run(zarnex, tmp_path / "run", url, "chip_mode = wait\nchip_wait = 3\n")
    assert [r["path"] for r in s.requests()][:3] == [MACHINE, SUBMIT, STATUS]
    assert record(folder, "error_1.log")["message"] == [
        "The task task-1 is failed!!!\nTask execution failed : no such endpoint /?sig=********/ravo/batch/taskInfo.json"]
    out, err = capfd.readouterr()
    assert_never_shown([SIG, USER_INFO, KEY], out + err, [folder, work], inputs=[folder / "run.cfg"])
    assert "curl perform url : http://********@127.0.0.1:%d/?sig=********\n" % s.port in err
    assert 'curl perform json : {"apiKey":"********","taskFrom":4,' in err


def log_text(folder, stem):
    """The daily log files of the stem (the date follows the name)."""
    return "".join(p.read_text() for p in sorted(folder.glob(stem + "*")))


def wait_for_request(s, path, thread, limit=600.0):
    end = time.monotonic() + limit
    while not any(r["path"] == path for r in s.requests()):
        assert thread.is_alive(), "the run ended before it asked for " + path
        assert time.monotonic() < end, "the run never asked for " + path
        time.sleep(0.05)


def test_two_runs_in_one_process_keep_their_own_mask_and_log(zarnex, service, tmp_path, monkeypatch, capfd):
    """A run that polls its chip task in one thread while another runs whole in a second: each masks with
    its own secrets and logs to its own file, also after the other has ended."""
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    secrets = {"a": "Alpha-Run-Secret-31415", "b": "Bravo-Run-Secret-27182"}
    folders = {name: tmp_path / name for name in secrets}
    for name, folder in folders.items():
        folder.mkdir()
    logged = "logfile_name = %s\nlogfile_level = 0\nconsole_level = 0\ndatadir = %s\n"
    # The chip run polls until the service fails its task, which it does once the other run has ended.
    s = service({"running_polls": 10 ** 9})
    (folders["a"] / "run.cfg").write_text(
        BASE + "cloud_api_key = %s\ncloud_url = %s\nchip_mode = wait\nchip_wait = 1000000\nmy_token = %s\n"
        % (KEY, s.url, secrets["a"]) + logged % (folders["a"] / "a.log", folders["a"]))
    (folders["b"] / "run.cfg").write_text(
        BASE.replace("chip_log = T\n", "") + "init_para_type = Zero\niters = 5\napi_token = %s\n" % secrets["b"]
        + logged % (folders["b"] / "b.log", folders["b"]))
    raised = []

    def chip_run():
        try:
            zarnex.directly_run_config(str(folders["a"] / "run.cfg"))
        except BaseException as error:  # reported below, in the test's thread
            raised.append(error)

    thread = threading.Thread(target=chip_run)
    thread.start()
    try:
        wait_for_request(s, STATUS, thread)
        zarnex.directly_run_config(str(folders["b"] / "run.cfg"))
    finally:
        s.set({"running_polls": 0, "task_status": "4", "error_detail": "lost near " + secrets["a"]})
        thread.join(600)
    assert not thread.is_alive() and not raised, raised
    assert record(folders["a"], "error_1.log")["message"] == [
        "The task task-1 is failed!!!\nlost near ******** run error"]
    assert record(folders["b"], "error.log")["status"] == [0]
    out, err = capfd.readouterr()
    assert_never_shown(list(secrets.values()) + [KEY], out + err, list(folders.values()) + [work],
                       inputs=[f / "run.cfg" for f in folders.values()])
    logs = {name: log_text(folder, name) for name, folder in folders.items()}
    assert "Try    1: waiting" in logs["a"] and "lost near ********" in logs["a"]
    assert "energy1" not in logs["a"] and str(folders["b"]) not in logs["a"]
    assert str(folders["b"]) in logs["b"] and "Write results into" in logs["b"]
    assert "waiting" not in logs["b"] and "lost near" not in logs["b"] and str(folders["a"]) not in logs["b"]
