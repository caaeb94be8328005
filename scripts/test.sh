#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: ctest (C++) then pytest (Python).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
. scripts/jobs.sh
status=0
(cd build && ctest --output-on-failure -j "$jobs") || status=1
PYTHONPATH="$PWD/build/python" .venv/bin/python -m pytest -q tests/python || status=1
exit $status
