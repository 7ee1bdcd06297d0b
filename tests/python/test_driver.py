"""Whole calculations through directly_run_config, checked against PySCF.

Every configuration is written to a fresh folder; the records and the report
are read back with json and plain text.
"""
import json
import os
import subprocess
import sys

import numpy as np
import pytest
from pyscf import fci, gto, mcscf, scf

BASE = """task = energy
basis = sto-3g
mapping = JW
ansatz = UCC
excited_level = SD
slices = 1
init_para_type = MP2
optimizer = Nelder-Mead
iters = 5000
fcalls = 5000
xatol = 1e-6
fatol = 1e-9
backend = cpu
"""


def geoms_block(*geometries):
    """A geoms block: one atom per line, ";" closing every geometry but the last."""
    lines = []
    for g, atoms in enumerate(geometries):
        for a, atom in enumerate(atoms):
            last = a == len(atoms) - 1 and g < len(geometries) - 1
            lines.append(atom + (";" if last else ""))
    return "geoms = {\n" + "\n".join(lines) + "\n}\n"


def h2(distance):
    return ["H 0 0 0", "H 0 0 %.6f" % distance]


def run(zarnex, folder, text, name="run.cfg"):
    folder.mkdir(exist_ok=True)
    path = folder / name
    path.write_text(text + "datadir = %s\n" % folder)
    zarnex.directly_run_config(str(path))
    return folder


def record(folder, name):
    with open(folder / name) as f:
        return json.load(f)


def unique_members(pairs):
    keys = [key for key, _ in pairs]
    repeated = sorted({key for key in keys if keys.count(key) > 1})
    if repeated:
        raise ValueError("keys given more than once: %s" % repeated)
    return dict(pairs)


def recorded_pauli(folder, index=1):
    """Geometry `index`'s Pauli Hamiltonian in the molecule record: a JSON object that
    names no term twice (json.loads would keep one of them)."""
    return json.loads(record(folder, "molecule_%d.dat" % index)["pauli"][0], object_pairs_hook=unique_members)


def reported_pauli(folder, index=1):
    """The same Hamiltonian as the report shows it."""
    report = (folder / "results.zarnexout").read_text()
    block = report.split("\npauli%d = " % index)[1].split("\n}\n")[0] + "\n}"
    return json.loads(block, object_pairs_hook=unique_members)


def assert_warned_everywhere(folder, warning, console):
    """A result that stands with a caveat: status 0, and the warning as geometry 1's
    message, on its report line, in the log files (zarnex*) and on the console."""
    assert record(folder, "error.log") == {"status": [0], "message": [""], "task_id": [""]}
    assert record(folder, "error_1.log") == {"status": [0], "message": [warning], "task_id": [""]}
    assert "\nwarning1 = %s\n" % warning in (folder / "results.zarnexout").read_text()
    assert warning in "".join(p.read_text() for p in folder.iterdir() if p.name.startswith("zarnex"))
    assert warning in console


def pyscf_energies(atoms, ncas=None, nelecas=None):
    mol = gto.M(atom="; ".join(atoms), basis="sto-3g", unit="Angstrom")
    mf = scf.RHF(mol).run(verbose=0, conv_tol=1e-12)
    out = {"hf": mf.e_tot, "fci": fci.FCI(mf).kernel()[0]}
    if ncas:
        out["cas"] = mcscf.CASCI(mf, ncas, nelecas).run(verbose=0).e_tot
    return out


PAULI = {"I": np.eye(2), "X": np.array([[0, 1], [1, 0]]), "Y": np.array([[0, -1j], [1j, 0]]),
         "Z": np.diag([1.0, -1.0])}


def dense(pauli_json, n):
    """Dense matrix of a Pauli operator's JSON text; qubit q is bit q of the basis index."""
    matrix = np.zeros((2 ** n, 2 ** n), dtype=complex)
    for term, coefficient in json.loads(pauli_json).items():
        factors = ["I"] * n
        for letter, qubit in ((item[0], int(item[1:])) for item in term.split()):
            factors[qubit] = letter
        op = np.array([[1.0]])
        for q in reversed(range(n)):
            op = np.kron(op, PAULI[factors[q]])
        matrix += coefficient * op
    return matrix


@pytest.fixture(scope="module")
def h2_run(tmp_path_factory, data_dir):
    import pyzarnex
    pyzarnex.set_current_execute_path(data_dir)
    folder = tmp_path_factory.mktemp("h2")
    text = BASE + geoms_block(h2(0.74), h2(1.5)) + "cloud_api_key = SECRET-API-KEY-123\n" \
        + "logfile_name = %s\nconsole_level = 2\nlogfile_level = 0\n" % (folder / "zarnex.log")
    return run(pyzarnex, folder, text)


