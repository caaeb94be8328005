#!/usr/bin/env bash
# Configures and builds everything in build/ (Release).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/jobs.sh
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE="$PWD/.venv/bin/python"
fi
cmake --build build -j "$jobs" "$@"
