#!/usr/bin/env python3
"""The transpiler beside Qiskit's pass manager on the same circuits, like for like.

Both sides go from the same circuit to the basic gates {CNOT, U3} (Qiskit: cx, u)
at optimisation level 2 without a chip topology, and both are counted on the
translated circuit:

- ours: bench_transpiler times transpile([InitPass, OptimizationPass "pre",
  OptimizationPass "post"], level 2, basic gates {"CNOT", "U3"}) per call and
  counts the gates and CNOTs of its output; it also writes every circuit as
  OpenQASM 2;
- Qiskit: the same files are loaded, the preset pass manager
  (generate_preset_pass_manager, level 2, basis cx+u, seed 1) is built before the
  clock, and pm.run(circuit) is timed per call; gates and cx are counted on its
  output.

--chip line puts every n-qubit circuit onto a line of n qubits on both sides
(ours: the default pass list with layout and routing; Qiskit: the pass manager
built with CouplingMap.from_line(n) for each circuit, still before the clock).

Both sides run pinned to the same cores (taskset, --cores) and alternate: each
round runs our benchmark, then Qiskit's, --repeat calls per circuit each, for
--rounds rounds. Every call is a sample; the table shows the median and the range
of all samples, and the load average before and after.

Gates outside qelib1 are declared opaque in the files and given to Qiskit as
its own gates: mcp<k>(lam) as MCPhaseGate(lam, k), crzz(theta) as a
one-control RZZGate, oracle<i> as a UnitaryGate of the i-th matrix of
<name>.oracles (8x8 row-major complex128, first qubit least significant).

Qiskit runs in the peers' own virtual environment (see peer_env.py; --peer-python
or --peer-venv choose another).

    python3 bench/compare_transpiler.py [--build build] [--rounds 5] [--repeat 3] [--cores LIST] [--chip line]
"""
import argparse
import json
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import tempfile

import bench_args
import peer_env

HERE = pathlib.Path(__file__).resolve().parent

PEER_CODE = r"""
import json, pathlib, re, sys, time
import numpy as np
import qiskit
from qiskit import qasm2
from qiskit.circuit.library import MCPhaseGate, RZZGate, UnitaryGate
from qiskit.transpiler import CouplingMap, generate_preset_pass_manager

out_dir = pathlib.Path(sys.argv[1])
repeat = int(sys.argv[2])
chip = sys.argv[3]


def load(entry):
    name = entry["name"]
    text = (out_dir / f"{name}.qasm").read_text()
    custom = list(qasm2.LEGACY_CUSTOM_INSTRUCTIONS)
    for k in sorted(set(int(m) for m in re.findall(r"^opaque mcp(\d+)", text, re.M))):
        custom.append(qasm2.CustomInstruction(f"mcp{k}", 1, k + 1, lambda lam, k=k: MCPhaseGate(lam, k), builtin=False))
    if "opaque crzz" in text:
        custom.append(qasm2.CustomInstruction("crzz", 1, 3, lambda t: RZZGate(t).control(1), builtin=False))
    if entry["oracles"]:
        mats = np.fromfile(out_dir / f"{name}.oracles", dtype=np.complex128).reshape(-1, 8, 8)
        for i, m in enumerate(mats):
            custom.append(qasm2.CustomInstruction(f"oracle{i}", 0, 3, lambda m=m: UnitaryGate(m), builtin=False))
    return qasm2.loads(text, custom_instructions=custom)


def pass_manager(qubits):
    coupling = CouplingMap.from_line(qubits) if chip == "line" else None
    return generate_preset_pass_manager(optimization_level=2, basis_gates=["cx", "u"], coupling_map=coupling,
                                        seed_transpiler=1)


shared = pass_manager(0) if chip == "none" else None
rows = []
for entry in json.loads((out_dir / "results.json").read_text()):
    qc = load(entry)
    pm = shared or pass_manager(qc.num_qubits)
    out = pm.run(qc)  # one untimed call first, as on our side
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = pm.run(qc)
        times.append(1e3 * (time.perf_counter() - t0))
    ops = out.count_ops()
    rows.append({"name": entry["name"], "times_ms": times, "out_gates": int(sum(ops.values())),
                 "out_2q": int(ops.get("cx", 0))})
print("VERSION", qiskit.__version__)
print("JSON", json.dumps(rows))
"""


def load_average():
    return float(pathlib.Path("/proc/loadavg").read_text().split()[0])


