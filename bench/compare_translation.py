#!/usr/bin/env python3
"""Basis translation beside Qiskit's transpile.

Runs bench_translation (our per-gate costs, the QFT-n and random circuits
transpiled to {CNOT, U3} and {CZ, RZ, X1} at levels 0 and 2, and the speed of
the translation itself), then transpiles the same circuits with Qiskit to
cx+u3 and cz+rz+sx+x at optimization levels 0 and 2 and prints the two-qubit
gate counts side by side.

Qiskit runs in the peers' own virtual environment (see peer_env.py; --peer-python
or --peer-venv choose another).

    python3 bench/compare_translation.py [--build build] [--repeat 3]
"""
import argparse
import json
import pathlib
import subprocess
import tempfile

import bench_args
import peer_env

HERE = pathlib.Path(__file__).resolve().parent

PEER_CODE = r"""
import json, sys, time
from qiskit import QuantumCircuit, transpile
import qiskit

out_dir, repeat = sys.argv[1], int(sys.argv[2])
names = json.loads(sys.argv[3])
bases = {"cnot_u3": ["cx", "u3"], "cz_rz_x1": ["cz", "rz", "sx", "x"]}
rows = []
for name in names:
    spec = json.load(open(f"{out_dir}/{name}.json"))
    qc = QuantumCircuit(spec["qubits"])
    for gate, qubits, params in spec["gates"]:
        getattr(qc, {"u3": "u"}.get(gate, gate))(*params, *qubits)
    for level in (0, 2):
        for label, basis in bases.items():
            times = []
            for _ in range(repeat):
                t0 = time.perf_counter()
                out = transpile(qc, basis_gates=basis, optimization_level=level, seed_transpiler=1)
                times.append(time.perf_counter() - t0)
            two = sum(1 for inst in out.data if inst.operation.num_qubits == 2)
            times.sort()
            rows.append({"name": name, "level": level, "basis": label, "out_2q": two, "out_all": len(out.data),
                         "median_ms": 1e3 * times[len(times) // 2]})
print("VERSION", qiskit.__version__)
print("ROWS", json.dumps(rows))
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=bench_args.HelpFormatter)
    parser.add_argument("--build", metavar="DIR", default=str(HERE.parent / "build"),
                        help="CMake build directory (default: build in this clone)")
    parser.add_argument("--repeat", metavar="R", type=bench_args.count(1), default=3,
                        help="calls per circuit on each side, the median printed")
    peer_env.add_options(parser)
    args = parser.parse_args()

    bench = peer_env.bench_program(args.build, "bench_translation")
    with tempfile.TemporaryDirectory() as tmp:
        ours = subprocess.run([str(bench), "--out", tmp,
                               "--repeat", str(args.repeat)], check=True, capture_output=True, text=True).stdout
        print(ours)
        results = json.load(open(f"{tmp}/results.json"))
        names = sorted({r["name"] for r in results}, key=lambda n: (n.split("_")[0], int(n.split("_")[1])))
        peer = peer_env.run(args, PEER_CODE, tmp, args.repeat, json.dumps(names))
    version = peer_env.field(peer, "VERSION")
    rows = json.loads(peer_env.field(peer, "ROWS"))
    theirs = {(r["name"], r["level"], r["basis"]): r for r in rows}
    print(f"Two-qubit gates after translation, statekit beside Qiskit {version}")
    print(f"{'circuit':10} {'level':>5} {'basis':9} {'in_2q':>6} {'ours':>6} {'qiskit':>7} {'ours_ms':>8} {'qiskit_ms':>10}")
    for r in results:
        t = theirs[(r["name"], r["level"], r["basis"])]
        print(f"{r['name']:10} {r['level']:>5} {r['basis']:9} {r['in_2q']:>6} {r['out_2q']:>6} {t['out_2q']:>7} "
              f"{r['median_ms']:>8.2f} {t['median_ms']:>10.2f}")


if __name__ == "__main__":
    main()
