#!/usr/bin/env python3
"""statekit side by side with Qiskit and Qiskit Aer on the same machine.

For each case the script prints statekit's median time, the peer's, their
ratio (statekit / peer: below 1 means statekit is faster) and the peak memory
each side added during the call, at one thread and at all threads.

The peers are never a dependency of statekit or its tests: they live in their
own virtual environment, made by this script on first use
(bench/.peer-venv, or the directory given by --peer-venv or the environment
variable STATEKIT_PEER_VENV). statekit is imported by the interpreter running
the script, from --statekit-path (default: build/python of this tree).

Every measurement runs in a fresh worker process with the thread count fixed
through the environment (OpenMP, BLAS, Rayon) and, for Aer, its own option.

    python bench/compare_peers.py                 # every case, 1 and all threads
    python bench/compare_peers.py --quick         # smaller sizes
    python bench/compare_peers.py --cases sv_evolve dm_evolve --threads 1
"""
import argparse
import json
import math
import os
import random
import resource
import statistics
import subprocess
import sys
import time

import bench_args
import peer_env

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PEER_PACKAGES = ["qiskit==2.6.*", "qiskit-aer==0.18.*"]
CHANNEL_FORMS = ["Kraus", "Choi", "SuperOp", "Chi", "PTM"]
CHANNEL_QUBITS = 5
GATES_PER_QUBIT = 15

# ------------------------------------------------------------------ inputs


def random_gates(n, count, seed):
    """The same gate list for both sides: (name, qubits, angle)."""
    rng = random.Random(seed)
    gates = []
    for _ in range(count):
        kind = rng.choice(["h", "rx", "ry", "rz", "t", "cx", "cx", "cz"])
        q = rng.randrange(n)
        if kind in ("cx", "cz") and n > 1:
            t = rng.randrange(n - 1)
            t = t + 1 if t >= q else t
            gates.append((kind, (q, t), 0.0))
        elif kind in ("cx", "cz"):
            gates.append(("h", (q,), 0.0))
        else:
            gates.append((kind, (q,), rng.uniform(-math.pi, math.pi)))
    # Every qubit is used, so both sides size the circuit alike.
    gates.append(("h", (n - 1,), 0.0))
    return gates


def statekit_circuit(gates):
    import statekit_core as core

    make = {
        "h": lambda q, a: core.H(q[0]),
        "t": lambda q, a: core.T(q[0]),
        "rx": lambda q, a: core.RX(q[0], a),
        "ry": lambda q, a: core.RY(q[0], a),
        "rz": lambda q, a: core.RZ(q[0], a),
        "cx": lambda q, a: core.CNOT(q[0], q[1]),
        "cz": lambda q, a: core.CZ(q[0], q[1]),
    }
    circuit = core.QCircuit()
    for name, qubits, angle in gates:
        circuit << make[name](qubits, angle)
    return circuit


def qiskit_circuit(n, gates):
    from qiskit import QuantumCircuit

    qc = QuantumCircuit(n)
    for name, qubits, angle in gates:
        if name in ("rx", "ry", "rz"):
            getattr(qc, name)(angle, *qubits)
        else:
            getattr(qc, name)(*qubits)
    return qc


def random_amplitudes(count, seed):
    import numpy as np

    rng = np.random.default_rng(seed)
    v = rng.normal(size=count) + 1j * rng.normal(size=count)
    return v / np.linalg.norm(v)


def random_density(side, seed):
    import numpy as np

    rng = np.random.default_rng(seed)
    a = rng.normal(size=(side, side)) + 1j * rng.normal(size=(side, side))
    rho = a @ a.conj().T
    return rho / np.trace(rho)


def random_kraus(qubits, count, seed):
    """A trace-preserving set of `count` operators on `qubits` qubits."""
    import numpy as np

    rng = np.random.default_rng(seed)
    d = 2**qubits
    ops = [rng.normal(size=(d, d)) + 1j * rng.normal(size=(d, d)) for _ in range(count)]
    s = sum(a.conj().T @ a for a in ops)
    w, v = np.linalg.eigh(s)
    root = v @ np.diag(w**-0.5) @ v.conj().T
    return [a @ root for a in ops]


# ------------------------------------------------------------------ cases
#
# A case builds its inputs once (not timed) and returns {variant: call}; each
# call is timed. `save` (optional) writes the result for the cross-check.


def case_sv_from_array(side, size):
    a = random_amplitudes(2**size, 1)
    if side == "statekit":
        import statekit as sk

        return {"StateVector(array)": lambda: sk.StateVector(a)}
    from qiskit.quantum_info import Statevector

    return {
        "Statevector(array) + is_valid()": lambda: Statevector(a).is_valid(),
        "Statevector(array)": lambda: Statevector(a),
    }


def case_dm_from_array(side, size):
    rho = random_density(2**size, 2)
    if side == "statekit":
        import statekit as sk

        return {"DensityMatrix(array)": lambda: sk.DensityMatrix(rho)}
    from qiskit.quantum_info import DensityMatrix

    return {
        "DensityMatrix(array) + is_valid()": lambda: DensityMatrix(rho).is_valid(),
        "DensityMatrix(array)": lambda: DensityMatrix(rho),
    }


