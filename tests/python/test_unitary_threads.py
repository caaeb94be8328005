"""The Unitary build honours the OpenMP thread limit: threads counted by the
operating system (/proc/<pid>/task) while a child process builds unitaries."""
import os
import subprocess
import sys
import textwrap
import time

import pytest

# The child builds an 8-qubit unitary (256 columns of 900 gates each, about
# 0.1 s on one core) again and again for a fixed time, after reporting how
# many threads it has before the first build.
CHILD = textwrap.dedent(
    """
    import os, sys, time
    import numpy
    import statekit as sk
    import statekit_core as core

    circuit = core.QCircuit()
    for _ in range(60):
        for q in range(8):
            circuit << core.H(q)
        for q in range(7):
            circuit << core.CNOT(q, q + 1)
    print(len(os.listdir("/proc/self/task")), flush=True)
    sys.stdin.readline()
    end = time.monotonic() + float(sys.argv[1])
    builds = 0
    while time.monotonic() < end or builds < 2:
        sk.Unitary(circuit)
        builds += 1
    print(builds, flush=True)
    """
)


def threads_during_builds(limit, seconds=0.6):
    """(threads before the first build, most threads seen during the builds)."""
    env = dict(os.environ, OMP_NUM_THREADS=str(limit))
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, str(seconds)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
    )
    try:
        before = int(child.stdout.readline())
        peak = 0
        tasks = f"/proc/{child.pid}/task"
        child.stdin.write("go\n")
        child.stdin.flush()
        while child.poll() is None:
            try:
                peak = max(peak, len(os.listdir(tasks)))
            except FileNotFoundError:
                break
            time.sleep(0.0005)
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, err
    assert int(out) >= 2
    return before, peak


@pytest.mark.parametrize("limit", [1, 2])
def test_unitary_build_starts_no_more_threads_than_the_limit(limit):
    allowed = len(os.sched_getaffinity(0))
    before, peak = threads_during_builds(limit)
    # The calling thread is one of the workers.
    assert peak - before == min(limit, allowed) - 1
