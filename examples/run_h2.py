"""Runs the H2 example configuration and prints its energy and where its files are.

Usage: python examples/run_h2.py [configuration file]
"""
import json
import os
import re
import sys

import pyzarnex
import pyzarnex_data


def data_folder(config_path):
    """The configuration's datadir, as the driver reads it (default "./")."""
    with open(config_path) as config:
        for line in config:
            match = re.match(r"\s*datadir\s*=\s*([^#]*)", line)
            if match and match.group(1).strip():
                return match.group(1).strip().strip('"')
    return "."


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    config_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "h2_sto3g.cfg")
    # Basis sets are found under the installed data folder (keep the trailing "/").
    pyzarnex.set_current_execute_path(os.path.dirname(pyzarnex_data.__file__) + "/")
    folder = os.path.abspath(data_folder(config_path))
    os.makedirs(folder, exist_ok=True)

    pyzarnex.directly_run_config(config_path)

    with open(os.path.join(folder, "error.log")) as status_file:
        status = json.load(status_file)
    if status["status"][0] != 0:
        sys.exit("The run failed: " + status["message"][0])
    with open(os.path.join(folder, "result_1.dat")) as result_file:
        result = json.load(result_file)
    print("H2/STO-3G VQE energy: %.10f Eh" % result["energy"][0])
    print("report:  " + os.path.join(folder, "results.zarnexout"))
    print("records: " + folder + "/ (result_1.dat, optimized_1.dat, molecule_1.dat, ...)")


if __name__ == "__main__":
    main()
