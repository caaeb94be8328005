#!/usr/bin/env python3
"""What becomes of large operations under a memory limit: each case runs in a fresh process
inside a cgroup v1 memory control group limited to a given size, and ends as one of

    runs      the process finished
    refused   statekit refused the operation before allocating it (MemoryError in Python,
              MemoryRefusal or std::bad_alloc in C++)
    killed    the kernel's OOM killer ended the process (signal 9, counted in the group's
              memory.oom_control)
    error:X   anything else (X: the exception, the signal or the exit status)

beside the group's memory.max_usage_in_bytes and the process's peak resident set (its
ru_maxrss). A case that statekit lets run and the kernel then kills shows how much the
process holds beyond the dense objects statekit counts (the interpreter, numpy, the
libraries, the allocator's and the kernel's own share).

    .venv/bin/python bench/memory_trial.py [--build build] [--only NAME ...] [--out FILE]
    .venv/bin/python bench/memory_trial.py --only machine_sv29 --with-machine

It needs root (it makes the group sktrial<pid> under the memory hierarchy's mount, each case in
a group made anew, removed at the end) and the interpreter the modules were built for. The
C++ cases run bench_memory_trial: the build's own when it has one, otherwise compiled from
bench/bench_memory_trial.cpp of the build's sources with the flags and link line of the
build's bench_run (in a directory of its own under the system's temporary directory).

machine_sv29 runs without a control group, under the machine's memory only: only with
--with-machine, last, and only when the machine has the memory it asks for available.
"""
import argparse
import json
import os
import pathlib
import shlex
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

import bench_args

HERE = pathlib.Path(__file__).resolve().parent
MIB = 1 << 20
REFUSED_STATUS = 3  # the wrapper's and bench_memory_trial's status for a refusal

# Every Python case runs as `python -c WRAPPER SNIPPET`.
WRAPPER = r"""
import sys
import numpy as np
import statekit_core
import statekit
from statekit_core import *
from statekit import *
try:
    exec(compile(sys.argv[1], "<case>", "exec"))
except MemoryError as refusal:
    print("MemoryError:", refusal, flush=True)
    sys.exit(3)
"""

# A Choi form of a channel on dimension d (four unitaries of even weight), converted to
# Kraus operators: the conversion holds about five dense forms of (d * d)^2 entries.
CHOI_TO_KRAUS = r"""
d = 48
rng = np.random.default_rng(7)
def unitary(d):
    z = rng.standard_normal((d, d)) + 1j * rng.standard_normal((d, d))
    q, r = np.linalg.qr(z)
    return q * (np.diag(r) / np.abs(np.diag(r)))
choi = Choi(Kraus([unitary(d) / 2 for _ in range(4)]))
Kraus(choi)
"""


# Unitaries of dimension d for Kraus operators (four of them, each / 2, make a channel).
UNITARIES = r"""
rng = np.random.default_rng(7)
def unitary(d):
    z = rng.standard_normal((d, d)) + 1j * rng.standard_normal((d, d))
    q, r = np.linalg.qr(z)
    return q * (np.diag(r) / np.abs(np.diag(r)))
"""

# 300 MiB the process holds in a shared anonymous mapping (as /dev/shm and
# multiprocessing's shared memory are held), touched page by page.
SHARED_300 = r"""
import mmap
held = mmap.mmap(-1, 300 << 20, flags=mmap.MAP_SHARED)
np.frombuffer(held, np.uint8)[:] = 1
"""

# 300 MiB the process's control group holds beside it: a file written to /dev/shm and
# closed (charged to the group, mapped by no one), or multiprocessing's shared memory,
# whose resource tracker is a second process in the group. Both are named after the
# trial (the case's parent), which removes them after each case (LEAVES).
DEVSHM_300 = r"""
import os
with open(f"/dev/shm/sktrial-{os.getppid()}", "wb") as out:
    block = bytes(1 << 20)
    for _ in range(300):
        out.write(block)
"""
SHARED_MEMORY_300 = r"""
import os
from multiprocessing import shared_memory
shm = shared_memory.SharedMemory(name=f"sktrial-{os.getppid()}", create=True, size=300 << 20)
np.frombuffer(shm.buf, np.uint8)[:] = 1
"""
LEAVES = "/dev/shm/sktrial-{trial}"
# Limits from 318 to 580 MiB and a few above (the peak lies near 580 MiB).
SWEEP_318_640 = [318, 350, 400, 450, 512, 540, 560, 570, 575, 580, 585, 590, 600, 640]


