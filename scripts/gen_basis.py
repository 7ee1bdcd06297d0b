#!/usr/bin/env python3
"""Write the basis-set files (Gaussian-94 text) read by the molecule code.

Usage: gen_basis.py OUTPUT_DIR

Each basis set is taken from basis-set-exchange for hydrogen to argon (where
the set defines the element) and written as OUTPUT_DIR/<file name>.g94, the
file name being the basis name in lower case without blanks, "/" and "-",
with "*" turned into "_" (6-31G* -> 631g_.g94).
"""
import os
import sys

import basis_set_exchange as bse

BASIS_SETS = [
    "STO-3G", "STO-6G", "3-21G", "6-31G", "6-31G*", "6-31G**", "6-31+G*",
    "6-311G", "6-311G*", "6-311G**", "cc-pVDZ", "cc-pVTZ", "aug-cc-pVDZ",
    "def2-SVP",
]
ELEMENTS = list(range(1, 19))


def file_name(name):
    name = name.lower()
    for c in " /-":
        name = name.replace(c, "")
    return name.replace("*", "_") + ".g94"


def g94_text(name):
    meta = bse.get_metadata()[bse.misc.transform_basis_name(name)]
    defined = {int(z) for z in meta["versions"][meta["latest_version"]]["elements"]}
    elements = [z for z in ELEMENTS if z in defined]
    body = bse.get_basis(name, elements=elements, fmt="gaussian94", header=False)
    header = "! {} from basis-set-exchange {}, elements {}\n".format(
        name, bse.version(), ",".join(bse.lut.element_sym_from_Z(z, True) for z in elements))
    return header + "****\n" + body.lstrip("\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name in BASIS_SETS:
        path = os.path.join(out, file_name(name))
        tmp = path + ".tmp"
        with open(tmp, "w", encoding="ascii", newline="\n") as f:
            f.write(g94_text(name))
        os.replace(tmp, path)


if __name__ == "__main__":
    main()