def aer_run(method, qc, threads, save, **options):
    from qiskit_aer import AerSimulator

    qc = qc.copy()
    getattr(qc, save)()
    sim = AerSimulator(method=method, max_parallel_threads=threads, **options)
    return lambda: sim.run(qc, shots=1).result().data(0)


def case_sv_evolve(side, size, threads):
    gates = random_gates(size, GATES_PER_QUBIT * size, 10 + size)
    if side == "statekit":
        import statekit as sk

        circuit = statekit_circuit(gates)
        psi = sk.StateVector(size)
        return {"StateVector.evolve(circuit)": lambda: psi.evolve(circuit)}
    qc = qiskit_circuit(size, gates)
    return {
        "Aer statevector": aer_run("statevector", qc, threads, "save_statevector"),
        "Aer statevector, no fusion": aer_run("statevector", qc, threads, "save_statevector", fusion_enable=False),
    }


def case_dm_evolve(side, size, threads):
    gates = random_gates(size, GATES_PER_QUBIT * size, 20 + size)
    if side == "statekit":
        import statekit as sk

        circuit = statekit_circuit(gates)
        rho = sk.DensityMatrix(size)
        return {"DensityMatrix.evolve(circuit)": lambda: rho.evolve(circuit)}
    qc = qiskit_circuit(size, gates)
    return {
        "Aer density_matrix": aer_run("density_matrix", qc, threads, "save_density_matrix"),
        "Aer density_matrix, no fusion": aer_run(
            "density_matrix", qc, threads, "save_density_matrix", fusion_enable=False
        ),
    }


def case_unitary(side, size, threads):
    gates = random_gates(size, GATES_PER_QUBIT * size, 30 + size)
    if side == "statekit":
        import statekit as sk

        circuit = statekit_circuit(gates)
        return {"Unitary(circuit)": lambda: sk.Unitary(circuit)}
    from qiskit.quantum_info import Operator

    qc = qiskit_circuit(size, gates)
    return {
        "Aer unitary": aer_run("unitary", qc, threads, "save_unitary"),
        "Operator(circuit)": lambda: Operator(qc),
    }


def case_channels(side, size):
    """Every conversion between the five forms and every evolve, one worker."""
    ops = random_kraus(size, 4, 3)
    rho = random_density(2**size, 4)
    if side == "statekit":
        import statekit as sk

        kinds = {name: getattr(sk, name) for name in CHANNEL_FORMS}
        kraus = sk.Kraus(ops)
        state = sk.DensityMatrix(rho)
        evolve = lambda channel: channel.evolve(state)
    else:
        import qiskit.quantum_info as qi

        kinds = {name: getattr(qi, name) for name in CHANNEL_FORMS}
        kraus = qi.Kraus(ops)
        state = qi.DensityMatrix(rho)
        evolve = lambda channel: state.evolve(channel)
    forms = {"Kraus": kraus}
    for name in CHANNEL_FORMS[1:]:
        forms[name] = kinds[name](kraus)
    calls = {}
    for src in CHANNEL_FORMS:
        for dst in CHANNEL_FORMS:
            if src != dst:
                calls[f"{src} -> {dst}"] = (lambda s=src, d=dst: kinds[d](forms[s]))
    for src in CHANNEL_FORMS:
        calls[f"{src} evolve"] = lambda s=src: evolve(forms[s])
    return calls


CASES = {
    "sv_from_array": (case_sv_from_array, [20], [20], False),
    "dm_from_array": (case_dm_from_array, [10], [10], False),
    "sv_evolve": (case_sv_evolve, [12, 14, 16, 18, 20, 22, 24], [12, 16, 20], True),
    "dm_evolve": (case_dm_evolve, [6, 8, 10, 12], [6, 8, 10], True),
    "unitary": (case_unitary, [10, 12], [10], True),
    "channels": (case_channels, [CHANNEL_QUBITS], [CHANNEL_QUBITS], False),
}

# ------------------------------------------------------------------ worker


def peak_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def time_call(call, repeat, budget):
    """Median, fastest and slowest of up to `repeat` runs; one run when a call is slow."""
    times = []
    start = time.perf_counter()
    while True:
        t0 = time.perf_counter()
        call()
        times.append(time.perf_counter() - t0)
        if len(times) >= repeat or time.perf_counter() - start > budget:
            break
    return statistics.median(times), min(times), max(times)


def worker(args):
    case, size, threads, side = args.worker[0], int(args.worker[1]), int(args.worker[2]), args.worker[3]
    build, _, _, takes_threads = CASES[case]
    calls = build(side, size, threads) if takes_threads else build(side, size)
    results = {}
    for name, call in calls.items():
        before = peak_kib()
        seconds, fastest, slowest = time_call(call, args.repeat, args.budget)
        # Memory is reported per worker only where the worker times one call.
        grown = (peak_kib() - before) / 1024.0 if len(calls) <= 2 and name == next(iter(calls)) else None
        results[name] = {"seconds": seconds, "min": fastest, "max": slowest, "peak_mib": grown}
    print(json.dumps(results))


