"""The peer libraries' own interpreter for the compare_*.py scripts.

Qiskit is never a dependency of statekit: the comparison scripts run their peer
side in a virtual environment of its own (bench/.peer-venv, created and filled
with PACKAGES on first use). --peer-python, or STATEKIT_PEER_PYTHON, names an
interpreter that already has them instead.

    parser = argparse.ArgumentParser(...)
    peer_env.add_option(parser)
    args = parser.parse_args()
    out = peer_env.run(args.peer_python, PEER_CODE, folder, "5")
    version = peer_env.field(out, "VERSION")
"""
import os
import pathlib
import re
import subprocess
import sys
import venv

ENV_VAR = "STATEKIT_PEER_PYTHON"
VENV_DIR = pathlib.Path(__file__).resolve().parent / ".peer-venv"
PACKAGES = ("qiskit", "numpy")


def add_option(parser):
    """Adds --peer-python (default: $STATEKIT_PEER_PYTHON, else the venv of its own)."""
    parser.add_argument("--peer-python", default=os.environ.get(ENV_VAR),
                        help="interpreter with qiskit and numpy (default: a venv of its own)")


def interpreter(requested=None):
    """The interpreter asked for, or the own venv's, created and filled on first use."""
    if requested:
        return requested
    python = VENV_DIR / "bin" / "python"
    if not python.exists():
        print(f"creating {VENV_DIR} and installing {' '.join(PACKAGES)} (once)", file=sys.stderr)
        venv.create(VENV_DIR, with_pip=True)
        subprocess.run([str(python), "-m", "pip", "install", "-q", *PACKAGES], check=True)
    return str(python)


def run(requested, code, *args):
    """Runs code with the peer interpreter and returns its standard output."""
    done = subprocess.run([interpreter(requested), "-c", code, *map(str, args)],
                          capture_output=True, text=True)
    if done.returncode:
        raise SystemExit("the Qiskit side failed:\n" + done.stderr)
    return done.stdout


def field(text, name):
    """The rest of the line of text that starts with name and a space."""
    match = re.search(rf"^{name} (.*)$", text, re.M)
    if not match:
        raise SystemExit(f"no {name} in output:\n{text}")
    return match.group(1).strip()
