"""The Python and shell programs in bench/ take their arguments like programs.

--help and -h print the usage on stdout with status 0; a malformed command line is
refused with status 2, an error line and the usage on stderr, before any work.
The Python programs run with -S (no site-packages): their arguments are parsed
before anything outside the standard library (statekit, NumPy, the peers) is
imported. No benchmark runs here.
"""
import os
import pathlib
import subprocess
import sys

import pytest

BENCH = pathlib.Path(__file__).resolve().parents[2] / "bench"

# Modules the programs import, not programs themselves.
MODULES = {"bench_args.py", "peer_env.py"}

# Each program's malformed command lines, beside an unknown option: (arguments,
# extra environment).
REFUSED = {
    "evolve_threads.py": [(["--rounds", "0"], {}), (["--qubits", "1"], {}), (["--repeat", "x"], {}),
                          (["--rounds"], {})],
    "dense_vs_numpy.py": [(["--sizes", "1"], {}), (["--sizes", "x"], {}), (["--cases", "svd"], {}),
                          (["--operators", "0"], {}), (["--repeat", "0"], {}), (["--threads"], {})],
    "constructor_calls.py": [(["--rounds", "0"], {}), (["--calls", "x"], {}), (["--cases", "nope"], {}),
                             (["--builds"], {}), (["--builds", "/no/such/build"], {})],
    "check_cost.py": [(["--rounds", "0"], {}), (["--calls", "x"], {}), (["--limit", "63"], {}),
                      (["--builds", "/no/such/build"], {}), (["--limit"], {})],
    "compare_decomposition.py": [(["--repeats", "-1"], {}), (["--peer-python", "/no/such/python"], {})],
    "compare_peers.py": [(["--threads", "0"], {}), (["--threads", "1,two"], {}), (["--budget", "-1"], {}),
                         (["--budget", "nan"], {}), (["--cases", "nope"], {}), (["--repeat", "0"], {})],
    "compare_routing.py": [(["--repeat", "0"], {}), (["--build"], {})],
    "compare_synthesis.py": [(["--count", "0"], {}), (["--count", "10000001"], {}), (["--count", "1e3"], {})],
    "compare_translation.py": [(["--repeat", "x"], {})],
    "compare_transpiler.py": [(["--cores", "x"], {}), (["--cores", "4-2"], {}), (["--cores", "1,,2"], {}),
                              (["--cores", "100000"], {}), (["--chip", "ring"], {}), (["--rounds", "0"], {})],
    "memory_trial.py": [(["--only", "no_such_case"], {}), (["--limits", "0"], {}), (["--timeout", "x"], {}),
                         (["--only"], {})],
    "peak_memory.py": [([], {}), (["--op", "pass", "--unit", "x"], {}), (["--op", "pass", "--unit", "0"], {})],
    "gpu_build_report.sh": [(["extra"], {}), ([], {"ARCH": "sm75"})],
}
CASES = [(name, case) for name, cases in REFUSED.items() for case in [(["--no-such-option"], {}), *cases]]


def run(name, arguments, extra_env=None):
    program = BENCH / name
    command = ["bash", str(program)] if name.endswith(".sh") else [sys.executable, "-S", str(program)]
    # Should a refusal fail, pip cannot reach an index to fill a peer environment.
    env = {k: v for k, v in os.environ.items() if not k.startswith("STATEKIT_PEER_")}
    env.update(PIP_NO_INDEX="1", **(extra_env or {}))
    return subprocess.run(command + arguments, capture_output=True, text=True, env=env, timeout=120)


def test_every_program_is_listed():
    programs = {p.name for p in BENCH.iterdir() if p.suffix in (".py", ".sh")} - MODULES
    assert programs == set(REFUSED)


@pytest.mark.parametrize("name", sorted(REFUSED))
@pytest.mark.parametrize("flag", ["--help", "-h"])
def test_help(name, flag):
    done = run(name, [flag])
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(f"usage: {name} ")
    assert done.stderr == ""


@pytest.mark.parametrize("name, case", CASES, ids=[f"{n}:{' '.join(c[0]) or c[1]}" for n, c in CASES])
def test_malformed_arguments_are_refused(name, case):
    arguments, extra_env = case
    done = run(name, arguments, extra_env)
    assert done.returncode == 2, done.stdout + done.stderr
    assert f"{name}: error: " in done.stderr
    assert f"usage: {name} " in done.stderr
    assert "Traceback" not in done.stderr
    assert done.stdout == ""
