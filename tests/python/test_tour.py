"""The example tour runs to its end."""
import os
import pathlib
import subprocess
import sys

TOUR = pathlib.Path(__file__).resolve().parents[2] / "examples" / "tour.py"


def test_tour_runs():
    result = subprocess.run([sys.executable, str(TOUR)], capture_output=True, text=True, env=dict(os.environ))
    assert result.returncode == 0, result.stderr
    out = result.stdout
    assert "Kraus -> Choi -> SuperOp -> Chi -> PTM -> Kraus keeps the channel: True" in out
    assert out.count("evolves |1><1| like the Kraus form: True") == 4
    assert "hellinger_distance(p, q) = " in out
    assert "|00> evolved (a Bell state): [0.7071+0.j 0.    +0.j 0.    +0.j 0.7071+0.j]" in out
