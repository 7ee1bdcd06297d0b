"""One whole UCCSD VQE (STO-3G, Jordan-Wigner, all parameters starting at zero,
L-BFGS-B with the driver's forward-difference gradient, 1 thread) with two
builds of pyzarnex, e.g. main against a branch: the same configuration on
every side, each run in a fresh process, sides alternating round by round.

The timed region is one directly_run_config: integrals, SCF, mapping, ansatz
set-up and the whole optimisation with its records. Reported per run: wall
time, energy evaluations (the iteration records), the driver's own count of
energies and gradients on the fast path where the build logs it, the median
time of one evaluation (energy and gradient, from the time stamps of the
per-evaluation log lines), the final energy and its error against PySCF's FCI,
and how many records equal the first run's within 1e-9.

    .venv/bin/python bench/cases/lbfgsb_builds.py --build main=/path/site-packages \\
        --build branch=/other/site-packages [--molecules lih] [--rounds 2] [--quiet-load 12]
A build is a folder put first on the module path (where that build's pyzarnex is
installed); "." uses this interpreter's own.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(HERE)))

from bench.processes import thread_env, wait_for_quiet  # noqa: E402

# atoms along z (angstrom), (active orbitals, active electrons) or None for all.
MOLECULES = {
    "lih": ([("Li", 0.0), ("H", 1.6)], None),
    "h2o": ([("O", 0.0, 0.0, 0.1173), ("H", 0.0, 0.7572, -0.4692), ("H", 0.0, -0.7572, -0.4692)], None),
    "beh2": ([("Be", 0.0), ("H", 1.33), ("H", -1.33)], None),
}
CONFIG = """task = energy
basis = sto-3g
mapping = JW
ansatz = UCC
excited_level = SD
slices = 1
init_para_type = Zero
optimizer = L-BFGS-B
iters = 500
fcalls = 100000
xatol = 1e-8
fatol = 1e-10
backend = cpu
omp_num_threads = 1
console_level = 4
logfile_level = 0
print_iters = T
"""
# The per-evaluation log line's time stamp: one loss call (energy and gradient) lies between two.
STAMP = re.compile(r"^\[(\d+):(\d+):(\d+\.\d+)\].*iter = .*fcall = ", re.M)
COUNTS = re.compile(r"fast energies: (\d+) \((\d+) near the cutoff\), (\d+) left to the circuit; "
                    r"fast gradients: (\d+) \((\d+) near the cutoff\), (\d+) left to the circuit; "
                    r"generator builds: (\d+)")

# No case for bench/run.py: this one compares two builds, so it is run directly.
CASES = []


def _atom_lines(name):
    lines = []
    for atom in MOLECULES[name][0]:
        xyz = atom[1:] if len(atom) == 4 else (0.0, 0.0, atom[1])
        lines.append("%s %g %g %g" % ((atom[0],) + tuple(xyz)))
    return lines


def exact_energy(name):
    from pyscf import fci, gto, mcscf, scf
    mol = gto.M(atom="; ".join(_atom_lines(name)), basis="sto-3g", verbose=0)
    mf = scf.RHF(mol).run(conv_tol=1e-12)
    active = MOLECULES[name][1]
    if active is None:
        return fci.FCI(mf).kernel()[0]
    return mcscf.CASCI(mf, active[0], active[1]).run(verbose=0).e_tot


def one_run(name):
    """In the build's own process: the timed run and what its records say."""
    import pyzarnex
    pyzarnex.set_current_execute_path(os.path.join(os.path.dirname(pyzarnex.__file__), "pyzarnex_data") + "/")
    folder = tempfile.mkdtemp(prefix="bench_lbfgsb_")
    path = os.path.join(folder, name + ".cfg")
    log = os.path.join(folder, "zarnex.log")
    text = CONFIG + "datadir = %s\nlogfile_name = %s\n" % (folder, log)
    if MOLECULES[name][1]:
        text += "active = %d,%d\n" % MOLECULES[name][1]
    text += "geoms = {\n" + "\n".join(_atom_lines(name)) + "\n}\n"
    with open(path, "w") as config:
        config.write(text)
    os.chdir(folder)  # the optimizer's checkpoint goes to the working folder
    start = time.perf_counter()
    pyzarnex.directly_run_config(path)
    seconds = time.perf_counter() - start
    with open(os.path.join(folder, "result_1.dat")) as f:
        result = json.load(f)
    with open(os.path.join(folder, "optimized_1.dat")) as f:
        energies = json.load(f)["energy"]
    logged = "".join(open(os.path.join(folder, f)).read() for f in os.listdir(folder) if f.startswith("zarnex"))
    found = COUNTS.findall(logged)
    stamps = [3600 * int(h) + 60 * int(m) + float(sec) for h, m, sec in STAMP.findall(logged)]
    gaps = sorted(b - a for a, b in zip(stamps, stamps[1:]))
    return {"seconds": seconds, "energy": result["energy"][0], "evaluations": len(energies),
            "energies": energies, "counts": [int(x) for x in found[-1]] if found else None,
            "median_evaluation": gaps[len(gaps) // 2] if gaps else float("nan")}


def measure(site, name):
    env = thread_env(1)
    if site != ".":
        env["PYTHONPATH"] = site + os.pathsep + env.get("PYTHONPATH", "")
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--one", name], env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", action="append", default=[], help="name=site folder; '.' for this one")
    parser.add_argument("--molecules", nargs="*", default=["lih"], choices=list(MOLECULES))
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--quiet-load", type=float, default=0.0)
    parser.add_argument("--keep", help="prefix of JSON files for each run's records")
    parser.add_argument("--one")
    args = parser.parse_args()
    if args.one:
        print(json.dumps(one_run(args.one)))
        return
    builds = [b.split("=", 1) for b in args.build] or [["this", "."]]
    print("| molecule | build | round | load before/after | wall s | evaluations | median s per evaluation | fast energies | "
          "fast gradients | generator builds | final energy | error vs FCI | records equal to the first run's |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for name in args.molecules:
        exact = exact_energy(name)
        first = None
        for r in range(args.rounds):
            order = builds if r % 2 == 0 else builds[::-1]
            for label, site in order:
                before = wait_for_quiet(args.quiet_load)
                s = measure(site, name)
                after = os.getloadavg()[0]
                first = first or s["energies"]
                # Records equal within 1e-9 up to this one (the first run's are the reference).
                same = 0
                while same < min(len(first), len(s["energies"])) and abs(first[same] - s["energies"][same]) <= 1e-9:
                    same += 1
                if s["counts"]:
                    e, en, er, g, gn, gr, builds_made = s["counts"]
                    fast_e = "%d/%d (%d near)" % (e, e + er, en)
                    fast_g = "%d/%d (%d near)" % (g, g + gr, gn)
                    made = str(builds_made)
                else:
                    fast_e = fast_g = made = "not logged"
                print("| %s | %s | %d | %.1f/%.1f | %.1f | %d | %.3f | %s | %s | %s | %.8f | %.2e | %d |"
                      % (name, label, r + 1, before, after, s["seconds"], s["evaluations"], s["median_evaluation"],
                         fast_e, fast_g, made,
                         s["energy"], s["energy"] - exact, same), flush=True)
                if args.keep:
                    with open("%s_%s_%d.json" % (args.keep, label, r + 1), "w") as out:
                        json.dump(s, out)


if __name__ == "__main__":
    main()
