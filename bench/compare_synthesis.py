#!/usr/bin/env python3
"""Two-qubit synthesis over CZ beside Qiskit's two-qubit basis decomposer.

Runs bench_synthesis on N seeded Haar unitaries (it reports our median
decompose time and dumps the matrices), then times Qiskit's
TwoQubitBasisDecomposer(CZGate()) on the same matrices, one call each, and
checks its CZ counts and reconstruction error on the first 1000.

Qiskit runs in the peers' own virtual environment (see peer_env.py; --peer-python
or --peer-venv choose another).

    python3 bench/compare_synthesis.py [--build build] [--count 10000]
"""
import argparse
import pathlib
import subprocess
import tempfile

import bench_args
import peer_env

HERE = pathlib.Path(__file__).resolve().parent
BENCH_SYNTHESIS_MOST_TARGETS = 10_000_000  # the most bench_synthesis --count takes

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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=bench_args.HelpFormatter)
    parser.add_argument("--build", metavar="DIR", default=str(HERE.parent / "build"),
                        help="CMake build directory (default: build in this clone)")
    parser.add_argument("--count", metavar="N", type=bench_args.count(1, BENCH_SYNTHESIS_MOST_TARGETS), default=10000,
                        help="number of Haar targets")
    peer_env.add_options(parser)
    args = parser.parse_args()

    bench = peer_env.bench_program(args.build, "bench_synthesis")
    with tempfile.TemporaryDirectory() as tmp:
        dump = pathlib.Path(tmp) / "haar.bin"
        ours = subprocess.run([str(bench), "--count", str(args.count), "--dump", str(dump)],
                              check=True, capture_output=True, text=True).stdout
        peer = peer_env.run(args, PEER_CODE, dump)

    print(ours)
    ours_us = float(peer_env.field(ours, "MEDIAN_US"))
    peer_us = float(peer_env.field(peer, "MEDIAN_US"))
    peer_dag_us = float(peer_env.field(peer, "MEDIAN_DAG_US"))
    print(f"Median time per Haar target ({args.count} targets, one call each):")
    print(f"  statekit CZDecomposer::decompose (C++, returns a circuit)      {ours_us:8.2f} us")
    print(f"  Qiskit {peer_env.field(peer, 'VERSION')} TwoQubitBasisDecomposer(CZGate()) (Python call):")
    print(f"    returning a QuantumCircuit                                  {peer_us:8.2f} us")
    print(f"    returning a DAGCircuit (use_dag=True)                       {peer_dag_us:8.2f} us")
    print(f"  Qiskit on the first 1000: CZ counts {peer_env.field(peer, 'CZ_COUNTS')}, max error {float(peer_env.field(peer, 'MAX_ERROR')):.3e}")


if __name__ == "__main__":
    main()
