#!/usr/bin/env python3
"""Per-call times of small constructors that take arrays or lists, in two or more builds.

Each case is one call on an input built outside the timing: Matrix of a 4 x 4 list
of complex numbers and of a 4 x 4 complex array, StateVector of an 8-entry complex
array and of an 8-entry list, DensityMatrix of a 4 x 4 list, Kraus of a list of one
2 x 2 array, Kraus().left_push_back of a 2 x 2 array, StateVector of an 8-entry dict
and hellinger_distance of two 4-key dicts. A round runs each build
in a fresh interpreter, the builds taking turns in an order that rotates from round
to round, so that a change in the machine's load reaches all of them; in each
interpreter the cases take turns batch by batch (--batches batches of --calls calls
each), and a case's time in that round is the median of its batches. The table
gives, per case and build, the median over the rounds of the time per call and,
for each build after the first, the median over the rounds of its ratio to the
first in the same round (below 1: faster).

    .venv/bin/python bench/constructor_calls.py --builds ../baseline/build build

Each build is a CMake build directory whose python/ holds the statekit modules.
"""
import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys

import bench_args

HERE = pathlib.Path(__file__).resolve().parent

CASES = {
    "matrix_list": "Matrix(4 x 4 list)",
    "matrix_array": "Matrix(4 x 4 complex array)",
    "vector_array": "StateVector(8-entry complex array)",
    "vector_list": "StateVector(8-entry list)",
    "density_list": "DensityMatrix(4 x 4 list)",
    "kraus_array": "Kraus([2 x 2 array])",
    "push_back": "Kraus().left_push_back(2 x 2 array)",
    "vector_dict": "StateVector(8-entry dict)",
    "hellinger_dict": "hellinger_distance(4-key dicts)",
}

CHILD = r"""
import json, sys, time
import numpy as np
import statekit_core
import statekit as sk

cases, calls, batches = sys.argv[1].split(","), int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(5)
m = rng.standard_normal((4, 4)) + 1j * rng.standard_normal((4, 4))
rho = m @ m.conj().T
rho /= np.trace(rho).real
v = rng.standard_normal(8) + 1j * rng.standard_normal(8)
op = np.array([[0.0, 1.0], [1.0, 0.0]], dtype=complex)
m_list, rho_list, v_list = m.tolist(), rho.tolist(), v.tolist()
v_dict = dict(enumerate(v_list))
p_dict, q_dict = {0: 0.1, 1: 0.2, 2: 0.3, 3: 0.4}, {0: 0.25, 1: 0.25, 2: 0.25, 3: 0.25}

def loop(call, arg):
    t0 = time.perf_counter()
    for _ in range(calls):
        call(arg)
    return (time.perf_counter() - t0) / calls

def push_back(arg):
    k = sk.Kraus()
    push = k.left_push_back
    t0 = time.perf_counter()
    for _ in range(calls):
        push(arg)
    return (time.perf_counter() - t0) / calls

run = {
    "matrix_list": lambda: loop(sk.Matrix, m_list),
    "matrix_array": lambda: loop(sk.Matrix, m),
    "vector_array": lambda: loop(sk.StateVector, v),
    "vector_list": lambda: loop(sk.StateVector, v_list),
    "density_list": lambda: loop(sk.DensityMatrix, rho_list),
    "kraus_array": lambda: loop(sk.Kraus, [op]),
    "push_back": lambda: push_back(op),
    "vector_dict": lambda: loop(sk.StateVector, v_dict),
    "hellinger_dict": lambda: loop(lambda p: sk.hellinger_distance(p, q_dict), p_dict),
}
for case in cases:
    run[case]()  # once, uncounted
times = {case: [] for case in cases}
for _ in range(batches):
    for case in cases:
        times[case].append(run[case]())
print(json.dumps({case: sorted(t)[len(t) // 2] for case, t in times.items()}))
"""


def round_once(python, builds, order, cases, calls, batches):
    out = {}
    for i in order:
        done = subprocess.run([python, "-c", CHILD, ",".join(cases), str(calls), str(batches)],
                              capture_output=True, text=True, check=True,
                              env=dict(os.environ, PYTHONPATH=str(builds[i] / "python")))
        out[i] = json.loads(done.stdout)
    return out


def fmt_us(seconds):
    return f"{seconds * 1e6:.3f} us"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=bench_args.HelpFormatter)
    bench_args.add_builds(parser, HERE.parent / "build", "python/")
    parser.add_argument("--cases", metavar="CASE", choices=list(CASES), nargs="+", default=list(CASES),
                        help="what to time: " + ", ".join(CASES))
    parser.add_argument("--rounds", metavar="R", type=bench_args.count(1), default=15,
                        help="fresh interpreters per build")
    parser.add_argument("--calls", metavar="N", type=bench_args.count(1), default=2000,
                        help="calls per batch")
    parser.add_argument("--batches", metavar="B", type=bench_args.count(1), default=7,
                        help="batches per case in each interpreter")
    parser.add_argument("--python", metavar="EXE", default=sys.executable,
                        help="the interpreter that runs the rounds (default: this one)")
    args = parser.parse_args()

    builds = args.builds
    rounds = []
    for r in range(args.rounds):
        order = [(r + k) % len(builds) for k in range(len(builds))]
        rounds.append(round_once(args.python, builds, order, args.cases, args.calls, args.batches))
        print(f"round {r + 1} of {args.rounds}", file=sys.stderr, flush=True)

    names = [str(b) for b in builds]
    print(f"median over {args.rounds} rounds of the median of {args.batches} batches of {args.calls} calls")
    for i, name in enumerate(names):
        print(f"  build {i}: {name}")
    head = "| case | " + " | ".join(f"build {i}" for i in range(len(builds)))
    head += "".join(f" | build {i} / build 0" for i in range(1, len(builds))) + " |"
    print(head)
    print("|" + " --- |" * (1 + 2 * len(builds) - 1))
    for case in args.cases:
        medians = [statistics.median(rd[i][case] for rd in rounds) for i in range(len(builds))]
        # Ratio per round (the builds of one round ran side by side), then its median.
        ratios = [statistics.median(rd[i][case] / rd[0][case] for rd in rounds) for i in range(1, len(builds))]
        cells = [fmt_us(m) for m in medians] + [f"{q:.3f}" for q in ratios]
        print(f"| {CASES[case]} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
