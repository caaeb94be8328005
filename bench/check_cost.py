#!/usr/bin/env python3
"""What one memory check costs, in two or more builds: a check of a register of 24 qubits
(C++, bench_run check: large enough that the check reads what the process holds) and
Python's StateVector(19) (8 MiB: its check reads the same), each per call.

A round runs each build's programs in fresh processes, the builds taking turns in an
order that rotates from round to round, so that a change in the machine's load reaches
all of them. With --limit, each process runs in a cgroup v1 memory control group of that
limit made anew (root only), where the check also reads what the group holds; without
it, in the caller's group. The table gives, per case and build, the median over the
rounds of the time per call and, for each build after the first, the median over the
rounds of its ratio to the first in the same round (below 1: faster).

    .venv/bin/python bench/check_cost.py --builds /work/baseline/build build
    .venv/bin/python bench/check_cost.py --builds /work/baseline/build build --limit 2048

Each build is a CMake build directory with bench/bench_run and python/.
"""
import argparse
import json
import os
import pathlib
import re
import statistics
import subprocess
import sys

import bench_args
from memory_trial import Group

HERE = pathlib.Path(__file__).resolve().parent

CHILD = r"""
import json, sys, time
import statekit_core
import statekit as sk

calls, batches = int(sys.argv[1]), int(sys.argv[2])
make = sk.StateVector
make(19)  # once, uncounted
times = []
for _ in range(batches):
    t0 = time.perf_counter()
    for _ in range(calls):
        make(19)
    times.append((time.perf_counter() - t0) / calls)
print(json.dumps(sorted(times)[len(times) // 2]))
"""

CHECK_LINE = re.compile(r"check of a register of 24 qubits .*median ([0-9.]+) ns")


def run(argv, env, group, limit):
    prepare = None
    if limit is not None:
        group.fresh(limit)
        prepare = group.enter
    return subprocess.run(argv, capture_output=True, text=True, check=True, env=env, preexec_fn=prepare).stdout


def one_build(build, args, group, python):
    out = run([str(build / "bench" / "bench_run"), "check", "--qubits", "24", "--runs", str(args.checks),
               "--rounds", str(args.batches)], dict(os.environ), group, args.limit)
    check = CHECK_LINE.search(out)
    if check is None:
        raise SystemExit(f"{build}: bench_run check printed no time for 24 qubits:\n{out}")
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    vector = json.loads(run([python, "-c", CHILD, str(args.calls), str(args.batches)], env, group, args.limit))
    return {"check": float(check.group(1)) * 1e-9, "vector": vector}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=bench_args.HelpFormatter)
    bench_args.add_builds(parser, HERE.parent / "build", "python/", "bench/bench_run")
    parser.add_argument("--rounds", metavar="R", type=bench_args.count(1), default=11, help="processes per build")
    parser.add_argument("--checks", metavar="N", type=bench_args.count(1), default=20000,
                        help="checks per batch (C++)")
    parser.add_argument("--calls", metavar="N", type=bench_args.count(1), default=5000,
                        help="StateVector(19) calls per batch (Python)")
    parser.add_argument("--batches", metavar="B", type=bench_args.count(1), default=5,
                        help="batches per process (the median is taken)")
    parser.add_argument("--limit", metavar="MIB", type=bench_args.count(64),
                        help="run each process in a memory control group of this limit (cgroup v1, root)")
    parser.add_argument("--python", metavar="EXE", default=sys.executable,
                        help="the interpreter of the Python case (default: this one)")
    args = parser.parse_args()

    builds = args.builds
    group = Group(f"skcost{os.getpid()}")
    rounds = []
    try:
        for r in range(args.rounds):
            order = [(r + k) % len(builds) for k in range(len(builds))]
            rounds.append({i: one_build(builds[i], args, group, args.python) for i in order})
            print(f"round {r + 1} of {args.rounds}", file=sys.stderr, flush=True)
    finally:
        if args.limit is not None:
            group.remove()

    where = f"in a memory control group limited to {args.limit} MiB" if args.limit else "in the caller's group"
    print(f"median over {args.rounds} rounds of the median of {args.batches} batches, {where}")
    for i, build in enumerate(builds):
        print(f"  build {i}: {build}")
    head = "| case | " + " | ".join(f"build {i}" for i in range(len(builds)))
    head += "".join(f" | build {i} / build 0" for i in range(1, len(builds))) + " |"
    print(head)
    print("|" + " --- |" * (2 * len(builds)))
    names = {"check": "check at 24 qubits (C++)", "vector": "StateVector(19) (Python)"}
    for case, name in names.items():
        medians = [statistics.median(rd[i][case] for rd in rounds) for i in range(len(builds))]
        ratios = [statistics.median(rd[i][case] / rd[0][case] for rd in rounds) for i in range(1, len(builds))]
        cells = [f"{m * 1e6:.3f} us" for m in medians] + [f"{q:.3f}" for q in ratios]
        print(f"| {name} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
