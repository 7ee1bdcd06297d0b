import glob
import os
import shutil
import subprocess
import sys

import pytest


def test_docstring_and_first_attributes():
    import pyzarnex
    assert pyzarnex.__doc__ == "pyzarnex"
    names = [n for n in vars(pyzarnex) if not n.startswith("__")]
    assert names[0] == "set_current_execute_path"


def test_set_current_execute_path_takes_a_str():
    import pyzarnex
    assert pyzarnex.set_current_execute_path("no/such/dir") is None
    assert pyzarnex.set_current_execute_path.__doc__.startswith("set_current_execute_path(path: str) -> None")
    with pytest.raises(TypeError):
        pyzarnex.set_current_execute_path(3)


def test_second_import_returns_cached_module():
    import pyzarnex
    import importlib
    assert importlib.import_module("pyzarnex") is pyzarnex


@pytest.mark.parametrize("kind", ["basis", "lebedev_data"])
def test_generated_data_installed(data_dir, kind):
    files = os.listdir(os.path.join(data_dir, kind))
    expected = {"basis": {"sto3g.g94", "321g.g94", "631g.g94", "631g_.g94", "631g__.g94",
                          "ccpvdz.g94", "ccpvtz.g94"},
                "lebedev_data": {"LEBGRID_0110.dat", "LEBGRID_0170.dat", "LEBGRID_5810.dat"}}[kind]
    assert expected <= set(files)


def test_basis_file_layout(data_dir):
    from pyscf import gto
    from pyscf.gto.basis import parse_gaussian
    with open(os.path.join(data_dir, "basis", "631g_.g94")) as f:
        text = f.read()
    lines = text.split("\n")
    assert "****" in lines[: lines.index("H     0")]
    assert "Ar     0" in lines
    # The file parses to the same basis as the reference library's own copy.
    block = text[text.index("O     0"):]
    block = block[: block.index("****")]
    ours = parse_gaussian.parse(block)
    ref = gto.basis.load("6-31G*", "O")
    assert len(ours) == len(ref)
    for a, b in zip(ours, ref):
        assert a[0] == b[0]
        assert [p[0] for p in a[1:]] == pytest.approx([p[0] for p in b[1:]])


def test_lebedev_files_integrate_polynomials(data_dir):
    import numpy as np
    grid = np.loadtxt(os.path.join(data_dir, "lebedev_data", "LEBGRID_0170.dat"))
    assert grid.shape == (170, 4)
    x, y, z, w = grid.T
    assert w.sum() == pytest.approx(1.0, abs=1e-14)
    assert np.allclose(x * x + y * y + z * z, 1.0)
    # Mean of x^2 y^2 z^2 over the sphere is 1/105.
    assert (w * x**2 * y**2 * z**2).sum() == pytest.approx(1 / 105, rel=1e-12)


def _other_interpreters():
    found = []
    pyenv_root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    for minor in (9, 10, 12, 13):
        exe = shutil.which("python3.%d" % minor)
        if not exe or "shims" in exe:
            versions = sorted(glob.glob(os.path.join(pyenv_root, "versions", "3.%d.*" % minor)))
            exe = os.path.join(versions[-1], "bin", "python3.%d" % minor) if versions else None
        if not exe or not os.path.exists(exe):
            continue
        probe = subprocess.run([exe, "-c", "import sys; print(sys.version)"], capture_output=True, text=True)
        if probe.returncode == 0 and probe.stdout.startswith("3.%d." % minor):
            found.append((exe, probe.stdout.strip()))
    return found


def test_import_refused_by_other_interpreter_version():
    """Another interpreter loading the module gets the version message."""
    import pyzarnex
    others = _other_interpreters()
    if not others:
        pytest.skip("no other Python interpreter on this machine")
    code = (
        "import importlib.util\n"
        "spec = importlib.util.spec_from_file_location('pyzarnex', %r)\n"
        "try:\n"
        "    importlib.util.module_from_spec(spec)\n"
        "except ImportError as e:\n"
        "    print(e)\n" % pyzarnex.__file__)
    checked = 0
    for exe, version in others:
        out = subprocess.run([exe, "-c", code], capture_output=True, text=True).stdout
        if "undefined symbol" in out:
            continue  # the loader refuses the file before the module's check runs
        checked += 1
        assert out.strip() == (
            "Python version mismatch: module was compiled for Python 3.11, "
            "but the interpreter version is incompatible: %s." % version)
    if not checked:
        pytest.skip("no other interpreter could load the file")
