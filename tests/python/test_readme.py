"""The README's Python examples run as written.

Every ```python block of README.md runs, in order, in one namespace, from the
root of the clone (the first block puts build/python on sys.path from there). A
block that shows an error catches it and asserts on its text, so a block fails
here when the error changes or is no longer raised. The blocks then run once
more as one script, through the command the quick start tells a new user to
type, in a fresh interpreter without PYTHONPATH, and once more pasted line by
line into an interactive console, where a compound statement needs a blank
line before the next statement at its level.
"""
import code
import os
import pathlib
import re
import shlex
import subprocess
import sys

import pytest

# The modules the suite runs against (PYTHONPATH: build/python, or a sanitizer
# build): imported first, so the README's own sys.path line finds them loaded.
import statekit_core  # noqa: F401  (registers QCircuit before statekit)
import statekit  # noqa: F401

ROOT = pathlib.Path(__file__).resolve().parents[2]
FENCE = re.compile(r"^```python\n(.*?)^```", re.S | re.M)


def python_blocks():
    text = (ROOT / "README.md").read_text()
    return [(text.count("\n", 0, m.start()) + 2, m.group(1)) for m in FENCE.finditer(text)]


def test_readme_examples_run(monkeypatch, capsys):
    blocks = python_blocks()
    # The examples a user meets first: imports, a state, a channel, a unitary, a distance, an error.
    assert len(blocks) >= 6
    assert "import statekit" in blocks[0][1]
    monkeypatch.chdir(ROOT)
    monkeypatch.setattr(sys, "path", list(sys.path))
    namespace = {"__name__": "readme"}
    for line, code in blocks:
        try:
            exec(compile(code, f"README.md:{line}", "exec"), namespace)
        except Exception as error:  # name the block that failed
            pytest.fail(f"README.md block at line {line} failed: {type(error).__name__}: {error}")
    assert_readme_output(capsys.readouterr().out)


def assert_readme_output(out):
    # The printed values the README shows beside the code.
    assert "[0.5 0.  0.  0.5]" in out
    assert re.search(r"^\(0\.8(2|199+\d*)\+0j\)$", out, re.M)  # purity() is complex


class PastedConsole(code.InteractiveConsole):
    """An interactive console that keeps the first error it would print."""

    def __init__(self, namespace):
        super().__init__(namespace)
        self.failure = None

    def showsyntaxerror(self, filename=None, **kwargs):
        self.keep_failure()

    def showtraceback(self):
        self.keep_failure()

    def keep_failure(self):
        error = sys.exc_info()[1]
        self.failure = self.failure or f"{type(error).__name__}: {error}"


def test_readme_examples_paste_into_the_interpreter(monkeypatch, capsys):
    # Each block pasted, then Enter, as a user does at the >>> prompt.
    monkeypatch.chdir(ROOT)
    monkeypatch.setattr(sys, "path", list(sys.path))
    console = PastedConsole({"__name__": "__console__"})
    for start, block in python_blocks():
        for offset, line in enumerate(block.splitlines() + [""]):
            console.push(line)
            if console.failure:
                pytest.fail(f"README.md line {start + offset}, pasted: {console.failure}")
        assert not console.buffer, f"README.md block at line {start} is left unfinished when pasted"
    assert_readme_output(capsys.readouterr().out)


def quick_start_command():
    """The command line the quick start gives for running the examples."""
    text = (ROOT / "README.md").read_text()
    found = re.search(r"^    (\S*python\S* my_script\.py)$", text, re.M)
    assert found, "README: the quick start names no command to run the examples"
    return shlex.split(found.group(1))


def test_readme_examples_run_through_the_quick_start_command(tmp_path):
    command = quick_start_command()
    interpreter = ROOT / command[0]
    assert interpreter.is_file(), f"README names {command[0]}, which the set-up did not make"
    script = tmp_path / "my_script.py"
    script.write_text("\n".join(code for _, code in python_blocks()))
    argv = [str(script) if word == "my_script.py" else word for word in command]
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    run = subprocess.run(argv, cwd=ROOT, env=env, capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr[-2000:]
    assert_readme_output(run.stdout)
