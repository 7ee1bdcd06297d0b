#!/usr/bin/env python3
"""Times named benchmark cases of pyzarnex and, where the peer package is
installed, the same case on the peer; prints one table.

Usage: bench/run.py [-k SUBSTRING] [--repeat N]

A case file in bench/cases/ defines CASES, a list of bench.Case objects.
"""
import argparse
import importlib.util
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from bench.case import Case  # noqa: E402,F401


def load_cases():
    cases = []
    for name in sorted(os.listdir(os.path.join(HERE, "cases"))):
        if not name.endswith(".py") or name.startswith("_"):
            continue
        spec = importlib.util.spec_from_file_location("bench_cases_" + name[:-3], os.path.join(HERE, "cases", name))
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        cases.extend(module.CASES)
    return cases


def timed(run):
    """Wall time of one call of run(), or the seconds it returns when it
    times its own work (e.g. inside a subprocess)."""
    t0 = time.perf_counter()
    result = run()
    elapsed = time.perf_counter() - t0
    return result if isinstance(result, float) else elapsed


def best_times(runs, repeat):
    """Best time of each callable over `repeat` rounds; the sides take turns
    within every round, so that load from other processes spoils them alike."""
    best = [float("inf")] * len(runs)
    for _ in range(repeat):
        for k, run in enumerate(runs):
            best[k] = min(best[k], timed(run))
    return best


def peer_available(case):
    return case.peer is not None and importlib.util.find_spec(case.peer_module) is not None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-k", default="", help="run only cases whose name contains this text")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    rows = []
    for case in load_cases():
        if args.k not in case.name:
            continue
        runs = [case.ours()] + ([case.peer()] if peer_available(case) else [])
        times = best_times(runs, args.repeat)
        ours, peer = times[0], (times[1] if len(times) > 1 else None)
        rows.append((case.name, ours, case.peer_module if case.peer else "", peer))
    print("load average: %.1f %.1f %.1f" % os.getloadavg())
    print("| case | pyzarnex (s) | peer | peer (s) | ratio |")
    print("|---|---|---|---|---|")
    for name, ours, peer_name, peer in rows:
        ratio = "%.2f" % (ours / peer) if peer else ""
        peer_text = "%.4g" % peer if peer else ""
        print("| %s | %.4g | %s | %s | %s |" % (name, ours, peer_name, peer_text, ratio))


if __name__ == "__main__":
    main()
