#!/usr/bin/env python3
"""Two-qubit synthesis over CZ beside Qiskit's two-qubit basis decomposer.

Runs bench_synthesis on N seeded Haar unitaries (it reports our median
decompose time and dumps the matrices), then times Qiskit's
TwoQubitBasisDecomposer(CZGate()) on the same matrices, one call each, and
checks its CZ counts and reconstruction error on the first 1000.

Qiskit is never a dependency of the project: by default it is installed into a
virtual environment of its own (bench/.peer-venv, created on first use). Point
--peer-python (or STATEKIT_PEER_PYTHON) at an interpreter that already has
qiskit and numpy to skip the installation.

    python3 bench/compare_synthesis.py [--build build] [--count 10000]
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import venv

HERE = pathlib.Path(__file__).resolve().parent

PEER_CODE = r"""
import sys, time
import numpy as np
from qiskit.synthesis import TwoQubitBasisDecomposer
from qiskit.circuit.library import CZGate
from qiskit.quantum_info import Operator

mats = np.fromfile(sys.argv[1], dtype=np.complex128).reshape(-1, 4, 4)
dec = TwoQubitBasisDecomposer(CZGate())
for m in mats[:500]:
    dec(m)
times = []
for m in mats:
    t0 = time.perf_counter()
    dec(m)
    times.append(time.perf_counter() - t0)
dag_times = []
for m in mats:
    t0 = time.perf_counter()
    dec(m, use_dag=True)
    dag_times.append(time.perf_counter() - t0)
worst, counts = 0.0, {}
for m in mats[:1000]:
    qc = dec(m)
    n = qc.count_ops().get("cz", 0)
    counts[n] = counts.get(n, 0) + 1
    worst = max(worst, float(np.max(np.abs(Operator(qc).data - m))))
import qiskit
print("VERSION", qiskit.__version__)
print("MEDIAN_US", 1e6 * float(np.median(times)))
print("MEDIAN_DAG_US", 1e6 * float(np.median(dag_times)))
print("MAX_ERROR", worst)
print("CZ_COUNTS", " ".join(f"{k}:{v}" for k, v in sorted(counts.items())))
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


def field(text, name):
    match = re.search(rf"^{name} (.*)$", text, re.M)
    if not match:
        raise SystemExit(f"no {name} in output:\n{text}")
    return match.group(1).strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(HERE.parent / "build"), help="CMake build directory")
    parser.add_argument("--count", type=int, default=10000, help="number of Haar targets")
    parser.add_argument("--peer-python", default=os.environ.get("STATEKIT_PEER_PYTHON"),
                        help="interpreter with qiskit and numpy (default: a venv of its own)")
    args = parser.parse_args()

    bench = pathlib.Path(args.build) / "bench" / "bench_synthesis"
    if not bench.exists():
        raise SystemExit(f"{bench} not found: build the target bench_synthesis first")
    with tempfile.TemporaryDirectory() as tmp:
        dump = pathlib.Path(tmp) / "haar.bin"
        ours = subprocess.run([str(bench), "--count", str(args.count), "--dump", str(dump)],
                              check=True, capture_output=True, text=True).stdout
        peer = subprocess.run([peer_python(args), "-c", PEER_CODE, str(dump)],
                              check=True, capture_output=True, text=True).stdout

    print(ours)
    ours_us = float(field(ours, "MEDIAN_US"))
    peer_us = float(field(peer, "MEDIAN_US"))
    peer_dag_us = float(field(peer, "MEDIAN_DAG_US"))
    print(f"Median time per Haar target ({args.count} targets, one call each):")
    print(f"  statekit CZDecomposer::decompose (C++, returns a circuit)      {ours_us:8.2f} us")
    print(f"  Qiskit {field(peer, 'VERSION')} TwoQubitBasisDecomposer(CZGate()) (Python call):")
    print(f"    returning a QuantumCircuit                                  {peer_us:8.2f} us")
    print(f"    returning a DAGCircuit (use_dag=True)                       {peer_dag_us:8.2f} us")
    print(f"  Qiskit on the first 1000: CZ counts {field(peer, 'CZ_COUNTS')}, max error {float(field(peer, 'MAX_ERROR')):.3e}")


if __name__ == "__main__":
    main()
