#!/usr/bin/env python3
"""Matrix.L2 and Kraus.evolve beside the same arithmetic in NumPy.

For each size d: the largest singular value of a random complex d x d matrix
(`Matrix(a).L2()` against `np.linalg.norm(a, 2)`), and the evolution of a random
d x d density matrix by a channel of random Kraus operators K_i
(`Kraus([...]).evolve(rho)` against the sum of K_i @ rho @ K_i^dagger). Each
figure is the median of --repeat calls, after one call that is not counted;
the inputs are built outside the timing. The two sides alternate call by call,
the side that goes first alternating too, so that a change in the machine's
load reaches both. Beside the times: their ratio (statekit / NumPy: below 1
means statekit is faster) and the largest difference between the two results,
relative to the largest entry of NumPy's.

    .venv/bin/python bench/dense_vs_numpy.py [--build build] [--sizes 128 256 512 1024]

Both sides run on --threads threads: OMP_NUM_THREADS and OPENBLAS_NUM_THREADS are
set before NumPy and statekit are imported. --threads 0 leaves them as they are
(each library's own default where they are unset). The OpenBLAS kernels each
side runs are printed first. Where OPENBLAS_CORETYPE or OPENBLAS_L2_SIZE is set (machines
on which older OpenBLAS builds fail), NumPy's newer OpenBLAS runs slower
kernels too; to compare against NumPy at its best, unset both for this command
alone: env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE .venv/bin/python ...
"""
import argparse
import ctypes
import os
import pathlib
import statistics
import sys
import time

import bench_args

HERE = pathlib.Path(__file__).resolve().parent
CASES = ("l2", "kraus")


def fmt(seconds):
    return f"{seconds * 1e3:.3g} ms" if seconds < 1 else f"{seconds:.3g} s"


def seconds_of(call):
    t0 = time.perf_counter()
    call()
    return time.perf_counter() - t0


def timed_pair(repeat, ours, theirs):
    """((our result, our median time), (their result, their median time)) of repeat
    calls each after one uncounted call each, the two sides alternating."""
    results = ours(), theirs()
    times = ([], [])
    for r in range(repeat):
        order = (0, 1) if r % 2 == 0 else (1, 0)
        for side in order:
            times[side].append(seconds_of((ours, theirs)[side]))
    return tuple((result, statistics.median(t)) for result, t in zip(results, times))


def core_names(np):
    """The OpenBLAS kernel names NumPy's and statekit's libraries run, where they can be asked."""
    names = {}
    libs = pathlib.Path(np.__file__).resolve().parent.parent / "numpy.libs"
    for lib in sorted(libs.glob("libscipy_openblas*.so")):
        try:
            get = ctypes.CDLL(str(lib)).scipy_openblas_get_corename64_
            get.restype = ctypes.c_char_p
            names["NumPy"] = get().decode()
        except (OSError, AttributeError):
            pass
    # statekit's OpenBLAS only when the module loaded one (a build without it runs Eigen's own code).
    maps = pathlib.Path("/proc/self/maps")
    if maps.exists() and "libopenblas" not in maps.read_text():
        names["statekit"] = "none (Eigen's own products)"
        return names
    try:
        get = ctypes.CDLL("libopenblas.so.0").openblas_get_corename
        get.restype = ctypes.c_char_p
        names["statekit"] = get().decode()
    except (OSError, AttributeError):
        pass
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=bench_args.HelpFormatter)
    parser.add_argument("--build", metavar="DIR", default=str(HERE.parent / "build"),
                        help="CMake build directory (default: build in this clone)")
    parser.add_argument("--sizes", metavar="D", type=bench_args.count(2, 4096), nargs="+",
                        default=[128, 256, 512, 1024], help="matrix sizes")
    parser.add_argument("--cases", metavar="CASE", choices=CASES, nargs="+", default=list(CASES),
                        help="what to time: l2, kraus")
    parser.add_argument("--operators", metavar="K", type=bench_args.count(1, 16), default=2,
                        help="Kraus operators of the channel")
    parser.add_argument("--repeat", metavar="R", type=bench_args.count(1), default=3,
                        help="timed calls per case")
    parser.add_argument("--threads", metavar="T", type=bench_args.count(0), default=1,
                        help="threads on each side (0: the libraries' defaults)")
    args = parser.parse_args()

    if args.threads:
        os.environ["OMP_NUM_THREADS"] = os.environ["OPENBLAS_NUM_THREADS"] = str(args.threads)
    sys.path.insert(0, str(pathlib.Path(args.build) / "python"))
    import numpy as np
    import statekit_core  # noqa: F401  (registers QCircuit before statekit)
    import statekit as sk

    kernels = ", ".join(f"{side} {name}" for side, name in core_names(np).items()) or "unknown"
    pinned = {v: os.environ[v] for v in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE") if v in os.environ}
    threads = f"{args.threads} thread(s)" if args.threads else "default threads"
    print(f"{threads} each side; OpenBLAS kernels: {kernels}; NumPy {np.__version__}"
          + (f"; set: {pinned}" if pinned else ""))
    rng = np.random.default_rng(7)

    def random_complex(d, e=None):
        return rng.standard_normal((d, e or d)) + 1j * rng.standard_normal((d, e or d))

    print(f"{'case':<30} {'statekit':>10} {'NumPy':>10} {'ratio':>7} {'difference':>11}")

    def report(name, pair, read=lambda value: value):
        (value, t_ours), (ref, t_theirs) = pair
        value = read(value)
        diff = np.max(np.abs(np.asarray(value) - ref)) / np.max(np.abs(ref))
        print(f"{name:<30} {fmt(t_ours):>10} {fmt(t_theirs):>10} {t_ours / t_theirs:>7.2f} {diff:>11.1e}",
              flush=True)

    for d in args.sizes:
        if "l2" in args.cases:
            a = random_complex(d)
            m = sk.Matrix(a)
            report(f"L2, {d} x {d}", timed_pair(args.repeat, lambda: m.L2().real, lambda: np.linalg.norm(a, 2)))
        if "kraus" in args.cases:
            g = random_complex(d)
            rho = g @ g.conj().T
            rho /= np.trace(rho).real
            ops = [random_complex(d) / np.sqrt(d * args.operators) for _ in range(args.operators)]
            channel = sk.Kraus(ops)
            state = sk.DensityMatrix(rho)
            report(f"Kraus.evolve, d = {d}, {args.operators} ops",
                   timed_pair(args.repeat, lambda: channel.evolve(state),
                              lambda: sum(k @ rho @ k.conj().T for k in ops)),
                   lambda dm: dm.ndarray())


if __name__ == "__main__":
    main()
