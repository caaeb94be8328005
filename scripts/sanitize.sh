#!/usr/bin/env bash
# Builds the C++ tests and the Python modules with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs both suites against them.
# Any report ends the program that made it (-fno-sanitize-recover), so a report
# fails its test. The build is kept lean: -O1, no benchmarks, no device code
# (never run here).
#
# The C++ tests run with leak detection on. The Python interpreter is not
# instrumented: it gets the sanitizer runtime through LD_PRELOAD and runs with
# leak detection off, since the interpreter and the binding library keep
# objects alive until exit on purpose. Allocations too large to hold return
# null (std::bad_alloc, MemoryError) instead of ending the program, as the
# tests of the size refusals expect.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/jobs.sh
dir=build-asan
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
    -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1 -DNDEBUG $sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS_SANITIZE="$sanitize" \
    -DCMAKE_SHARED_LINKER_FLAGS_SANITIZE="$sanitize" \
    -DCMAKE_MODULE_LINKER_FLAGS_SANITIZE="$sanitize" \
    -DSTATEKIT_BUILD_BENCH=OFF -DSTATEKIT_BUILD_GPU=OFF -DSTATEKIT_TEST_RECIPES=OFF \
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF \
    -DPython_EXECUTABLE="$PWD/.venv/bin/python"
fi
cmake --build "$dir" -j "$jobs"

common="abort_on_error=0:halt_on_error=1:allocator_may_return_null=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
(cd "$dir" && ASAN_OPTIONS="$common:detect_leaks=1" ctest --output-on-failure -j "$jobs") || status=1

# The C++ runtime is preloaded with the sanitizer runtime: the interpreter does
# not load it at start, and the sanitizer must find the real __cxa_throw.
preload="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
LD_PRELOAD="$preload" ASAN_OPTIONS="$common:detect_leaks=0" PYTHONPATH="$PWD/$dir/python" \
  .venv/bin/python -m pytest -q -p no:cacheprovider tests/python || status=1
exit $status