# A circuit of 10^6 one-qubit gates, appended one by one.
CIRCUIT_1M = "c = QCircuit()\nfor i in range(10**6): c << H(i % 20)\n"


@dataclass
class Case:
    name: str
    kind: str  # "python" (a snippet) or "cpp" (bench_memory_trial's arguments)
    code: object
    limits: list  # MiB; None: no control group (the machine's memory)
    machine: bool = False  # run only with --with-machine
    needs_available_mib: int = 0  # MemAvailable required before a machine-wide case starts
    notes: str = field(default="")
    leaves: str = ""  # a file the case may leave behind, removed after it ({trial}: this trial's pid)


CASES = [
    # The set-up itself: 160 MiB of ones cannot live in 64 MiB and can in 256 MiB.
    Case("setup_numpy", "python", "a = np.ones(160 * 2**20 // 8)", [64, 256]),
    Case("sv24_evolve", "python", "StateVector(24).evolve(QCircuit(24) << H(0))", [512, 640, 700, 760, 800]),
    Case("dm12_evolve", "python", "DensityMatrix(12).evolve(QCircuit(12) << H(0))", [512, 700, 800]),
    Case("dm_array_2049", "python", "DensityMatrix(np.eye(2049, dtype=complex) / 2049)", [256, 512]),
    Case("dm_array_3000", "python", "DensityMatrix(np.eye(3000, dtype=complex) / 3000)", [512, 700]),
    # Not diagonal: the validity test decomposes the 4096 x 4096 dense form.
    Case("dm_array_2049_full", "python",
         "a = np.eye(2049, dtype=complex) / 2049\na[0, 1] = a[1, 0] = 1e-9\nDensityMatrix(a)", [512, 1024]),
    # Hermitian only within the validity test's tolerance: the general eigensolver.
    Case("dm_array_2048_general", "python",
         "a = np.eye(2048, dtype=complex) / 2048\na[0, 1] = 1e-6\nDensityMatrix(a)", [256, 512]),
    Case("choi_to_kraus", "python", CHOI_TO_KRAUS, [256, 448, 512]),
    Case("cpp_shots25_first", "cpp", ["first", "--qubits", "25"], [512, 600]),
    Case("cpp_second24", "cpp", ["second", "--qubits", "24"], [512, 600]),
    Case("cpp_run26", "cpp", ["run", "--qubits", "26"], [1024, 1100]),
    Case("unitary12", "python", "Unitary(QCircuit(12) << H(0))", [256, 300]),
    Case("kraus_arrays_2400", "python", "k = np.eye(2400, dtype=complex) / np.sqrt(2)\nKraus([k, k])", [512, 1024]),
    Case("kraus_two_lists_2400", "python", "k = np.eye(2400, dtype=complex) / np.sqrt(2)\nKraus([k], [k])",
         [512, 1024]),
    Case("kraus_push_2400", "python", "k = np.eye(2400, dtype=complex)\nKraus().left_push_back(k)", [256, 512]),
    Case("matrix_ones_4096", "python", "Matrix(np.ones((4096, 4096), complex))", [256, 512, 1024]),
    Case("sv_array_24", "python", "StateVector(np.ones(2**24, complex) / 2**12)", [256, 512, 600]),
    Case("dm_array_4096", "python", "DensityMatrix(np.eye(4096, dtype=complex) / 4096)", [512, 1024]),
    Case("dm10_to_statevector", "python",
         "rho = DensityMatrix(StateVector(np.ones(2**10, complex) / 2**5))\nrho.to_statevector()", [64, 128, 256]),
    Case("matrix_l2_2048", "python", "Matrix(np.ones((2048, 2048), complex)).L2()", [256, 512]),
    Case("matrix_transposes_2048", "python",
         "m = Matrix(np.ones((2048, 2048), complex))\nkept = [m.transpose(), m.T(), m.adjoint()]", [256, 512]),
    Case("dm11_to_statevector", "python", "rho = DensityMatrix(11)\nv = rho.to_statevector()", [128, 256, 384]),
    Case("dm12_update_by_evolve", "python", "rho = DensityMatrix(12)\nrho.update_by_evolve(QCircuit(12) << H(0))",
         [512, 600, 800]),
    Case("kraus_text_1448", "python",
         "rng = np.random.default_rng(1)\nk = Kraus([rng.normal(size=(1448, 1448)) + 1j * rng.normal(size=(1448, 1448))])"
         "\nt = str(k)", [256, 384, 512]),
    Case("choi_to_kraus_svd_40", "python",
         UNITARIES + "c = Choi(Kraus([unitary(40) / 2 for _ in range(4)], [unitary(40) / 2 for _ in range(4)]))"
         "\nKraus(c)", [256, 512]),
    Case("hellinger_fidelity_2m", "python",
         "p = {str(i): 1 / 2e6 for i in range(2_000_000)}\nq = dict(p)\nhellinger_fidelity(p, q)", [768, 1024, 1200]),
    Case("kraus_to_choi_90", "python", UNITARIES + "Choi(Kraus([unitary(90) / 2 for _ in range(4)]))",
         [1024, 1100, 1200]),
    Case("kraus_to_ptm_64", "python", UNITARIES + "PTM(Kraus([unitary(64) / 2 for _ in range(4)]))", [768, 1024]),
    Case("kraus11_evolve_count", "python",
         "a = np.eye(2048, dtype=complex) / np.sqrt(2)\nk = Kraus()\nk.left_push_back(a)\n"
         "k.left_push_back(a)\ndel a\nk.evolve(DensityMatrix(11))", [256, 384, 512]),
    Case("sv23_evolve_shared300", "python", SHARED_300 + "StateVector(23).evolve(QCircuit(23) << H(0))",
         [512, 575, 640]),
    Case("sv23_evolve_numpy300", "python",
         "a = np.ones(300 << 17)\nStateVector(23).evolve(QCircuit(23) << H(0))", [512, 575, 640]),
    # A run whose measurements all come at the end samples its probability table.
    Case("cpp_sample25", "cpp", ["sample", "--qubits", "25"], [600, 768, 800]),
    Case("cpp_sample25_measured24", "cpp", ["sample", "--qubits", "25", "--measured", "24"], [600, 680]),
    Case("cpp_sample20_counts", "cpp", ["sample", "--qubits", "20", "--shots", "4000000"], [160, 200]),
    Case("cpp_sample4_draws", "cpp", ["sample", "--qubits", "4", "--measured", "2", "--shots", "10000000"],
         [60, 100]),
    Case("cpp_readout24", "cpp", ["readout", "--qubits", "24"], [500, 540]),
    Case("cpp_kraus24", "cpp", ["kraus", "--qubits", "24"], [500, 540]),
    Case("cpp_expanded12", "cpp", ["expanded", "--qubits", "12"], [250, 280]),
    Case("cpp_oracle16", "cpp", ["oracle", "--qubits", "16", "--measured", "11"], [380, 420]),
    Case("cpp_noisy_oracle16", "cpp", ["noisy_oracle", "--qubits", "16", "--measured", "11"], [500, 540]),
    # Kraus operators of a completely positive channel's Choi form: the eigenvectors'
    # path, the singular value decomposition's not run.
    Case("kraus_of_choi_cp_45", "python",
         UNITARIES + "c = Choi(Kraus([unitary(45) / 2 for _ in range(4)]))\nKraus(c)", [256, 330, 336, 400, 584, 600]),
    Case("kraus_of_choi_cp_52", "python",
         UNITARIES + "c = Choi(Kraus([unitary(52) / 2 for _ in range(4)]))\nKraus(c)", [512, 576, 582, 768, 1027, 1100]),
    # A noisy shot of an identity oracle on every qubit.
    Case("cpp_noisy_oracle10", "cpp", ["noisy_oracle", "--qubits", "10"], [96, 128, 134, 150, 164, 192]),
    Case("cpp_noisy_oracle11", "cpp", ["noisy_oracle", "--qubits", "11"], [384, 512, 518, 540, 640]),
    Case("oracle_array_11", "python", "m = np.eye(2**11, dtype=complex)\nOracle(list(range(11)), m)", [180, 240]),
    Case("sv23_evolve_devshm300", "python", DEVSHM_300 + "StateVector(23).evolve(QCircuit(23) << H(0))",
         SWEEP_318_640, leaves=LEAVES),
    Case("sv23_evolve_shared_memory300", "python",
         SHARED_MEMORY_300 + "StateVector(23).evolve(QCircuit(23) << H(0))", SWEEP_318_640, leaves=LEAVES),
    # The transpiler's tables on a label of 4,000,000 at level 1 (to CNOT and U3): one
    # task's fusion tables, 68 bytes a label; then with 300 MiB held beside them.
    Case("transpile_label4m_l1", "cpp", ["transpile", "--label", "4000000", "--level", "1"],
         [128, 256, 268, 272, 280, 300, 512]),
    Case("transpile_label4m_l1_held300", "cpp",
         ["transpile", "--label", "4000000", "--level", "1", "--hold", "300"], [490, 540, 564, 580, 590, 620]),
    # Bulk copies of gates: QCircuit.gates() of 10^6 gates, of 1020 nested circuits of
    # 1000 gates; a circuit of 1000 gates doubled ten times (d << c << c); 10^6 gates
    # appended one by one.
    Case("circuit_gates_1m", "python", CIRCUIT_1M + "g = c.gates()", [384, 512, 640, 700, 720, 765, 800]),
    Case("circuit_gates_nested_1020k", "python",
         "s = QCircuit()\nfor i in range(1000): s << H(i % 20)\nc = QCircuit()\nfor i in range(1020): c << s\n"
         "g = c.gates()", [405, 512, 640, 740, 760, 787, 820]),
    Case("circuit_doubling_10", "python",
         "c = QCircuit()\nfor i in range(1000): c << H(i % 20)\nfor k in range(10):\n    d = QCircuit()\n"
         "    d << c << c\n    c = d", [17, 128, 256, 360, 380, 402, 440]),
    Case("circuit_append_1m", "python", CIRCUIT_1M, [128, 256, 300, 330, 352, 370, 400]),
    # A C++ program of 10^6 H gates appended one by one (318 MiB): a copy of it, its
    # flatten() (each 313 MiB beside it).
    Case("program_copy_1m", "cpp", ["program_copy", "--gates", "1000000"], [330, 480, 600, 624, 632, 640, 700]),
    Case("program_flatten_1m", "cpp", ["program_flatten", "--gates", "1000000"],
         [330, 480, 600, 624, 632, 640, 700, 900]),
    Case("machine_sv29", "python", "StateVector(29).evolve(QCircuit(29) << H(0))", [None], machine=True,
         needs_available_mib=18 * 1024),
]


