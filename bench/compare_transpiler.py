#!/usr/bin/env python3
"""The transpiler beside Qiskit's transpile on the same circuits.

Runs bench_transpiler (our median time per transpile call of [InitPass,
OptimizationPass "pre", OptimizationPass "post"] at level 2 without a chip
topology, and the two-qubit cost after InitPass and after optimisation, each
two-qubit gate counted by its CZ count), which also writes every circuit as
OpenQASM 2. Then Qiskit loads the same files and runs
transpile(optimization_level=2, basis_gates=["cx", "u"], no coupling map); its
median time and CX count are printed beside ours.

Gates outside qelib1 are declared opaque in the files and given to Qiskit as
its own gates: mcp<k>(lam) as MCPhaseGate(lam, k), crzz(theta) as a
one-control RZZGate, oracle<i> as a UnitaryGate of the i-th matrix of
<name>.oracles (8x8 row-major complex128, first qubit least significant).

Qiskit runs in the peers' own virtual environment (see peer_env.py; --peer-python
or --peer-venv choose another).

    python3 bench/compare_transpiler.py [--build build] [--repeat 7]
"""
import argparse
import json
import pathlib

import peer_env

HERE = pathlib.Path(__file__).resolve().parent

PEER_CODE = r"""
import json, pathlib, re, sys, time
import numpy as np
import qiskit
from qiskit import qasm2, transpile
from qiskit.circuit.library import MCPhaseGate, RZZGate, UnitaryGate

out_dir = pathlib.Path(sys.argv[1])
repeat = int(sys.argv[2])
rows = []
for entry in json.loads((out_dir / "results.json").read_text()):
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
    qc = qasm2.loads(text, custom_instructions=custom)
    times, out = [], None
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = transpile(qc, basis_gates=["cx", "u"], optimization_level=2, seed_transpiler=1)
        times.append(time.perf_counter() - t0)
    rows.append({"name": name, "median_ms": 1e3 * float(np.median(times)), "cx": int(out.count_ops().get("cx", 0))})
print("VERSION", qiskit.__version__)
print("JSON", json.dumps(rows))
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(HERE.parent / "build"), help="CMake build directory")
    parser.add_argument("--repeat", type=int, default=7, help="calls per circuit (median reported)")
    peer_env.add_options(parser)
    args = parser.parse_args()

    ours_text, ours, peer = peer_env.bench_and_peer(args, "bench_transpiler", PEER_CODE)
    version = peer_env.field(peer, "VERSION")
    theirs = {row["name"]: row for row in json.loads(peer_env.field(peer, "JSON"))}

    print(ours_text)
    print(f"statekit [InitPass, OptimizationPass pre, post] level 2 vs Qiskit {version} transpile "
          f"(level 2, basis cx+u, no coupling map); median of {args.repeat} calls")
    header = (f"{'circuit':<16} {'ours ms':>9} {'qiskit ms':>10} {'speed-up':>9} "
              f"{'cz init':>8} {'cz opt':>7} {'qiskit cx':>10} {'opt/cx':>7}")
    print(header)
    for row in ours:
        peer_row = theirs[row["name"]]
        ratio = row["cost_opt"] / peer_row["cx"] if peer_row["cx"] else float("inf")
        print(f"{row['name']:<16} {row['median_ms']:9.3f} {peer_row['median_ms']:10.2f} "
              f"{peer_row['median_ms'] / row['median_ms']:8.0f}x {row['cost_init']:8d} {row['cost_opt']:7d} "
              f"{peer_row['cx']:10d} {ratio:7.2f}")


if __name__ == "__main__":
    main()
