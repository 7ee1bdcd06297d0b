"""Start-up cost: a fresh interpreter importing the module."""
import subprocess
import sys

from bench.case import Case


def _import(name):
    def setup():
        return lambda: subprocess.run([sys.executable, "-c", "import " + name], check=True)
    return setup


CASES = [Case("import_module", _import("pyzarnex"), _import("qulacs"), "qulacs")]
