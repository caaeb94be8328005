"""The peer libraries' own interpreter for the compare_*.py scripts.

The peers (Qiskit, Qiskit Aer) are never a dependency of statekit: the comparison
scripts run them in a virtual environment of their own, shared by all of them
(bench/.peer-venv, or --peer-venv / STATEKIT_PEER_VENV), made on first use and
completed with what a script needs when that is missing. --peer-python, or
STATEKIT_PEER_PYTHON, names an interpreter that already has the peers instead.

    parser = argparse.ArgumentParser(...)
    peer_env.add_options(parser)
    args = parser.parse_args()
    out = peer_env.run(args, PEER_CODE, folder, 5)   # the peer code's standard output
    version = peer_env.field(out, "VERSION")
"""
import argparse
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import venv

DEFAULT_VENV = pathlib.Path(__file__).resolve().parent / ".peer-venv"
PACKAGES = ("qiskit", "numpy")


def executable(text):
    """An argparse type: a program that can be run (a path, or a name found on PATH)."""
    found = shutil.which(text)
    if not found:
        raise argparse.ArgumentTypeError(f"{text!r} is not a program that can be run")
    return found


def add_options(parser):
    """Adds --peer-python and --peer-venv (defaults: STATEKIT_PEER_PYTHON, STATEKIT_PEER_VENV)."""
    parser.add_argument("--peer-python", metavar="PATH", type=executable,
                        default=os.environ.get("STATEKIT_PEER_PYTHON"),
                        help="interpreter that has the peers installed (default: $STATEKIT_PEER_PYTHON, "
                             "else the peer venv's)")
    parser.add_argument("--peer-venv", metavar="DIR", default=os.environ.get("STATEKIT_PEER_VENV"),
                        help="virtual environment of the peers, made when missing (default: "
                             "$STATEKIT_PEER_VENV, else bench/.peer-venv)")


def interpreter(args, packages=PACKAGES, imports="qiskit, numpy"):
    """args.peer_python, or the peer venv's interpreter once `import <imports>` works there
    (the venv is made when missing, and packages are installed when the import fails)."""
    if args.peer_python:
        return args.peer_python
    where = pathlib.Path(args.peer_venv or DEFAULT_VENV)
    python = where / "bin" / "python"
    if not python.exists():
        print(f"making the peer environment in {where} ...", file=sys.stderr)
        venv.create(where, with_pip=True)
    if subprocess.run([str(python), "-c", f"import {imports}"], capture_output=True).returncode != 0:
        print(f"installing {' '.join(packages)} into {where} ...", file=sys.stderr)
        subprocess.run([str(python), "-m", "pip", "install", "--quiet", *packages], check=True)
    return str(python)


def run(args, code, *argv):
    """Runs code with the peer interpreter and returns its standard output."""
    done = subprocess.run([interpreter(args), "-c", code, *map(str, argv)], capture_output=True, text=True)
    if done.returncode:
        raise SystemExit("the Qiskit side failed:\n" + done.stderr)
    return done.stdout


def field(text, name):
    """The rest of the line of text that starts with name and a space."""
    match = re.search(rf"^{name} (.*)$", text, re.M)
    if not match:
        raise SystemExit(f"no {name} in output:\n{text}")
    return match.group(1).strip()


def bench_program(build, target):
    """<build>/bench/<target>; the script stops when it is missing."""
    bench = pathlib.Path(build) / "bench" / target
    if not bench.exists():
        raise SystemExit(f"{bench} not found: build the target {target} first")
    return bench


def bench_and_peer(args, target, code):
    """Runs <args.build>/bench/<target> --out DIR --repeat <args.repeat>, then code with the peer
    interpreter on DIR and args.repeat. Returns our standard output, our DIR/results.json and the
    peer's standard output."""
    bench = bench_program(args.build, target)
    with tempfile.TemporaryDirectory() as tmp:
        ours_text = subprocess.run([str(bench), "--out", tmp, "--repeat", str(args.repeat)],
                                   check=True, capture_output=True, text=True).stdout
        ours = json.loads((pathlib.Path(tmp) / "results.json").read_text())
        peer = run(args, code, tmp, args.repeat)
    return ours_text, ours, peer