@pytest.mark.parametrize("index,distance", [(1, 0.74), (2, 1.5)])
def test_h2_energies_against_pyscf(h2_run, index, distance):
    ref = pyscf_energies(h2(distance))
    result = record(h2_run, "result_%d.dat" % index)
    assert result["energy"][0] == pytest.approx(ref["fci"], abs=1e-6)
    # The Hartree-Fock energy of the recorded qubit Hamiltonian: its value on the
    # reference state |0011> (qubits 0 and 1 occupied).
    molecule = record(h2_run, "molecule_%d.dat" % index)
    h = dense(molecule["pauli"][0], 4)
    # The record keeps six decimals per coefficient.
    assert h[0b0011, 0b0011].real == pytest.approx(ref["hf"], abs=1e-5)
    assert np.linalg.eigvalsh(h)[0] == pytest.approx(result["energy"][0], abs=1e-5)


def test_h2_records_hold_their_columns(h2_run):
    columns = {
        "base.dat": ["calc_node_num", "cur_calc_index"],
        "error.log": ["status", "message", "task_id"],
        "error_1.log": ["status", "message", "task_id"],
        "molecule_1.dat": ["molecule", "pauli", "fermion", "nmo", "nfrozen", "nocc", "nvir", "nfreezevir", "nelec"],
        "optimized_1.dat": ["index", "iters", "energy", "para", "grad"],
        "progress_1.dat": ["cur_iters", "total_num", "progress"],
        "restore_1.dat": ["molecular_index", "iters", "fcalls", "energy", "time", "init_para", "para", "grad"],
        "result_1.dat": ["init_para", "best_para", "iters", "fcalls", "energy", "message", "time_used"],
    }
    for name, expected in columns.items():
        assert list(record(h2_run, name)) == expected, name
    assert record(h2_run, "base.dat") == {"calc_node_num": [2], "cur_calc_index": [2]}
    assert record(h2_run, "error.log") == {"status": [0], "message": [""], "task_id": [""]}
    assert record(h2_run, "progress_2.dat")["progress"] == [1.0]
    molecule = record(h2_run, "molecule_1.dat")
    assert molecule["nelec"] == [2] and molecule["nmo"] == [2] and molecule["nocc"] == [1]
    optimized = record(h2_run, "optimized_1.dat")
    result = record(h2_run, "result_1.dat")
    assert len(optimized["energy"]) == result["fcalls"][0]
    assert min(optimized["energy"]) == pytest.approx(result["energy"][0], abs=1e-12)
    assert optimized["grad"][0] == []


def test_h2_report_layout(h2_run):
    report = (h2_run / "results.zarnexout").read_text()
    assert report.startswith("task=energy\n") or report.startswith("task = energy\n")
    order = ["molecule1 = {\nH 0 0 0\nH 0 0 0.740000\n}\n", "\npauli1 = {\n", "\nnelec1 = 2\n",
             "\ninit_para1 = {\n", "\nbest_para1 = {\n", "\niters1 = ", "\nenergy1 = ", "\ntime_used1 = ",
             "\nenergy_history1 = {\n", "\nmolecule2 = {\n", "\nenergy_history2 = {\n",
             "\nerror = {\nnull\nnull\n}\n"]
    positions = [report.find(piece) for piece in order]
    assert -1 not in positions, [p for p, at in zip(order, positions) if at < 0]
    assert positions == sorted(positions)
    assert report.endswith("error = {\nnull\nnull\n}\n")
    energy = float(report.split("\nenergy1 = ")[1].split("\n")[0])
    assert energy == pytest.approx(record(h2_run, "result_1.dat")["energy"][0], rel=1e-14)


def test_api_key_never_shown(h2_run, capfd):
    logs = [p for p in h2_run.iterdir() if p.name.startswith("zarnex")]
    assert logs, list(h2_run.iterdir())
    for path in logs + [h2_run / "results.zarnexout"] + list(h2_run.glob("*.dat")) + list(h2_run.glob("*.log")):
        assert "SECRET-API-KEY-123" not in path.read_text(), path
    text = "".join(p.read_text() for p in logs)
    assert "#### Zarnex Configurations ####" in text and "cloud_api_key = ********" in text


