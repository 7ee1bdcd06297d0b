"""VQE through directly_run_config with the optimizers of the checkpointing
optimisation library (L-BFGS-B with the driver's forward-difference gradient,
and COBYLA), checked against PySCF's FCI and frozen-core CASCI energies.

Each run happens in a fresh working directory: the library writes its
checkpoint file there under its default name.
"""
import json

import pytest
from pyscf import fci, gto, mcscf, scf

MOLECULES = {
    # name: (atoms, extra configuration, reference)
    "h2": (["H 0 0 0", "H 0 0 0.74"], "", "fci"),
    "lih": (["Li 0 0 0", "H 0 0 1.6"], "nfrozen = 1\n", "cas"),
}

OPTIMIZERS = [("L_BFGS_B", "lbfgsb_break_point.json"), ("COBYLA", "cobyla_break_point.json")]


@pytest.fixture(scope="module")
def references():
    out = {}
    for name, (atoms, _, kind) in MOLECULES.items():
        mol = gto.M(atom="; ".join(atoms), basis="sto-3g", unit="Angstrom")
        mf = scf.RHF(mol).run(verbose=0, conv_tol=1e-12)
        if kind == "fci":
            out[name] = fci.FCI(mf).kernel()[0]
        else:
            # Frozen 1s core: five active orbitals with two electrons.
            out[name] = mcscf.CASCI(mf, 5, 2).run(verbose=0).e_tot
    return out


def configuration(optimizer, atoms, extra, folder):
    return ("task = energy\nbasis = sto-3g\nmapping = JW\nansatz = UCC\nexcited_level = SD\nslices = 1\n"
            "init_para_type = Zero\noptimizer = %s\niters = 2000\nfcalls = 2000\nxatol = 1e-6\nfatol = 1e-9\n"
            "backend = cpu\nomp_num_threads = 1\ngeoms = {\n%s\n}\n%sdatadir = %s/\n"
            % (optimizer, "\n".join(atoms), extra, folder))


@pytest.mark.parametrize("molecule", sorted(MOLECULES))
@pytest.mark.parametrize("optimizer,checkpoint", OPTIMIZERS)
def test_vqe_reaches_the_reference_energy(zarnex, tmp_path, monkeypatch, references, molecule, optimizer,
                                          checkpoint):
    atoms, extra, _ = MOLECULES[molecule]
    monkeypatch.chdir(tmp_path)
    path = tmp_path / "run.cfg"
    path.write_text(configuration(optimizer, atoms, extra, tmp_path))
    zarnex.directly_run_config(str(path))

    def record(name):
        with open(tmp_path / name) as f:
            return json.load(f)

    assert record("error.log")["status"] == [0]
    result = record("result_1.dat")
    assert result["energy"][0] == pytest.approx(references[molecule], abs=1e-5)
    # A tolerance reached, or L-BFGS-B's line search out of progress: never "No Error" with a failure.
    message = result["message"][0]
    assert "FAILURE" not in message, message
    assert message.startswith("No Error: OPTLIB_") or message.startswith(
        "L-BFGS-B stopped: the line search could not lower the value any more"), message

    # Every counted evaluation is a row; L-BFGS-B rows carry the gradient.
    iterations = record("optimized_1.dat")
    count = len(iterations["para"][0])
    assert len(iterations["energy"]) == result["fcalls"][0]
    expected = count if optimizer == "L_BFGS_B" else 0
    assert all(len(grad) == expected for grad in iterations["grad"])
    if optimizer == "L_BFGS_B":
        assert max(abs(g) for g in iterations["grad"][-1]) < 1e-2

    # The checkpoint of the run, in the working directory, is strict JSON.
    with open(tmp_path / checkpoint) as f:
        saved = json.load(f)
    assert saved["nevals_p"] >= 1