@dataclass
class Outcome:
    outcome: str
    max_usage_mib: float = None  # the group's memory.max_usage_in_bytes
    peak_rss_mib: float = None  # the process's ru_maxrss
    note: str = ""


class TrialError(Exception):
    pass


# ---------------------------------------------------------------- the control group

def memory_mount():
    """The mount point of the cgroup v1 memory hierarchy."""
    for line in pathlib.Path("/proc/self/mountinfo").read_text().splitlines():
        left, _, right = line.partition(" - ")
        fields, rest = left.split(), right.split()
        if rest and rest[0] == "cgroup" and "memory" in rest[-1].split(","):
            return pathlib.Path(fields[4])
    raise TrialError("no cgroup v1 memory hierarchy is mounted")


class Group:
    """The trial's control group, made anew for each case."""

    def __init__(self, name=f"sktrial{os.getpid()}"):
        self.path = memory_mount() / name

    def remove(self):
        for _ in range(50):  # the last process's charges may take a moment to leave
            try:
                self.path.rmdir()
                return
            except FileNotFoundError:
                return
            except OSError:
                time.sleep(0.1)
        raise TrialError(f"cannot remove {self.path}")

    def fresh(self, limit_mib):
        self.remove()
        try:
            self.path.mkdir()
        except PermissionError:
            raise TrialError(f"cannot make {self.path}: run as root") from None
        self.write("memory.limit_in_bytes", limit_mib * MIB)
        if self.read("memory.limit_in_bytes") != limit_mib * MIB:
            raise TrialError(f"{self.path}: the limit of {limit_mib} MiB did not take")

    def write(self, name, value):
        (self.path / name).write_text(f"{value}\n")

    def read(self, name):
        return int((self.path / name).read_text())

    def oom_kills(self):
        for line in (self.path / "memory.oom_control").read_text().splitlines():
            key, _, value = line.partition(" ")
            if key == "oom_kill":
                return int(value)
        return 0

    def wait_empty(self, seconds=10):
        """Waits until no process is left in the group."""
        deadline = time.monotonic() + seconds
        while (self.path / "cgroup.procs").read_text().strip() and time.monotonic() < deadline:
            time.sleep(0.05)

    def enter(self):
        """Moves the calling process into the group (run in the child before it execs)."""
        self.write("cgroup.procs", os.getpid())


