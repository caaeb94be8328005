#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: ctest (C++) then pytest (Python).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
. scripts/jobs.sh
status=0
# Readme.CxxRecipes builds the core libraries a second time, as a project of a user's
# own would, and prints nothing while it does: say so before its first run.
if grep -qs "Readme.CxxRecipes" build/tests/cpp/CTestTestfile.cmake && [ ! -d build/tests/cpp/recipes/consumer/build ]; then
  echo "test.sh: the C++ test Readme.CxxRecipes builds statekit's core libraries once more, as a separate"
  echo "project (1.5 to 2.5 minutes on 8 cores, no output until it ends; see \"Two commands\" in README.md)"
fi
(cd build && ctest --output-on-failure -j "$jobs") || status=1
PYTHONPATH="$PWD/build/python" .venv/bin/python -m pytest -q tests/python || status=1
exit $status
