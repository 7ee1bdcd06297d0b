"""An interrupted scan continued with restore = T.

The scan runs in a child process that is killed as soon as the second bond
length has begun; the same configuration with restore = T then keeps the
finished energies and continues the rest. (On a machine fast enough to finish
before the kill, the continued run finds nothing left to do.)

Usage: python examples/run_restore.py
"""
import os
import subprocess
import sys
import time

import pyzarnex

from example_runs import data_folder, energy, example_path, record


def main():
    with open(example_path("restore_h2.cfg")) as config:
        text = config.read()
    folder = os.path.abspath(data_folder(text))
    os.makedirs(folder, exist_ok=True)
    first = os.path.join(folder, "run.cfg")
    with open(first, "w") as copy:
        copy.write(text)
    child = subprocess.Popen([sys.executable, "-c", "import pyzarnex, sys; pyzarnex.directly_run_config(sys.argv[1])",
                              first])
    while child.poll() is None and not os.path.exists(os.path.join(folder, "restore_2.dat")):
        time.sleep(0.01)
    child.kill()
    child.wait()
    print("interrupted with %d of 4 bond lengths finished"
          % sum(os.path.exists(os.path.join(folder, "result_%d.dat" % i)) for i in range(1, 5)))

    again = os.path.join(folder, "restore.cfg")
    with open(again, "w") as copy:
        copy.write(text + "restore = T\n")
    pyzarnex.directly_run_config(again)
    status = record(folder, "error.log")
    if status["status"][0] != 0 and "the job is finished" not in status["message"][0]:
        sys.exit("The continued run failed: " + status["message"][0])
    for i, bond in enumerate([0.6, 0.74, 1.0, 1.4], 1):
        print("bond %.2f angstrom: %.8f Eh" % (bond, energy(folder, i)))


if __name__ == "__main__":
    main()