# ---------------------------------------------------------------- the C++ program

def source_dir(build):
    for line in (build / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("CMAKE_HOME_DIRECTORY:"):
            return pathlib.Path(line.partition("=")[2])
    raise TrialError(f"{build}: no CMakeCache.txt with the source directory")


def cpp_program(build, source=None):
    """bench_memory_trial of the build, compiled like bench_run when the build has none, or
    from `source` (with the build's headers and libraries) when given."""
    own = build / "bench" / "bench_memory_trial"
    if own.exists() and source is None:
        return own
    if source is None:
        source = source_dir(build) / "bench" / "bench_memory_trial.cpp"
        if not source.exists():
            source = HERE / "bench_memory_trial.cpp"
    out_dir = (pathlib.Path(tempfile.gettempdir()) / "statekit-memory-trial" /
               (str(build.resolve()).strip("/").replace("/", "_") + ("_" + source.stem if source else "")))
    out_dir.mkdir(parents=True, exist_ok=True)
    program = out_dir / "bench_memory_trial"

    commands = json.loads((build / "compile_commands.json").read_text())
    compile_line = next((c["command"] for c in commands if c["file"].endswith("/bench/bench_run.cpp")), None)
    listed = subprocess.run(["ninja", "-C", str(build), "-t", "commands", "bench/bench_run"], capture_output=True,
                            text=True)
    link_line = listed.stdout.strip().splitlines()[-1] if listed.returncode == 0 and listed.stdout.strip() else None
    if compile_line is None or link_line is None:
        raise TrialError(f"{build}: cannot find how bench_run is compiled and linked")
    link = shlex.split(link_line.removeprefix(": && ").removesuffix(" && :"))
    libraries = [build / a for a in link if a.endswith(".a") and (build / a).exists()]
    inputs = [source] + libraries
    if program.exists() and all(program.stat().st_mtime >= p.stat().st_mtime for p in inputs):
        return program

    obj = out_dir / "bench_memory_trial.o"
    compile_args = shlex.split(compile_line)
    o, c = compile_args.index("-o"), compile_args.index("-c")
    compile_args[o + 1], compile_args[c + 1] = str(obj), str(source)
    link[link.index("-o") + 1] = str(program)
    link = [str(obj) if a.endswith("bench_run.cpp.o") else a for a in link]
    for args in (compile_args, link):
        done = subprocess.run(args, cwd=build, capture_output=True, text=True)
        if done.returncode != 0:
            raise TrialError(f"building {program} failed:\n{' '.join(args)}\n{done.stderr[-3000:]}")
    return program


# ---------------------------------------------------------------- one case

def argv_of(case, build, python, cpp_source=None):
    if case.kind == "python":
        return [python, "-c", WRAPPER, case.code]
    return [str(cpp_program(build, cpp_source))] + list(case.code)


def mem_available_mib():
    for line in pathlib.Path("/proc/meminfo").read_text().splitlines():
        if line.startswith("MemAvailable:"):
            return int(line.split()[1]) // 1024
    return 0


def short(text, width=90):
    text = " ".join(text.split())
    return text if len(text) <= width else text[: width - 3] + "..."


def last_line(text):
    lines = [line for line in text.strip().splitlines() if line.strip()]
    return lines[-1] if lines else ""


def run_case(case, limit_mib, argv, env, group, timeout):
    """Runs argv in a fresh process, in the group limited to limit_mib (None: no group)."""
    if limit_mib is None:
        available = mem_available_mib()
        if available < case.needs_available_mib:
            return Outcome("skipped", note=f"{available} MiB available, {case.needs_available_mib} MiB needed")

        def prepare():  # under the machine's own limit the kernel should end this process first
            pathlib.Path("/proc/self/oom_score_adj").write_text("1000\n")
    else:
        group.fresh(limit_mib)
        prepare = group.enter
    try:
        return observe(case, limit_mib, argv, env, group, timeout, prepare)
    finally:
        if case.leaves:
            # After the group's last process (a shared memory's tracker may outlive
            # the case by a moment).
            if limit_mib is not None:
                group.wait_empty()
            pathlib.Path(case.leaves.format(trial=os.getpid())).unlink(missing_ok=True)


def observe(case, limit_mib, argv, env, group, timeout, prepare):
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        child = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err, preexec_fn=prepare)
        deadline = time.monotonic() + timeout
        timed_out = False
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                timed_out = True
                child.kill()
                pid, status, usage = os.wait4(child.pid, 0)
                break
            time.sleep(0.02)
        child.returncode = os.waitstatus_to_exitcode(status)  # reaped here: Popen must not wait again
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read().decode(errors="replace"), err.read().decode(errors="replace")
    code = child.returncode
    result = Outcome("", peak_rss_mib=usage.ru_maxrss / 1024)
    oom_kills = 0
    if limit_mib is not None:
        result.max_usage_mib = group.read("memory.max_usage_in_bytes") / MIB
        oom_kills = group.oom_kills()
        failcnt = group.read("memory.failcnt")
        result.note = f"failcnt {failcnt}" if failcnt else ""
    if timed_out:
        result.outcome = "error:timeout"
    elif code == 0:
        result.outcome = "runs"
    elif code == REFUSED_STATUS and last_line(stdout).startswith(("MemoryError:", "refused:", "bad_alloc:")):
        result.outcome = "refused"
        result.note = short(last_line(stdout).partition(":")[2])
    elif code == -9 and (oom_kills or limit_mib is None):
        result.outcome = "killed"
        result.note = ", ".join(filter(None, [f"oom_kill {oom_kills}" if oom_kills else "signal 9", result.note]))
    elif code < 0:
        result.outcome = f"error:signal {-code}"
        result.note = ", ".join(filter(None, [f"oom_kill {oom_kills}" if oom_kills else "", result.note]))
    else:
        failure = last_line(stderr) or last_line(stdout) or f"status {code}"
        result.outcome = f"error:{short(failure.partition(':')[0], 30)}"
        result.note = short(failure)
    return result


