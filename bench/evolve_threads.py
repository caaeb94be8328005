#!/usr/bin/env python3
"""StateVector.evolve under different OpenMP settings, on whatever load the machine has.

Every gate of more than 512 loop iterations (about ten qubits) opens an OpenMP team.
On a machine where other work holds some cores, a team of all cores waits at its
barrier for threads that are not running. This script times the same evolution in
fresh processes under each setting, interleaving the settings round by round, and
prints the median, the range and the load average (from /proc/loadavg) beside them.

    .venv/bin/python bench/evolve_threads.py [--build build] [--qubits 12 16] [--rounds 5]

Run it with the interpreter the modules were built for (.venv/bin/python from the
root of the clone, as in the README): the workers import statekit with the same
interpreter, and `python3` may be another version that cannot import it. A worker
that fails stops the script with the worker's own error.

Settings: OpenMP defaults (all cores), OMP_NUM_THREADS=1, OMP_NUM_THREADS=<free cores>
(cores minus the one-minute load, at least 1), OMP_DYNAMIC=true, GOMP_SPINCOUNT=0.
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys

import bench_args

HERE = pathlib.Path(__file__).resolve().parent

# Random circuits of 15 gates per qubit, as in compare_peers.py.
WORKER = r"""
import math, random, sys, time
import statekit_core as core
import statekit as sk
n, repeat = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(10 + n)
c = core.QCircuit(n)
for _ in range(15 * n):
    kind = rng.choice(["h", "rx", "ry", "rz", "t", "cx", "cx", "cz"])
    q = rng.randrange(n)
    if kind in ("cx", "cz"):
        t = rng.randrange(n - 1)
        t = t + 1 if t >= q else t
        c << (core.CNOT(q, t) if kind == "cx" else core.CZ(q, t))
    elif kind in ("h", "t"):
        c << (core.H(q) if kind == "h" else core.T(q))
    else:
        c << getattr(core, kind.upper())(q, rng.uniform(-math.pi, math.pi))
psi = sk.StateVector(n)
psi.evolve(c)  # first call: module set-up
best = []
for _ in range(repeat):
    t0 = time.perf_counter()
    psi.evolve(c)
    best.append(time.perf_counter() - t0)
print(min(best))
"""


def settings():
    cores = os.cpu_count() or 1
    load = float(pathlib.Path("/proc/loadavg").read_text().split()[0])
    free = max(1, int(cores - load))
    return [
        ("all cores (defaults)", {}),
        ("OMP_NUM_THREADS=1", {"OMP_NUM_THREADS": "1"}),
        (f"OMP_NUM_THREADS={free} (free cores)", {"OMP_NUM_THREADS": str(free)}),
        ("OMP_DYNAMIC=true", {"OMP_DYNAMIC": "true"}),
        ("GOMP_SPINCOUNT=0", {"GOMP_SPINCOUNT": "0"}),
    ]


def fmt(seconds):
    return f"{seconds * 1e3:.3g} ms" if seconds < 1 else f"{seconds:.3g} s"


class WorkerFailed(Exception):
    pass


def run_worker(n, repeat, env, label):
    """The fastest evolution time a fresh worker process reports; its own error when it fails."""
    done = subprocess.run([sys.executable, "-c", WORKER, str(n), str(repeat)], env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise WorkerFailed(
            f"the worker ({sys.executable}, {n} qubits, {label}) failed with exit status {done.returncode}:\n"
            f"{done.stderr.rstrip() or '(nothing on stderr)'}\n"
            "Run this script with the interpreter the modules were built for (.venv/bin/python from the "
            "root of the clone) and --build pointing at that build."
        )
    return float(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=bench_args.HelpFormatter)
    parser.add_argument("--build", metavar="DIR", default=str(HERE.parent / "build"),
                        help="CMake build directory (default: build in this clone)")
    parser.add_argument("--qubits", metavar="N", type=bench_args.count(2, 30), nargs="+", default=[12, 16],
                        help="sizes of the random circuits evolved")
    parser.add_argument("--rounds", metavar="R", type=bench_args.count(1), default=5,
                        help="fresh processes per setting")
    parser.add_argument("--repeat", metavar="R", type=bench_args.count(1), default=3,
                        help="evolutions per process (fastest kept)")
    args = parser.parse_args()
    env_base = dict(os.environ, PYTHONPATH=str(pathlib.Path(args.build) / "python"))
    for var in ("OMP_NUM_THREADS", "OMP_DYNAMIC", "GOMP_SPINCOUNT"):
        env_base.pop(var, None)
    cases = settings()
    print(f"{os.cpu_count()} cores; load averages are /proc/loadavg's one-minute figure")
    for n in args.qubits:
        times = {label: [] for label, _ in cases}
        loads = []
        for _ in range(args.rounds):
            for label, extra in cases:  # interleaved: one run of each setting per round
                loads.append(float(pathlib.Path("/proc/loadavg").read_text().split()[0]))
                times[label].append(run_worker(n, args.repeat, {**env_base, **extra}, label))
        print(f"\nStateVector.evolve, {n} qubits, {15 * n} gates; load {min(loads):.1f} to {max(loads):.1f}")
        for label, _ in cases:
            t = times[label]
            print(f"  {label:<34} median {fmt(statistics.median(t)):>9}   range {fmt(min(t))} to {fmt(max(t))}")


if __name__ == "__main__":
    try:
        main()
    except WorkerFailed as failure:
        sys.exit(str(failure))
