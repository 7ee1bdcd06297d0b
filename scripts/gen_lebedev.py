#!/usr/bin/env python3
"""Write the Lebedev angular grids read by the DFT integration grid.

Usage: gen_lebedev.py OUTPUT_DIR

For every angular point count of grid levels 1 to 25 it writes
OUTPUT_DIR/LEBGRID_%04d.dat: one record per point, "x y z w", the weights
scaled to sum to 1 (the radial weight carries the 4*pi of the sphere).
"""
import os
import sys

import numpy as np
from scipy.integrate import lebedev_rule

POINT_COUNTS = [110, 146, 170, 194, 230, 266, 302, 350, 434, 590, 770, 974, 1202,
                1454, 1730, 2030, 2354, 2702, 3074, 3470, 3890, 4334, 4802, 5294, 5810]
# SciPy names a rule by its degree; find the degree for each point count.
CANDIDATE_ORDERS = range(3, 132, 2)


def rules_by_count():
    found = {}
    for order in CANDIDATE_ORDERS:
        try:
            x, w = lebedev_rule(order)
        except (ValueError, NotImplementedError):
            continue
        found.setdefault(len(w), (x, w))
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rules = rules_by_count()
    for n in POINT_COUNTS:
        x, w = rules[n]
        w = w / w.sum()
        path = os.path.join(out, "LEBGRID_%04d.dat" % n)
        tmp = path + ".tmp"
        np.savetxt(tmp, np.column_stack([x.T, w]), fmt="%.17g")
        os.replace(tmp, path)


if __name__ == "__main__":
    main()
