#!/usr/bin/env bash
# Installs what the build needs and is missing, then makes the Python 3.12
# virtual environment in .venv. Safe to run again: a second run installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_pkgs=(cmake g++ make ninja-build libeigen3-dev libopenblas-openmp-dev libfmt-dev libgtest-dev libbenchmark-dev)
missing=()
for p in "${apt_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

find_python312() {
  if command -v python3.12 >/dev/null 2>&1 && python3.12 -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null; then
    command -v python3.12; return
  fi
  local root
  root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
  for c in "$root"/versions/3.12*/bin/python3.12 /usr/bin/python3.12 /usr/local/bin/python3.12; do
    [ -x "$c" ] && { echo "$c"; return; }
  done
  return 1
}

if [ ! -x .venv/bin/python ] || ! .venv/bin/python -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null; then
  py=$(find_python312) || { echo "setup: Python 3.12 not found" >&2; exit 1; }
  rm -rf .venv
  "$py" -m venv .venv
fi
want='pybind11==2.13.6 numpy pytest'
if ! .venv/bin/python -c 'import pybind11, numpy, pytest; assert pybind11.__version__ == "2.13.6"' 2>/dev/null; then
  .venv/bin/python -m pip install -q --disable-pip-version-check $want
fi
