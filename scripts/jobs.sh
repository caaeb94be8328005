# Sourced by the build and test scripts: the number of parallel jobs for
# cmake --build and ctest. CMake's own CMAKE_BUILD_PARALLEL_LEVEL when it is set
# (to cap them on a shared machine), otherwise every core.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
