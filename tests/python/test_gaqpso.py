"""The swarm optimizer through directly_run_config, checked against PySCF FCI."""
import pytest

from test_driver import BASE, geoms_block, h2, pyscf_energies, record, run

# A small swarm from the Hartree-Fock point, over the one double excitation of H2 (its
# singles vanish by symmetry): every run lasts exactly `iters` iterations.
SWARM = BASE.replace("optimizer = Nelder-Mead", "optimizer = %s").replace("iters = 5000", "iters = %d") \
    .replace("init_para_type = MP2", "init_para_type = Zero").replace("excited_level = SD", "excited_level = D") \
    + """learning_rate = 0.2
pso_canzhao = -1.1373
pso_canzhaoeps = 1e-4
pso_wi = 0.9
pso_we = 0.4
pso_c1 = 1.5
pso_c2 = 1.5
pso_glr = 0.2
pso_deltap = 1e-4
pso_thres = 1e-7
pso_thresf = 1e-7
pso_nearenough = 0.05
pso_alpha = 0.8
pso_alphae = 0.4
pso_repeatn = 1
pso_seed = 11
"""


@pytest.mark.parametrize("optimizer,iters,particles", [("pso", 40, 10), ("GAQPSO", 20, 10), ("PSO", 30, 16)])
def test_h2_reaches_fci(zarnex, tmp_path, monkeypatch, optimizer, iters, particles):
    # "pso" runs the quantum-behaved variant: only "GAQPSO" and "PSO" name the other two.
    monkeypatch.chdir(tmp_path)
    (tmp_path / "swarm").mkdir()
    text = SWARM % (optimizer, iters) + "pso_n = %d\npso_prefix = %s\n" % (particles, tmp_path / "swarm") \
        + geoms_block(h2(0.74))
    folder = run(zarnex, tmp_path / "run", text)
    assert record(folder, "error_1.log")["status"] == [0]
    energy = record(folder, "result_1.dat")["energy"][0]
    assert energy == pytest.approx(pyscf_energies(h2(0.74))["fci"], abs=1e-4)
    # The result is an energy the swarm evaluated (the gradient steps of "GAQPSO" also
    # evaluate difference points that never become a best).
    energies = record(folder, "optimized_1.dat")["energy"]
    assert min(abs(e - energy) for e in energies) < 1e-12 and min(energies) <= energy + 1e-12
    if optimizer != "GAQPSO":
        assert min(energies) == pytest.approx(energy, abs=1e-12)
    summary = (tmp_path / "swarm" / "static.txt").read_text(encoding="utf-8").splitlines()
    assert summary[0] == "1次结果为：" and float(summary[1]) == pytest.approx(energy, abs=1e-11)
    assert len((tmp_path / "swarm" / "1funcval.txt").read_text().splitlines()) == iters


def test_missing_swarm_option_is_recorded(zarnex, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    lines = (SWARM % ("pso", 5)).splitlines(keepends=True)
    text = "".join(line for line in lines if not line.startswith("pso_alphae")) + geoms_block(h2(0.74))
    folder = run(zarnex, tmp_path / "run", text)
    message = 'GAQPSO option "pso_alphae" is missing or empty: it has no default'
    assert record(folder, "error_1.log") == {"status": [-1], "message": [message], "task_id": [""]}
    assert message in record(folder, "error.log")["message"][0]
    assert not (folder / "result_1.dat").exists()
    # Without pso_prefix the files would go to func0/ of the working directory, which does not exist.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["run"]


def test_zero_runs_give_no_energy(zarnex, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    text = (SWARM % ("GAQPSO", 5)).replace("pso_repeatn = 1", "pso_repeatn = 0") + geoms_block(h2(0.74))
    folder = run(zarnex, tmp_path / "run", text)
    assert record(folder, "error_1.log")["status"] == [-1]
    assert record(folder, "error_1.log")["message"] == ["ERROR: the optimizer GAQPSO gave no finite energy"]
    assert not (folder / "result_1.dat").exists()
