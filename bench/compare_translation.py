#!/usr/bin/env python3
"""Basis translation beside Qiskit's transpile.

Runs bench_translation (our per-gate costs, the QFT-n and random circuits
transpiled to {CNOT, U3} and {CZ, RZ, X1} at levels 0 and 2, and the speed of
the translation itself), then transpiles the same circuits with Qiskit to
cx+u3 and cz+rz+sx+x at optimization levels 0 and 2 and prints the two-qubit
gate counts side by side.

Qiskit is never a dependency of the project: by default it is installed into a
virtual environment of its own (bench/.peer-venv, created on first use). Point
--peer-python (or STATEKIT_PEER_PYTHON) at an interpreter that already has
qiskit to skip the installation.

    python3 bench/compare_translation.py [--build build] [--repeat 3]
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import venv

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


def peer_python(args):
    if args.peer_python:
        return args.peer_python
    env_dir = HERE / ".peer-venv"
    python = env_dir / "bin" / "python"
    if not python.exists():
        print(f"creating {env_dir} and installing qiskit (once)", file=sys.stderr)
        venv.create(env_dir, with_pip=True)
        subprocess.run([str(python), "-m", "pip", "install", "-q", "qiskit", "numpy"], check=True)
    return str(python)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(HERE.parent / "build"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--peer-python", default=os.environ.get("STATEKIT_PEER_PYTHON"))
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        ours = subprocess.run([str(pathlib.Path(args.build) / "bench" / "bench_translation"), "--out", tmp,
                               "--repeat", str(args.repeat)], check=True, capture_output=True, text=True).stdout
        print(ours)
        results = json.load(open(f"{tmp}/results.json"))
        names = sorted({r["name"] for r in results}, key=lambda n: (n.split("_")[0], int(n.split("_")[1])))
        peer = subprocess.run([peer_python(args), "-c", PEER_CODE, tmp, str(args.repeat), json.dumps(names)],
                              check=True, capture_output=True, text=True).stdout
    version = next(l.split(" ", 1)[1] for l in peer.splitlines() if l.startswith("VERSION "))
    rows = json.loads(next(l.split(" ", 1)[1] for l in peer.splitlines() if l.startswith("ROWS ")))
    theirs = {(r["name"], r["level"], r["basis"]): r for r in rows}
    print(f"Two-qubit gates after translation, statekit beside Qiskit {version}")
    print(f"{'circuit':10} {'level':>5} {'basis':9} {'in_2q':>6} {'ours':>6} {'qiskit':>7} {'ours_ms':>8} {'qiskit_ms':>10}")
    for r in results:
        t = theirs[(r["name"], r["level"], r["basis"])]
        print(f"{r['name']:10} {r['level']:>5} {r['basis']:9} {r['in_2q']:>6} {r['out_2q']:>6} {t['out_2q']:>7} "
              f"{r['median_ms']:>8.2f} {t['median_ms']:>10.2f}")


if __name__ == "__main__":
    main()
