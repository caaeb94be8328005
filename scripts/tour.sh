#!/usr/bin/env bash
# Installs what is missing, builds, and runs the example tour of the Python API.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
PYTHONPATH="$PWD/build/python" exec .venv/bin/python examples/tour.py
