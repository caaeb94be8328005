#!/usr/bin/env bash
# Builds and runs my_program.cpp by the two recipes the README gives for C++
# users, taken from the README as written (path/to/statekit and my_program.cpp
# replaced by this tree and the program here):
#   1. the plain g++ line, against the libraries of an existing build;
#   2. add_subdirectory of this tree from a CMake project of the user's own,
#      which builds the core libraries itself (configured without a build type,
#      as a user who forgets it would: statekit then builds optimised and says so),
#      with C++14 for the compiler's default (-std=c++14 in CMAKE_CXX_FLAGS), so
#      that the program compiles only if the libraries require C++17 of it.
# WORK_DIR is kept between runs so that a repeat builds incrementally, but nothing
# in it is trusted: the consumer is configured afresh every time (no cache entry
# of an earlier run survives, and the configure log checked is this run's), and
# both programs are linked anew before they run. Only compiled objects are reused,
# and ninja rebuilds each one whose sources, headers or command changed.
#   check_recipes.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$3
program="$src/tests/recipes/my_program.cpp"
. "$src/scripts/jobs.sh"
mkdir -p "$work"

# The indented block of the README that starts with the line matching $1: that
# line and the lines after it up to the first line that is not indented.
readme_block() {
  awk -v start="$1" '
    !found && $0 ~ start { found = 1 }
    found && /^    / { sub(/^    /, ""); print; next }
    found { exit }' "$src/README.md"
}
in_tree() {
  sed -e "s|path/to/statekit/build|$build|g" -e "s|path/to/statekit|$src|g" -e "s|my_program\.cpp|$program|g"
}

gxx=$(readme_block '^    g[+][+] ')
cmake_lines=$(readme_block '^    add_subdirectory[(]path/to/statekit')
[ -n "$gxx" ] || { echo "README: no g++ line found"; exit 1; }
[ -n "$cmake_lines" ] || { echo "README: no add_subdirectory recipe found"; exit 1; }

echo "== recipe 1: the g++ line"
rm -f "$work/my_program_gxx"
(cd "$work" && eval "$(printf '%s\n' "$gxx" | in_tree) -o my_program_gxx")
"$work/my_program_gxx"

echo "== recipe 2: add_subdirectory"
consumer="$work/consumer"
mkdir -p "$consumer"
{
  echo "cmake_minimum_required(VERSION 3.18)"
  echo "project(consumer LANGUAGES CXX)"
  echo "add_executable(my_program $program)"
  printf '%s\n' "$cmake_lines" | sed -e "s|path/to/statekit|$src|g"
} > "$consumer/CMakeLists.txt"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
# The consumer sets no build type: statekit must say so and build its own sources
# optimised all the same (the user's program keeps the empty flags). The cache and
# the top-level CMakeFiles/ of an earlier run go first (what cmake --fresh does,
# which needs CMake 3.24), so this configures as a first one would; statekit's
# objects live under statekit/ and stay.
rm -rf "$consumer/build/CMakeCache.txt" "$consumer/build/CMakeFiles" \
  "$consumer/build/compile_commands.json" "$consumer/configure.log"
cmake -S "$consumer" -B "$consumer/build" "${generator[@]}" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_CXX_FLAGS=-std=c++14 | tee "$consumer/configure.log"
grep -q "statekit: the project sets no CMAKE_BUILD_TYPE" "$consumer/configure.log" \
  || { echo "configure did not say that statekit is built with the Release flags"; exit 1; }
grep '"command".*QStateCPU\.cpp' "$consumer/build/compile_commands.json" | grep -q -- "-O[23s] .*-DNDEBUG" \
  || { echo "statekit's sources are not compiled with the Release flags"; exit 1; }
grep '"command".*my_program\.cpp' "$consumer/build/compile_commands.json" | grep -qE -- "-std=c\\+\\+14 .*-std=(gnu|c)\\+\\+17" \
  || { echo "the program is not compiled as C++17 after the compiler's default of C++14"; exit 1; }
rm -f "$consumer/build/my_program"
cmake --build "$consumer/build" -j "$jobs" --target my_program
"$consumer/build/my_program"