# ------------------------------------------------------------------ driver


def thread_env(threads, extra_path=None):
    env = dict(os.environ)
    for key in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "RAYON_NUM_THREADS"):
        env[key] = str(threads)
    if extra_path:
        env["PYTHONPATH"] = extra_path + os.pathsep + env.get("PYTHONPATH", "")
    return env


def run_worker(python, case, size, threads, side, args, path=None):
    cmd = [python, os.path.abspath(__file__), "--worker", case, str(size), str(threads), side,
           "--repeat", str(args.repeat), "--budget", str(args.budget)]
    done = subprocess.run(cmd, env=thread_env(threads, path), capture_output=True, text=True)
    if done.returncode != 0:
        return {"error": done.stderr.strip().splitlines()[-1] if done.stderr.strip() else "failed"}
    return json.loads(done.stdout.strip().splitlines()[-1])


def fmt_time(seconds):
    if seconds is None:
        return "-"
    if seconds < 1e-3:
        return f"{seconds * 1e6:.0f} us"
    if seconds < 1.0:
        return f"{seconds * 1e3:.2f} ms"
    return f"{seconds:.2f} s"


def fmt_spread(result):
    """The median with the range of the runs, e.g. "4.01 ms (3.9-4.4 ms)"."""
    if not result:
        return "-"
    if result["min"] == result["max"]:
        return fmt_time(result["seconds"])
    return f"{fmt_time(result['seconds'])} ({fmt_time(result['min'])} to {fmt_time(result['max'])})"


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def fmt_mib(mib):
    return "-" if mib is None else f"{mib:.0f}"


def thread_counts(text):
    """An argparse type: comma-separated thread counts of at least 1, 'all' for every core."""
    cores = len(os.sched_getaffinity(0))
    try:
        counts = [cores if t == "all" else int(t) for t in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a list of thread counts and 'all'") from None
    if min(counts) < 1:
        raise argparse.ArgumentTypeError(f"{text!r}: a thread count is at least 1")
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=bench_args.HelpFormatter)
    parser.add_argument("--cases", metavar="CASE", nargs="+", choices=sorted(CASES), default=list(CASES),
                        help=f"cases to measure, of {', '.join(CASES)} (default: all)")
    parser.add_argument("--threads", metavar="LIST", type=thread_counts, default="1,all",
                        help="comma-separated thread counts; 'all' = every core")
    parser.add_argument("--quick", action="store_true", help="smaller sizes")
    parser.add_argument("--repeat", metavar="R", type=bench_args.count(1), default=5,
                        help="runs per measurement (median)")
    parser.add_argument("--budget", metavar="SECONDS", type=bench_args.seconds, default=5.0,
                        help="seconds after which a measurement stops repeating")
    peer_env.add_options(parser)
    parser.add_argument("--statekit-path", metavar="DIR", default=os.path.join(ROOT, "build", "python"),
                        help="where statekit is imported from (default: build/python in this clone)")
    parser.add_argument("--worker", nargs=4, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker(args)
        return

    cores = len(os.sched_getaffinity(0))
    threads = args.threads
    peer = peer_env.interpreter(args, PEER_PACKAGES, "qiskit, qiskit_aer")
    print(f"statekit from {args.statekit_path}; peers from {peer}; {cores} cores\n")
    print("times: median (fastest to slowest run); load: one-minute load average before the statekit run")
    print("| case | size | threads | load | statekit | peer | peer time | ratio | statekit MiB | peer MiB |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for case in args.cases:
        _, full, quick, _ = CASES[case]
        for size in quick if args.quick else full:
            for t in threads:
                load = load_average()
                ours = run_worker(sys.executable, case, size, t, "statekit", args, args.statekit_path)
                theirs = run_worker(peer, case, size, t, "peer", args)
                if "error" in ours or "error" in theirs:
                    print(f"| {case} | {size} | {t} | {load:.1f} | {ours.get('error', '')} | | "
                          f"{theirs.get('error', '')} | | | |")
                    continue
                rows = pair_rows(case, ours, theirs)
                for label, mine, other_label, other in rows:
                    ratio = f"{mine['seconds'] / other['seconds']:.2f}" if other and other["seconds"] > 0 else "-"
                    print(f"| {label} | {size} | {t} | {load:.1f} | {fmt_spread(mine)} | {other_label} | "
                          f"{fmt_spread(other)} | {ratio} | "
                          f"{fmt_mib(mine['peak_mib'])} | {fmt_mib(other['peak_mib'] if other else None)} |",
                          flush=True)


def pair_rows(case, ours, theirs):
    """Table rows: statekit's call against each peer variant (channels: by name)."""
    if case == "channels":
        return [(name, ours[name], "qiskit", theirs.get(name)) for name in ours]
    (label, mine), = ours.items()
    return [(label, mine, name, other) for name, other in theirs.items()]


if __name__ == "__main__":
    main()