def boundary(case, argv, env, group, timeout):
    """The smallest limit (MiB) at which statekit no longer refuses the case, by bisection
    between 16 MiB and twice the case's largest limit; the outcome there (runs, or killed
    when the check counts less than the process needs), and the case's peak usage under
    the largest limit. A limit above the peak that is still refused shows what the check
    counts beyond what the process holds."""
    top = 2 * max(case.limits)
    free = run_case(case, top, argv, env, group, timeout)
    low, high, at_high = 16, top, free  # refused at low - 1 or below; not refused at high
    if free.outcome == "refused":
        return None, free, free
    while low < high:
        middle = (low + high) // 2
        result = run_case(case, middle, argv, env, group, timeout)
        if result.outcome == "refused":
            low = middle + 1
        else:
            high, at_high = middle, result
    return high, at_high, free


# ---------------------------------------------------------------- the table

def describe_build(build):
    try:
        src = source_dir(build)
        head = subprocess.run(["git", "-C", str(src), "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", str(src), "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True).stdout.strip()
        return f"{build} (sources {src} at {head or '?'}{', with uncommitted changes' if dirty else ''})"
    except (OSError, TrialError):
        return str(build)


def mib(value):
    return "" if value is None else f"{value:.1f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=bench_args.HelpFormatter)
    parser.add_argument("--build", metavar="DIR", default=str(HERE.parent / "build"),
                        help="CMake build directory whose python/ modules and C++ libraries are tried "
                             "(default: build in this clone)")
    parser.add_argument("--only", metavar="NAME", nargs="+", help="run only these cases (default: all)")
    parser.add_argument("--limits", metavar="MIB", type=bench_args.count(16), nargs="+",
                        help="limits in MiB in place of each case's own")
    parser.add_argument("--with-machine", action="store_true",
                        help="also run the machine-wide case (machine_sv29), without a control group")
    parser.add_argument("--timeout", metavar="S", type=bench_args.count(1), default=900,
                        help="seconds a case may run before it is ended")
    parser.add_argument("--python", metavar="PATH", default=sys.executable,
                        help="interpreter of the Python cases (default: this one)")
    parser.add_argument("--out", metavar="FILE", help="also write the table to FILE")
    parser.add_argument("--cpp-source", metavar="FILE", type=lambda p: pathlib.Path(p).resolve(),
                        help="compile the C++ cases' program from FILE against the build (for a build whose own "
                             "program lacks a newer case), in place of the build's own")
    parser.add_argument("--list", action="store_true", help="list the cases and their limits, and stop")
    parser.add_argument("--boundary", action="store_true",
                        help="for each case, find the smallest limit statekit does not refuse and how the case "
                             "ends there, beside its peak usage (in place of the table of limits)")
    args = parser.parse_args()

    known = {c.name for c in CASES}
    unknown = [n for n in args.only or [] if n not in known]
    if unknown:
        parser.error(f"no case named {', '.join(unknown)} (cases: {', '.join(sorted(known))})")
    cases = [c for c in CASES if (not args.only or c.name in args.only) and (args.with_machine or not c.machine)]
    cases.sort(key=lambda c: c.machine)  # the machine-wide case last
    if args.list:
        for c in CASES:
            print(f"{c.name:<20} {c.kind:<6} {', '.join('none' if l is None else str(l) for l in c.limits)}")
        return

    build = pathlib.Path(args.build).resolve()
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    group = Group()
    if args.boundary:
        boundaries(cases, build, args, env, group)
        return
    rows = []
    try:
        for case in cases:
            argv = argv_of(case, build, args.python, args.cpp_source)
            limits = case.limits if case.machine or not args.limits else args.limits
            for limit in limits:
                result = run_case(case, limit, argv, env, group, args.timeout)
                rows.append((case.name, limit, result))
                print(f"{case.name} at {'no limit' if limit is None else f'{limit} MiB'}: {result.outcome} "
                      f"(max usage {mib(result.max_usage_mib) or '-'} MiB, peak RSS {mib(result.peak_rss_mib)} MiB)"
                      f"{'  ' + result.note if result.note else ''}", file=sys.stderr, flush=True)
    finally:
        group.remove()

    lines = [
        f"Memory trial of {describe_build(build)}; {os.uname().release}, "
        f"{int(pathlib.Path('/proc/meminfo').read_text().split()[1]) // 1024} MiB of memory.",
        "",
        "| case | limit MiB | outcome | max usage MiB | peak RSS MiB | note |",
        "| --- | ---: | --- | ---: | ---: | --- |",
    ]
    for name, limit, r in rows:
        note = r.note.replace("|", "\\|")
        lines.append(f"| {name} | {'none' if limit is None else limit} | {r.outcome} | {mib(r.max_usage_mib)} "
                     f"| {mib(r.peak_rss_mib)} | {note} |")
    table = "\n".join(lines) + "\n"
    print(table, end="")
    if args.out:
        pathlib.Path(args.out).write_text(table)


def boundaries(cases, build, args, env, group):
    lines = [
        f"Refusal boundaries of {describe_build(build)}.",
        "",
        "| case | peak usage MiB | smallest limit not refused MiB | outcome there | limit less peak MiB |",
        "| --- | ---: | ---: | --- | ---: |",
    ]
    try:
        for case in cases:
            if case.machine or case.name == "setup_numpy":  # statekit refuses nothing there
                continue
            limit, there, free = boundary(case, argv_of(case, build, args.python, args.cpp_source), env, group, args.timeout)
            peak = free.max_usage_mib
            gap = "" if limit is None or peak is None else f"{limit - peak:+.1f}"
            lines.append(f"| {case.name} | {mib(peak)} | {limit if limit is not None else 'refused'} "
                         f"| {there.outcome} | {gap} |")
            print(lines[-1], file=sys.stderr, flush=True)
    finally:
        group.remove()
    table = "\n".join(lines) + "\n"
    print(table, end="")
    if args.out:
        pathlib.Path(args.out).write_text(table)


if __name__ == "__main__":
    try:
        main()
    except TrialError as failure:
        sys.exit(f"memory_trial.py: {failure}")
