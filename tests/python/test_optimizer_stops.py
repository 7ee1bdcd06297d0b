"""Why an optimisation stopped, in words that are true: a converged run never
reads as a failure, a run cut short by its limits never reads as converged."""
import pytest

from test_driver import BASE, geoms_block, pyscf_energies, record, run

LIH = ["Li 0 0 0", "H 0 0 1.6"]
H2 = ["H 0 0 0", "H 0 0 0.74"]


def with_log(folder):
    return "logfile_name = %s\nconsole_level = 2\nlogfile_level = 0\n" % (folder / "zarnex.log")


def logged(folder):
    return "".join(p.read_text() for p in folder.iterdir() if p.name.startswith("zarnex"))


@pytest.mark.parametrize("atoms,extra", [(H2, ""), (LIH, "nfrozen = 1\n"), (["H 0 0 0", "H 0 0 2.2"], "")])
def test_lbfgsb_that_converged_says_why_it_stopped(zarnex, tmp_path, monkeypatch, atoms, extra):
    monkeypatch.chdir(tmp_path)
    text = BASE.replace("optimizer = Nelder-Mead", "optimizer = L-BFGS-B") + geoms_block(atoms) + extra
    folder = run(zarnex, tmp_path / "run", text)
    result = record(folder, "result_1.dat")
    message = result["message"][0]
    assert "OPTLIB_FAILURE" not in message and not message.startswith("Stopped"), message
    assert message.startswith("No Error: OPTLIB_") or message == (
        "L-BFGS-B stopped: the line search could not lower the value any more (no further progress at the "
        "precision of the values and gradients)"), message
    assert record(folder, "error_1.log") == {"status": [0], "message": [""], "task_id": [""]}
    if not extra:
        assert result["energy"][0] == pytest.approx(pyscf_energies(atoms)["fci"], abs=1e-6)


@pytest.mark.parametrize("optimizer,limits,limit", [
    ("Nelder-Mead", "iters = 1000\nfcalls = 12\n", "evaluation limit (fcalls = 12)"),
    ("Nelder-Mead", "iters = 3\nfcalls = 1000\n", "iteration limit (iters = 3)"),
    ("COBYLA", "iters = 1000\nfcalls = 6\n", "evaluation limit (fcalls = 6)"),
    ("Powell", "iters = 1\nfcalls = 1000\n", "iteration limit (iters = 1)"),
    ("L-BFGS-B", "iters = 1000\nfcalls = 3\n", "evaluation limit (fcalls = 3)"),
])
def test_a_run_stopped_on_its_limit_warns_everywhere(zarnex, tmp_path, monkeypatch, capfd, optimizer, limits,
                                                     limit):
    monkeypatch.chdir(tmp_path)
    folder = tmp_path / "run"
    folder.mkdir()
    text = BASE.replace("optimizer = Nelder-Mead", "optimizer = " + optimizer).replace("iters = 5000\n", "") \
        .replace("fcalls = 5000\n", "") + limits + geoms_block(LIH) + "nfrozen = 1\n" + with_log(folder)
    run(zarnex, folder, text)
    warning = ("WARNING: the optimizer %s of geometry 1 stopped on its %s before converging: the energy may lie "
               "above the minimum" % (optimizer, limit))
    # Still a result: status 0, with the warning as the geometry's message.
    assert record(folder, "error_1.log") == {"status": [0], "message": [warning], "task_id": [""]}
    assert record(folder, "error.log") == {"status": [0], "message": [""], "task_id": [""]}
    assert record(folder, "result_1.dat")["message"][0].startswith("Maximum number of")
    assert warning in logged(folder)
    out, err = capfd.readouterr()
    assert warning in out + err
    assert "\nwarning1 = %s\n" % warning in (folder / "results.zarnexout").read_text()


def test_a_converged_run_has_no_warning(zarnex, tmp_path):
    folder = tmp_path / "run"
    folder.mkdir()
    run(zarnex, folder, BASE + geoms_block(H2) + with_log(folder))
    assert record(folder, "error_1.log") == {"status": [0], "message": [""], "task_id": [""]}
    assert "warning1" not in (folder / "results.zarnexout").read_text()
    assert "before converging" not in logged(folder)
