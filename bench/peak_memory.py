#!/usr/bin/env python3
"""What one operation holds at its peak, above what the process held before it: a fresh
interpreter runs SETUP, resets its peak resident set (/proc/self/clear_refs), runs OP, and
prints the peak resident set less the resident set before OP, in MiB, beside what SETUP left
resident. With --unit BYTES it also prints the peak in units of that size (a dense object's
bytes), which is how the memory checks count.

    .venv/bin/python bench/peak_memory.py --setup "s = StateVector(20)" \\
        --op "s.evolve(QCircuit(20) << H(0))" --unit $((16 << 20))

Both snippets see numpy as np and every name of statekit and statekit_core. Run on Linux
(it reads /proc/self/status); the reset needs a kernel that accepts clear_refs 5.
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys

import bench_args

HERE = pathlib.Path(__file__).resolve().parent

CHILD = r"""
import json, sys
import numpy as np
import statekit_core
import statekit
from statekit_core import *
from statekit import *

def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1]) * 1024
    return 0

exec(compile(sys.argv[1], "<setup>", "exec"))
before = status("VmRSS")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
exec(compile(sys.argv[2], "<op>", "exec"))
print(json.dumps({"held": before, "peak": status("VmHWM") - before}))
"""

MIB = float(1 << 20)


def measure(setup, op, build, python=sys.executable):
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(build) / "python"))
    out = subprocess.run([python, "-c", CHILD, setup, op], env=env, capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(out.stderr.strip().splitlines()[-1] if out.stderr.strip() else f"status {out.returncode}")
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=bench_args.HelpFormatter)
    parser.add_argument("--setup", default="", help="code run before the peak is reset")
    parser.add_argument("--op", required=True, help="the operation measured")
    parser.add_argument("--unit", type=bench_args.count(1), default=None, help="bytes of one dense object, to count the peak in")
    parser.add_argument("--build", default=str(HERE.parent / "build"), help="CMake build directory (default: build in this clone)")
    args = parser.parse_args()
    r = measure(args.setup, args.op, args.build)
    line = f"held {r['held'] / MIB:.1f} MiB, peak above it {r['peak'] / MIB:.1f} MiB"
    if args.unit:
        line += f" = {r['peak'] / args.unit:.3f} units"
    print(line)


if __name__ == "__main__":
    main()