def test_lih_frozen_core_against_pyscf(zarnex, tmp_path):
    """Frozen 1s core: five active orbitals, two electrons, ten qubits."""
    atoms = ["Li 0 0 0", "H 0 0 1.6"]
    ref = pyscf_energies(atoms, ncas=5, nelecas=2)
    text = BASE.replace("xatol = 1e-6", "xatol = 1e-4").replace("fatol = 1e-9", "fatol = 1e-7") \
        + geoms_block(atoms) + "nfrozen = 1\n"
    folder = run(zarnex, tmp_path / "lih", text)
    energy = record(folder, "result_1.dat")["energy"][0]
    assert energy == pytest.approx(ref["cas"], abs=1e-4)
    assert energy == pytest.approx(ref["fci"], abs=1e-3)
    molecule = record(folder, "molecule_1.dat")
    assert molecule["nfrozen"] == [1] and molecule["nmo"] == [5] and molecule["nelec"] == [2]


H2_GEOMS = geoms_block(h2(0.74))
TWO_SPIN_ORBITALS = "hamiltonian = {\nZ0 : 0.5\nZ1 : 0.25\n}\n"


@pytest.mark.parametrize("text,message", [
    (BASE.replace("mapping = JW\n", "") + H2_GEOMS,
     '"" is not a valid mapping type\nPlease use mapping = JW, P, BK or SP'),
    (BASE.replace("ansatz = UCC", "ansatz = HardwareEfficient") + "vqe_method = adapt-vqe\n" + H2_GEOMS,
     "ERROR: Only UCC is available for adapt-vqe!"),
    (BASE + "chip_mode = submit\ncloud_api_key = SECRET-API-KEY-123\nchip_wait = -1\n" + H2_GEOMS,
     "Error: chip_wait should not be negative!!!"),
    (BASE + "task = MD\nMD_velocity = 0 0 0.01\n" + H2_GEOMS, "getAtomParameters fails"),
    (BASE + "active = 4\n" + H2_GEOMS, "ERROR: active should be two numbers, orbitals and electrons: active = x,y"),
    # Settings the closed-shell reference cannot serve.
    (BASE.replace("slices = 1\n", "slices = 0\n") + H2_GEOMS, "ERROR: 'slices' should be at least 1, not 0"),
    (BASE.replace("slices = 1\n", "slices = -2\n") + H2_GEOMS, "ERROR: 'slices' should be at least 1, not -2"),
    (BASE + TWO_SPIN_ORBITALS + "nelec = -1\n", "ERROR: nelec should be a number of electrons, not -1"),
    (BASE + TWO_SPIN_ORBITALS + "nelec = 100\n",
     "ERROR: nelec = 100 electrons do not fit in the 2 spin orbitals of the Hamiltonian"),
    (BASE + TWO_SPIN_ORBITALS + "nelec = 3\n",
     "ERROR: nelec = 3 electrons do not fit in the 2 spin orbitals of the Hamiltonian"),
    (BASE + "hamiltonian = {\nZ0 : 0.5\nZ1 : 0.25\nZ2 : 0.1\nZ3 : 0.1\n}\nnelec = 2\nspin = 3\n",
     "ERROR: spin multiplicity 3 is not supported: the reference state is a closed-shell singlet (spin = 1)"),
    (BASE + TWO_SPIN_ORBITALS + "nelec = 1\n",
     "ERROR: an odd electron count (nelec = 1) is not supported by the UCC ansatz, whose reference state and "
     "excitations are closed-shell"),
])
def test_bad_or_unbuilt_configuration_records_the_error(zarnex, tmp_path, monkeypatch, capfd, text, message):
    # Readers that fail before the data folder is read write to the working directory.
    folder = tmp_path / "bad"
    folder.mkdir()
    monkeypatch.chdir(folder)
    run(zarnex, folder, text + "logfile_name = %s\nconsole_level = 2\nlogfile_level = 0\n" % (folder / "zarnex.log"))
    assert record(folder, "error.log") == {"status": [-1], "message": [message], "task_id": [""]}
    assert not (folder / "result_1.dat").exists()
    out, err = capfd.readouterr()
    assert message in out + err
    assert "SECRET-API-KEY-123" not in out + err


