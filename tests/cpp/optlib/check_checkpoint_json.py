#!/usr/bin/env python3
"""Runs the optlib test that writes checkpoint files, then reads them with
Python's json module: every number must read back to the bits of the double
that was written (null for the ones that are not finite), and the L-BFGS
checkpoint must hold its members in order, with the run's point and value.

Usage: check_checkpoint_json.py TEST_EXECUTABLE
"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

exe = sys.argv[1]
out = tempfile.mkdtemp(prefix="zarnex_checkpoint_json_")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def load(name):
    with open(os.path.join(out, name), "rb") as f:
        raw = f.read()
    # Strict JSON: NaN and Infinity words are refused.
    return json.loads(raw.decode("ascii"), parse_constant=lambda c: (_ for _ in ()).throw(ValueError(c)))


def doubles(name):
    with open(os.path.join(out, name), "rb") as f:
        raw = f.read()
    return list(struct.unpack("<%dd" % (len(raw) // 8), raw))


def same(read, written):
    if not math.isfinite(written):
        return read is None
    return isinstance(read, float) and struct.pack("<d", read) == struct.pack("<d", written)


try:
    env = dict(os.environ, ZARNEX_CHECKPOINT_JSON_DIR=out)
    subprocess.run([exe, "--gtest_filter=CheckpointTextFiles.WriteForPython"], env=env, check=True,
                   stdout=subprocess.DEVNULL)

    values, written = load("values.json")["values"], doubles("values.bin")
    check(len(values) == len(written), "values: %d read, %d written" % (len(values), len(written)))
    bad = [i for i, (r, w) in enumerate(zip(values, written)) if not same(r, w)]
    check(not bad, "values differ at %s, e.g. %r read for %r" % (bad[:5], values[bad[0]] if bad else None,
                                                                   written[bad[0]] if bad else None))

    cp = load("lbfgs.json")
    keys = ["nf", "mf", "nevals_p", "niters_p", "work", "x", "f", "iters", "inew", "iold",
            "nres", "ndec", "nin", "nit", "nfg", "nfh"]
    check(list(cp) == keys, "member order %r" % list(cp))
    n, mf = cp["nf"], cp["mf"]
    check((n, mf) == (4, 30), "sizes %r" % ((n, mf),))
    check(len(cp["work"]) == 4 * n + 2 * max(n, n * mf) + 2 * max(n, mf), "work length %d" % len(cp["work"]))
    check(cp["work"][:2] == [None, None] and cp["work"][2:4] == [-2.0, -2.0], "lower bounds %r" % cp["work"][:4])
    check(cp["work"][4:6] == [None, None] and cp["work"][6:8] == [2.0, 2.0], "upper bounds %r" % cp["work"][4:8])
    run = doubles("lbfgs.bin")
    check(all(same(r, w) for r, w in zip(cp["x"], run[:n])) and len(cp["x"]) == n, "x %r vs %r" % (cp["x"], run[:n]))
    check(same(cp["f"], run[n]), "f %r vs %r" % (cp["f"], run[n]))
    check(all(type(cp[k]) is int for k in keys[:4] + ["iters", "inew", "iold"]), "integer members")
    check(all(type(cp[k]) is float for k in keys[10:]), "counters are written as floating values")
    check(cp["nit"] == cp["niters_p"] - 1 and cp["nfg"] == cp["nevals_p"], "counters %r" % cp)
finally:
    shutil.rmtree(out, ignore_errors=True)

for failure in failures:
    print("MISMATCH " + failure)
print("%s" % ("failed" if failures else "passed"))
sys.exit(1 if failures else 0)
