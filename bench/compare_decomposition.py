#!/usr/bin/env python3
"""Quantum Shannon decomposition side by side with Qiskit's on the same matrices.

Runs build/bench/bench_decomposition (our two-qubit gate counts, reconstruction
error and time per call for n = 3 .. 6 on seeded Haar unitaries), lets it write
those matrices to a temporary directory, and times Qiskit's qs_decomposition on
them, once with its default CNOT-saving steps and once without them.

Qiskit runs in the peers' own virtual environment (see peer_env.py; --peer-python
or --peer-venv choose another).

    python3 bench/compare_decomposition.py [--peer-python PATH] [--repeats N]
"""

import argparse
import os
import subprocess
import sys
import tempfile

import bench_args
import peer_env

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "build", "bench", "bench_decomposition")

PEER_CODE = r"""
import sys, time, warnings
import numpy as np
import qiskit
from qiskit import transpile
from qiskit.quantum_info import Operator
from qiskit.synthesis import qs_decomposition

warnings.simplefilter("ignore", DeprecationWarning)  # opt_a2 is deprecated but still honoured
folder, repeats = sys.argv[1], int(sys.argv[2])
print(f"Qiskit {qiskit.__version__} qs_decomposition")
print(f"{'n':>3} {'options':>12} {'CX':>7} {'error':>12} {'ms per call':>14}")
for n in range(3, 7):
    dim = 2 ** n
    u = np.fromfile(f"{folder}/haar_{n}.bin", dtype=np.complex128).reshape(dim, dim)
    for label, kwargs in (("default", {}), ("no A1/A2", {"opt_a1": False, "opt_a2": False})):
        times = []
        circuit = None
        for _ in range(repeats):
            start = time.perf_counter()
            circuit = qs_decomposition(u, **kwargs)
            times.append((time.perf_counter() - start) * 1e3)
        times.sort()
        flat = transpile(circuit, basis_gates=["cx", "u"], optimization_level=0)
        cx = flat.count_ops().get("cx", 0)
        v = Operator(circuit).data
        overlap = np.trace(v.conj().T @ u)
        phase = overlap / abs(overlap)
        err = np.max(np.abs(phase * v - u))
        print(f"{n:>3} {label:>12} {cx:>7} {err:>12.2e} {times[len(times) // 2]:>14.3f}")
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=bench_args.HelpFormatter)
    peer_env.add_options(parser)
    parser.add_argument("--repeats", metavar="N", type=bench_args.count(1), default=5,
                        help="calls per matrix on each side, the median time printed")
    args = parser.parse_args()

    if not os.path.exists(BENCH):
        sys.exit(f"{BENCH} is missing: build the project first (scripts/build.sh)")
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([BENCH, "--repeats", str(args.repeats), "--dump", folder], check=True)
        print(flush=True)
        print(peer_env.run(args, PEER_CODE, folder, args.repeats), end="")


if __name__ == "__main__":
    main()
