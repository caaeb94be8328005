#!/usr/bin/env bash
# Device build report: wall time of compiling each device unit the way the build does
# (one at a time and both in parallel), and ptxas resource use of every gate kernel
# (registers, stack frame, spills). No device is needed.
#   bash bench/gpu_build_report.sh            # architecture 75
#   ARCH=80 bash bench/gpu_build_report.sh
set -euo pipefail
usage() {
  cat <<'TEXT'
usage: gpu_build_report.sh [-h]

Device build report: wall time of compiling each device unit the way the build
does (one at a time and both in parallel), and ptxas resource use of every gate
kernel (registers, stack frame, spills). No device is needed. It takes no
arguments; the environment chooses:

  ARCH   the architecture compiled for, as in sm_ARCH (default 75)
  NVCC   the nvcc to use (default: nvcc on PATH, else /usr/local/cuda/bin/nvcc)
TEXT
}
refuse() { echo "gpu_build_report.sh: error: $1" >&2; usage >&2; exit 2; }
case "${1-}" in
  -h|--help) usage; exit 0 ;;
  "") [ $# -eq 0 ] || refuse "unexpected argument ''" ;;
  *) refuse "unexpected argument '$1'" ;;
esac
arch=${ARCH:-75}
[[ $arch =~ ^[0-9]+[a-z]?$ ]] || refuse "ARCH='$arch' is not an architecture number such as 75 or 90a"
cd "$(dirname "$0")/.."
nvcc=${NVCC:-$(command -v nvcc || echo /usr/local/cuda/bin/nvcc)}
[ -x "$nvcc" ] || { echo "nvcc not found" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
flags=(-std=c++17 -O3 -DNDEBUG --fmad=false -Xcompiler=-fPIC,-fvisibility=hidden,-ffp-contract=off
       "--generate-code=arch=compute_${arch},code=[compute_${arch},sm_${arch}]" -Igpu)

echo "nvcc: $("$nvcc" --version | tail -1)"
echo "architecture: sm_${arch} + compute_${arch} PTX; cores: $(nproc)"
for unit in FunGates GPUGatesWrapper; do
  start=$(date +%s.%N)
  "$nvcc" "${flags[@]}" -Xptxas -v -c "gpu/${unit}.cu" -o "$out/${unit}.o" 2> "$out/${unit}.ptxas"
  end=$(date +%s.%N)
  printf '%-16s %6.1f s  %s bytes\n' "$unit" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$(stat -c %s "$out/${unit}.o")"
done
start=$(date +%s.%N)
"$nvcc" "${flags[@]}" -c gpu/FunGates.cu -o "$out/a.o" & "$nvcc" "${flags[@]}" -c gpu/GPUGatesWrapper.cu -o "$out/b.o"
wait
end=$(date +%s.%N)
printf '%-16s %6.1f s\n' "both, parallel" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"

echo
echo "ptxas, gate kernels (sm_${arch}):"
awk '
  /Compiling entry function/ { match($0, /_Z[0-9]+exec_gate_kernel(_multi)?I[0-9]+[A-Za-z0-9]+EvT/);
                               name = (RSTART ? substr($0, RSTART, RLENGTH) : ""); next }
  name != "" && /stack frame/ { frame = $1; spill = $5 + $9; next }
  name != "" && /Used [0-9]+ registers/ { sub(/^_Z[0-9]+/, "", name); sub(/I[0-9]+/, " ", name); sub(/EvT$/, "", name);
      printf "  %-40s %3d registers  %6d bytes stack  %d bytes spilled\n", name, $5, frame, spill; name = "" }
' "$out/FunGates.ptxas"
echo "ptxas, all entries: $(grep -c 'Compiling entry' "$out/FunGates.ptxas") in FunGates, $(grep -c 'Compiling entry' "$out/GPUGatesWrapper.ptxas") in GPUGatesWrapper;" \
     "entries with spills: $(grep 'spill' "$out"/*.ptxas | grep -vc ' 0 bytes spill stores, 0 bytes spill loads')"
