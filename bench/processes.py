"""Benchmark sides in fresh processes: OpenMP and the BLAS libraries read their
thread counts only at start-up, so every thread count needs a process of its own.
Also the wait for a quiet machine before a round."""
import json
import os
import subprocess
import sys
import time

THREAD_VARIABLES = ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS")
# This machine's OpenBLAS core-type overrides slow a current NumPy.
OPENBLAS_OVERRIDES = ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE")


def thread_env(threads, variables=THREAD_VARIABLES, drop=()):
    """This process's environment with each of variables set to threads, less drop."""
    env = dict(os.environ)
    for key in variables:
        env[key] = str(threads)
    for key in drop:
        env.pop(key, None)
    return env


def run_json(args, threads, drop=(), **kwargs):
    """Runs args in a fresh process with the thread variables set to threads;
    returns the JSON object on the last line it prints."""
    out = subprocess.run(args, env=thread_env(threads, drop=drop), check=True, capture_output=True, text=True,
                         **kwargs).stdout
    return json.loads(out.strip().splitlines()[-1])


# One directly_run_config in a child: its seconds, the module that ran, and the
# bytes it handed to write calls (wchar) and that reached the disk (stored).
CONFIG_RUN_CHILD = """
import json, os, sys, time
sys.path.insert(0, sys.argv[1]) if sys.argv[1] else None
import pyzarnex, pyzarnex_data

def io():
    with open("/proc/self/io") as f:
        return dict((k, int(v)) for k, v in (line.split(":") for line in f))

pyzarnex.set_current_execute_path(os.path.dirname(pyzarnex_data.__file__) + "/")
before = io()
start = time.perf_counter()
pyzarnex.directly_run_config(sys.argv[2])
seconds = time.perf_counter() - start
after = io()
print(json.dumps({"seconds": seconds, "module": pyzarnex.__file__,
                  "wchar": after["wchar"] - before["wchar"],
                  "stored": (after["write_bytes"] - before["write_bytes"])
                  - (after["cancelled_write_bytes"] - before["cancelled_write_bytes"])}))
"""


def run_config(module_dir, path, folder, threads=1):
    """Runs the configuration file at path in a fresh process working in folder,
    with the pyzarnex installed in module_dir first on its path (when not empty);
    returns CONFIG_RUN_CHILD's statistics."""
    return run_json([sys.executable, "-c", CONFIG_RUN_CHILD, module_dir, path], threads, cwd=folder)


def restart_with_threads(threads):
    """Starts this script again with the thread variables set to threads, unless they already are."""
    if os.environ.get("OMP_NUM_THREADS") != str(threads):
        os.execve(sys.executable, [sys.executable] + sys.argv, thread_env(threads))


def wait_for_quiet(limit, longest=1800):
    """On a shared machine: waits (at most `longest` seconds) until the
    one-minute load average is below `limit`; returns the load then."""
    start = time.time()
    while limit and os.getloadavg()[0] >= limit and time.time() - start < longest:
        time.sleep(10)
    return os.getloadavg()[0]
