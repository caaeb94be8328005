"""Dense products too small for a team of threads stay on the calling thread
whatever the OpenMP thread limit, larger ones still get their team: threads
counted by the operating system (/proc/self/task) in a child process before and
after one Matrix.L2 or Kraus.evolve. An OpenMP team, once started, stays."""
import os
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(
    """
    import os, sys
    import numpy as np
    import statekit as sk

    case, rows, cols = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(5)
    def random_complex(r, c):
        return rng.normal(size=(r, c)) + 1j * rng.normal(size=(r, c))
    if case == "l2":
        matrix = sk.Matrix(random_complex(rows, cols))
        call = matrix.L2
    else:
        g = random_complex(rows, rows)
        rho = g @ g.conj().T
        channel = sk.Kraus([random_complex(rows, rows) / rows for _ in range(2)])
        state = sk.DensityMatrix(rho / np.trace(rho).real)
        call = lambda: channel.evolve(state)
    before = len(os.listdir("/proc/self/task"))
    call()
    print(before, len(os.listdir("/proc/self/task")))
    """
)

LIMIT = 4


def threads_before_and_after(case, rows, cols):
    env = dict(os.environ, OMP_NUM_THREADS=str(LIMIT))
    done = subprocess.run([sys.executable, "-c", CHILD, case, str(rows), str(cols)], capture_output=True, text=True,
                          env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    before, after = map(int, done.stdout.split())
    return before, after


# Sizes on both sides of the size from which products get a team (Kraus
# evolution on whole qubits), and a tall matrix whose Gram product is small
# though the matrix is not.
@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="threads are counted in /proc")
@pytest.mark.parametrize(
    "case, rows, cols, team",
    [
        ("l2", 16, 16, False),
        ("l2", 40, 40, False),
        ("l2", 64, 64, False),
        ("l2", 90, 90, False),
        ("l2", 300, 40, False),
        ("l2", 256, 256, True),
        ("kraus", 16, 16, False),
        ("kraus", 32, 32, False),
        ("kraus", 64, 64, False),
        ("kraus", 256, 256, True),
    ],
)
def test_small_dense_products_start_no_threads(case, rows, cols, team):
    before, after = threads_before_and_after(case, rows, cols)
    assert (after > before) == team, (before, after)
