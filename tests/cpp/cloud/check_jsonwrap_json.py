#!/usr/bin/env python3
"""Compares the JSON wrapper with Python's json module on a table of
documents: which texts parse, the kind of the root, its size, its text form
(compact, same values, members in order with repeats) and the typed reads.

Usage: check_jsonwrap_json.py TEST_EXECUTABLE OUTDIR
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys

DOCUMENTS = [
    # objects and arrays
    '{}', '[]', '{"a":1,"b":[true,false,null],"c":{"d":"e"}}', ' { "a" : [ 1 , 2 ] } ',
    '{"a":1,"a":2}', '{"":0}', '[[[[[]]]]]', '[1,-1,0,-0,1.5,-2.5e-3,1E10,1e+2]',
    '{"success":true,"message":"","obj":{"taskId":"t-1"}}',
    '{"obj":{"taskStatus":"3","measureQubitSize":[2,1],"taskResult":["{\\"key\\":[\\"0x0\\"],\\"value\\":[1]}"]}}',
    # strings and escapes
    '"plain"', '""', '"q\\"b\\\\s\\/"', '"\\b\\f\\n\\r\\t"', '"\\u00e9\\u20ac"', '"\\ud83d\\ude00"',
    '"caf\u00e9 \u20ac"', '["\\u0000x"]', '{"k\\u0000ey":1}',
    # numbers
    '0', '-0', '1', '-1', '1.0', '1e0', '0.1', '1e-7', '1e21', '123456789', '2147483647', '2147483648',
    '-2147483648', '-2147483649', '4294967295', '4294967296', '9223372036854775807', '9223372036854775808',
    '18446744073709551615', '18446744073709551616', '1.7976931348623157e308', '5e-324', '3.141592653589793',
    '0.30000000000000004', '100000000000000000000000',
    # literals
    'true', 'false', 'null',
    # not JSON
    '', ' ', 'nul', 'tru', '{', '[1,]', '{"a":1,}', '{"a"}', '{a:1}', "{'a':1}", '[1 2]', '01', '1.', '.5',
    '+1', '1e', '-', '"abc', '"\\x"', '"\\u12"', '{} {}', '[] x', 'NaN', 'Infinity', '-Infinity', '[1]]',
]

# Texts whose outcome the two sides decide differently, for a known reason.
KNOWN = {}


def kind(v):
    if v is None:
        return 0
    if v is False:
        return 1
    if v is True:
        return 2
    return {dict: 3, list: 4, str: 5}.get(type(v), 6)


def pairs(items):
    return ("object", items)


def load(text):
    return json.loads(text, object_pairs_hook=pairs,
                      parse_constant=lambda c: (_ for _ in ()).throw(ValueError(c)))


def same(a, b):
    if isinstance(a, tuple) and isinstance(b, tuple):
        return len(a[1]) == len(b[1]) and all(x[0] == y[0] and same(x[1], y[1]) for x, y in zip(a[1], b[1]))
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, (int, float)) and isinstance(b, (int, float)) and not isinstance(a, bool) \
            and not isinstance(b, bool):
        return float(a) == float(b) or abs(float(a) - float(b)) <= math.ulp(float(b))
    return type(a) is type(b) and a == b


def compact(text):
    """No blank outside strings."""
    outside = re.sub(r'"(\\.|[^"\\])*"', '""', text)
    return not re.search(r"\s", outside)


def stream_text(v):
    """What a default output stream writes for the number."""
    if isinstance(v, int) and -2 ** 63 <= v < 2 ** 64:
        return str(v)
    return "%g" % float(v)


def expected_reads(text, v):
    """(bool, int, double, string): value text or None for a kind mismatch."""
    is_int = isinstance(v, int) and not isinstance(v, bool)
    fits_integer = is_int and -2 ** 63 <= v < 2 ** 64
    as_bool = str(int(v)) if isinstance(v, bool) else None
    as_int = str(v) if is_int and -2 ** 31 <= v < 2 ** 31 else None
    as_double = float(v) if isinstance(v, float) or (is_int and not fits_integer) else None
    as_string = v if isinstance(v, str) else None
    return as_bool, as_int, as_double, as_string


def field(text):
    tag, data = text.split(":", 1)
    return tag, bytes.fromhex("" if data == "-" else data).decode("utf-8")


def check(doc, line):
    """Mismatch texts of one document."""
    try:
        want = load(doc)
    except (ValueError, RecursionError):
        want = ValueError
    parts = line.split(" ")
    if want is ValueError:
        return [] if parts[0] == "error" else ["python refuses, the wrapper accepts: " + line]
    if parts[0] != "ok":
        return ["python accepts, the wrapper refuses: " + field("x:" + parts[2])[1]]
    problems = []
    root = want[1] if isinstance(want, tuple) else want
    if isinstance(want, tuple):
        root = dict(want[1])
    if int(parts[1]) != kind(root):
        problems.append("kind %s, python %d" % (parts[1], kind(root)))
    size_tag, size = field(parts[2])
    if isinstance(root, (dict, list)):
        expected_size = len(want[1]) if isinstance(want, tuple) else len(root)
        if size_tag != "v" or int(size) != expected_size:
            problems.append("size %s" % size)
    elif size_tag != "e":
        problems.append("size of a scalar: " + size)
    _, text = field(parts[3])
    if isinstance(root, (dict, list)):
        if not compact(text) or not same(load(text), want):
            problems.append("text " + text)
    elif isinstance(root, str):
        if text != root:
            problems.append("string text " + text)
    elif kind(root) == 6:
        if text != stream_text(root):
            problems.append("number text %s, expected %s" % (text, stream_text(root)))
    elif text != json.dumps(root):
        problems.append("literal text " + text)
    for name, got, expected in zip(("as_bool", "as_int", "as_double", "as_string"), parts[4:],
                                   expected_reads(doc, root)):
        tag, value = field(got)
        if expected is None:
            if tag != "e" or not value.startswith("value is not "):
                problems.append("%s read %s" % (name, value))
        elif tag != "v":
            problems.append("%s failed: %s" % (name, value))
        elif name == "as_double":
            if not same(float(value), expected):
                problems.append("%s %s, expected %r" % (name, value, expected))
        elif value != expected:
            problems.append("%s %r, expected %r" % (name, value, expected))
    return problems


def main():
    exe, out = sys.argv[1], sys.argv[2]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    cases = os.path.join(out, "cases.txt")
    results = os.path.join(out, "results.txt")
    with open(cases, "w") as f:
        for doc in DOCUMENTS:
            f.write((doc.encode("utf-8").hex() or "-") + "\n")
    env = dict(os.environ, ZARNEX_JSONWRAP_CASES=cases, ZARNEX_JSONWRAP_OUT=results)
    subprocess.run([exe, "--gtest_filter=JsonWrapPython.DocumentsForPythonJson"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    with open(results) as f:
        lines = f.read().splitlines()
    assert len(lines) == len(DOCUMENTS), (len(lines), len(DOCUMENTS))
    failed = 0
    for doc, line in zip(DOCUMENTS, lines):
        problems = check(doc, line)
        if problems and KNOWN.get(doc) != problems:
            failed += 1
            print("MISMATCH %r:\n  %s" % (doc, "\n  ".join(problems)))
    print("%d documents, %d mismatches" % (len(DOCUMENTS), failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