def core_list(text):
    """An argparse type: a taskset core list ("6,7", "4-7") of cores this process may use, or ''."""
    allowed = os.sched_getaffinity(0)
    for item in text.split(",") if text else []:
        match = re.fullmatch(r"(\d+)(?:-(\d+))?", item)
        low, high = (int(match[1]), int(match[2] or match[1])) if match else (1, 0)
        if low > high:
            raise argparse.ArgumentTypeError(f"{item!r} is not a core number or a range a-b")
        if not set(range(low, high + 1)) <= allowed:
            raise argparse.ArgumentTypeError(f"{item!r} names cores this process may not use "
                                             f"(it may use {sorted(allowed)})")
    return text


def pinned(cores, command):
    return (["taskset", "-c", cores] if cores and shutil.which("taskset") else []) + command


def count(row, key):
    low, high = row.get(f"{key}_range", [row[key], row[key]])
    return f"{low}" if low == high else f"{low}-{high}"


def spread(samples):
    return f"{statistics.median(samples):8.3f} ({min(samples):.3g}-{max(samples):.3g})"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=bench_args.HelpFormatter)
    parser.add_argument("--build", metavar="DIR", default=str(HERE.parent / "build"),
                        help="CMake build directory (default: build in this clone)")
    parser.add_argument("--rounds", metavar="N", type=bench_args.count(1), default=5,
                        help="alternating rounds of both sides")
    parser.add_argument("--repeat", metavar="R", type=bench_args.count(1), default=3,
                        help="calls per circuit and round")
    last_two = ",".join(str(c) for c in sorted(os.sched_getaffinity(0))[-2:])
    parser.add_argument("--cores", metavar="LIST", type=core_list, default=last_two,
                        help="taskset core list for both sides, e.g. 6,7 or 4-7 (default: the last two cores "
                             "this process may use; '' for none)")
    parser.add_argument("--chip", choices=["none", "line"], default="none", help="no chip, or a line of n qubits")
    peer_env.add_options(parser)
    args = parser.parse_args()

    bench = peer_env.bench_program(args.build, "bench_transpiler")
    peer_python = peer_env.interpreter(args)
    ours, theirs, version = {}, {}, None
    loads = [load_average()]
    with tempfile.TemporaryDirectory() as tmp:
        for _ in range(args.rounds):
            subprocess.run(pinned(args.cores, [str(bench), "--out", tmp, "--repeat", str(args.repeat), "--chip", args.chip]),
                           check=True, capture_output=True, text=True)
            for row in json.loads((pathlib.Path(tmp) / "results.json").read_text()):
                mine = ours.setdefault(row["name"], {**row, "samples": []})
                mine["samples"] += row["times_ms"]
                for key in ("out_gates", "out_2q"):  # the fewest and most over every round
                    low, high = row[f"{key}_range"]
                    seen = mine[f"{key}_range"]
                    mine[f"{key}_range"] = [min(seen[0], low), max(seen[1], high)]
            done = subprocess.run(pinned(args.cores, [peer_python, "-c", PEER_CODE, tmp, str(args.repeat), args.chip]),
                                  capture_output=True, text=True)
            if done.returncode:
                raise SystemExit("the Qiskit side failed:\n" + done.stderr)
            version = peer_env.field(done.stdout, "VERSION")
            for row in json.loads(peer_env.field(done.stdout, "JSON")):
                theirs.setdefault(row["name"], {**row, "samples": []})["samples"] += row["times_ms"]
            loads.append(load_average())

    chip = "no chip" if args.chip == "none" else "a line of n qubits"
    print(f"statekit transpile (level 2, {chip}, basic gates CNOT+U3) vs Qiskit {version} preset pass manager "
          f"(level 2, {chip}, basis cx+u, built before the clock)")
    print(f"{args.rounds} alternating rounds x {args.repeat} calls per side, pinned to cores "
          f"{args.cores or 'any'} of {os.cpu_count()}; load average {min(loads):.1f} to {max(loads):.1f}")
    print("times in ms: median (range); counts on the translated circuits (ours: fewest-most over all calls)")
    print(f"{'circuit':<15} {'ours ms':>24} {'qiskit ms':>24} {'speed-up':>8} "
          f"{'gates':>9} {'q gates':>7} {'cnot':>9} {'q cx':>5}")
    for name, row in ours.items():
        peer = theirs[name]
        speedup = statistics.median(peer["samples"]) / statistics.median(row["samples"])
        print(f"{name:<15} {spread(row['samples']):>24} {spread(peer['samples']):>24} {speedup:7.1f}x "
              f"{count(row, 'out_gates'):>9} {peer['out_gates']:7d} {count(row, 'out_2q'):>9} {peer['out_2q']:5d}")


if __name__ == "__main__":
    main()
