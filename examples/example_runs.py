"""What the example scripts share: run a configuration file and read the
records it leaves in its datadir."""
import glob
import json
import os
import re
import sys

import pyzarnex

HERE = os.path.dirname(os.path.abspath(__file__))


def example_path(name):
    """A file of this folder, whatever the working directory."""
    return os.path.join(HERE, name)


def data_folder(text):
    """The configuration's datadir, as the driver reads it: the last line wins,
    the default is "."."""
    values = re.findall(r"^\s*datadir\s*=\s*([^#\n]*)", text, re.M)
    return values[-1].strip().strip('"') if values and values[-1].strip() else "."


def run(config_name, extra=""):
    """Runs a configuration of this folder, with `extra` lines appended (the
    copy is written into its datadir); returns the datadir. Exits with the
    run's message when it failed."""
    with open(example_path(config_name)) as config:
        text = config.read() + extra
    folder = os.path.abspath(data_folder(text))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "run.cfg")
    with open(path, "w") as copy:
        copy.write(text)
    pyzarnex.directly_run_config(path)
    status = record(folder, "error.log")
    if status["status"][0] != 0:
        sys.exit("The run failed: " + status["message"][0])
    return folder


def record(folder, name):
    with open(os.path.join(folder, name)) as f:
        return json.load(f)


def energy(folder, geometry=1):
    """The VQE energy (Eh) of one geometry of a finished run."""
    return record(folder, "result_%d.dat" % geometry)["energy"][0]


def log_text(folder):
    """The text of the run's log files (logfile_name inside datadir)."""
    return "".join(open(p).read() for p in sorted(glob.glob(os.path.join(folder, "zarnex*"))))
