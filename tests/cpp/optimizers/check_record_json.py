#!/usr/bin/env python3
"""Runs the record-store test that writes record files, then reads every file
back with Python's json module and compares the values with what was written.

Usage: check_record_json.py TEST_EXECUTABLE [OUTDIR]
Without OUTDIR the files go to a temporary folder that is removed afterwards.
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
out = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="zarnex_record_json_")
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
env = dict(os.environ, ZARNEX_RECORD_JSON_DIR=out)
subprocess.run([exe, "--gtest_filter=TavrenCollectionFiles.WriteForPython"], env=env, check=True)


def load(name):
    with open(os.path.join(out, name), "rb") as f:
        raw = f.read()
    assert not raw.endswith(b"\n"), name
    # Strict JSON: no NaN or Infinity literals.
    return json.loads(raw.decode("utf-8"), parse_constant=lambda c: (_ for _ in ()).throw(ValueError(c)))


def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return a == b and math.copysign(1.0, a) == math.copysign(1.0, b)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return type(a) is type(b) and a == b


float32 = struct.unpack("f", struct.pack("f", 0.05))[0]
expected = {
    "numbers.json": {
        "index": [1, -2],
        "iters": [2, 18446744073709551615],
        "energy": [0.1, None],
        "para": [[1.0 / 3.0, -0.0, 5e-324], [None]],
        "grad": [[1.7976931348623157e308, 1e21, 1e-7], []],
    },
    "progress.json": {"cur_iters": [5], "total_num": [100], "progress": [float32]},
    "texts.json": {"index": [0], "status": ["q\"b\\s/\n\t\r\b\f\x01"], "message": ["caf\u00e9 \u20ac"]},
}
failed = 0
for name, want in expected.items():
    got = load(name)
    if list(got) != list(want) or not all(same(got[k], want[k]) for k in want):
        print("MISMATCH %s:\n  got  %r\n  want %r" % (name, got, want))
        failed += 1
print("%d passed, %d failed" % (len(expected) - failed, failed))
if len(sys.argv) <= 2:
    shutil.rmtree(out, ignore_errors=True)
sys.exit(1 if failed else 0)