def test_missing_configuration_file_returns_normally(zarnex, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert zarnex.directly_run_config(str(tmp_path / "none.cfg")) is None
    message = record(tmp_path, "error.log")["message"][0]
    assert message == "The file %s was not found!!!\n" % (tmp_path / "none.cfg")


def test_failing_geometry_is_recorded_and_the_next_runs(zarnex, tmp_path):
    text = BASE + geoms_block(h2(0.74), ["H 0 0 0", "Xx 0 0 0.7"], h2(0.8))
    folder = run(zarnex, tmp_path / "three", text)
    assert record(folder, "error_1.log")["status"] == [0]
    failed = record(folder, "error_2.log")
    assert failed["status"] == [-1] and failed["message"][0]
    assert record(folder, "error_3.log")["status"] == [0]
    assert record(folder, "result_3.dat")["energy"][0] == pytest.approx(pyscf_energies(h2(0.8))["fci"], abs=1e-6)
    report = (folder / "results.zarnexout").read_text()
    assert report.endswith("error = {\nnull\n%s\nnull\n}\n" % failed["message"][0])


def test_hamiltonian_only_ends_the_process_after_the_molecule_record(data_dir, tmp_path):
    folder = tmp_path / "ham"
    folder.mkdir()
    path = folder / "run.cfg"
    path.write_text(BASE + geoms_block(h2(0.74)) + "hamiltonian_only = T\ndatadir = %s\n" % folder)
    script = ("import pyzarnex\npyzarnex.set_current_execute_path(%r)\npyzarnex.directly_run_config(%r)\n"
              "print('still running')\n" % (data_dir, str(path)))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    assert "still running" not in done.stdout
    assert "The hamiltonian is generated in the molecule*dat file" in done.stdout
    assert record(folder, "molecule_1.dat")["nelec"] == [2]
    assert not (folder / "result_1.dat").exists()


@pytest.mark.parametrize("written", [
    lambda key, value: [(key, value)],
    # Twice, in halves, the second with its factors in the other order: still one term.
    lambda key, value: [(key, value / 2), (" ".join(reversed(key.split())), value / 2)],
], ids=["as_recorded", "split"])
def test_user_defined_pauli_hamiltonian(zarnex, tmp_path, written):
    """The H2 qubit Hamiltonian of a molecule run, given as text: the same energy, and
    the same operator in the records."""
    first = run(zarnex, tmp_path / "mol", BASE.replace("init_para_type = MP2", "init_para_type = Zero")
                + geoms_block(h2(0.74)))
    # Started from zero parameters, the first evaluation is the Hartree-Fock energy.
    assert record(first, "optimized_1.dat")["energy"][0] == pytest.approx(pyscf_energies(h2(0.74))["hf"], abs=1e-8)
    terms = json.loads(record(first, "molecule_1.dat")["pauli"][0])
    lines = "\n".join("%s : %.12f" % (k, v) if k else "%.12f" % v
                      for key, value in terms.items() for k, v in written(key, value))
    text = BASE.replace("init_para_type = MP2", "init_para_type = Zero") + "hamiltonian = {\n%s\n}\nnelec = 2\n" % lines
    folder = run(zarnex, tmp_path / "user", text)
    # Six decimals per recorded coefficient.
    assert record(folder, "result_1.dat")["energy"][0] == pytest.approx(
        record(first, "result_1.dat")["energy"][0], abs=1e-5)
    assert record(folder, "error.log")["status"] == [0]
    assert recorded_pauli(folder) == pytest.approx(terms, abs=1.5e-6)
    assert reported_pauli(folder) == recorded_pauli(folder)


def test_registration_order_and_enums():
    import pyzarnex
    names = [n for n in vars(pyzarnex) if not n.startswith("__")]
    expected = ["set_current_execute_path", "set_log_levels", "directly_run_config", "get_PES_geoms",
                "InitParaType", "QMachineType", "AnsatzType", "UCC", "HardwareEfficient", "SymmetryPreserved",
                "UserDefine", "QCircuit", "VQC", "QVec", "AbstractAnsatz", "AnsatzFactory",
                "load_fermion_from_string", "load_pauli_from_string", "Mole"]
    assert [n for n in names if n in expected] == expected
    assert pyzarnex.UserDefine is pyzarnex.AnsatzType.UserDefine
    assert not hasattr(pyzarnex, "MP2") and not hasattr(pyzarnex, "NOISE")
    assert int(pyzarnex.QMachineType.Ostrel) == 4 and pyzarnex.QMachineType.Ostrel == 4
    assert pyzarnex.AnsatzType.UCC != 0 and pyzarnex.AnsatzType.UCC < pyzarnex.AnsatzType.UserDefine
    with pytest.raises(TypeError, match="Expected an enumeration of matching type!"):
        pyzarnex.AnsatzType.UCC < 0
    assert repr(pyzarnex.InitParaType.input) == "<InitParaType.input: 3>"
    assert str(pyzarnex.InitParaType.input) == "InitParaType.input"
    pyzarnex.QCircuit()
    pyzarnex.VQC()
    for cls in (pyzarnex.QVec, pyzarnex.AbstractAnsatz):
        with pytest.raises(TypeError, match="No constructor defined!"):
            cls()
    with pytest.raises(TypeError):
        pyzarnex.AnsatzFactory().makeAnsatz("ucc", None, 2, {})
    with pytest.raises(RuntimeError):
        pyzarnex.AnsatzFactory.makeAnsatz("ucc", None, 2, {})
    assert pyzarnex.directly_run_config.__doc__.startswith("directly_run_config(path: str) -> None")
