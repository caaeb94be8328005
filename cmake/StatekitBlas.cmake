# Dense products run on OpenBLAS, the build that uses OpenMP for its own
# threads: called inside one of statekit's OpenMP teams it stays on the calling
# thread, elsewhere it follows OMP_NUM_THREADS like the rest of statekit.
# Debian's libopenblas-openmp-dev provides it (scripts/setup.sh installs it); its directory is searched first so
# that a pthread build chosen by the system's alternatives is not picked up.
#
# EIGEN_USE_BLAS hands Eigen's dense products to BLAS. It changes what Eigen's
# templates compile to, so it travels with the core targets as a PUBLIC
# definition: every unit that includes Eigen and links statekit (tests, modules,
# benchmarks, a project that adds this tree) sees the same Eigen. Eigen's own
# solvers stay Eigen's (no EIGEN_USE_LAPACKE), so their results do not change.
find_library(STATEKIT_OPENBLAS_LIBRARY NAMES openblas
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-openmp NO_DEFAULT_PATH)
find_library(STATEKIT_OPENBLAS_LIBRARY NAMES openblas)
if(NOT STATEKIT_OPENBLAS_LIBRARY)
  message(FATAL_ERROR "statekit: OpenBLAS not found. Install Debian's libopenblas-openmp-dev "
    "(bash scripts/setup.sh does), or pass -DSTATEKIT_OPENBLAS_LIBRARY=/path/to/libopenblas.so.")
endif()
message(STATUS "statekit: BLAS from ${STATEKIT_OPENBLAS_LIBRARY}")
add_library(statekit_openblas INTERFACE)
target_link_libraries(statekit_openblas INTERFACE ${STATEKIT_OPENBLAS_LIBRARY})
target_compile_definitions(statekit_openblas INTERFACE EIGEN_USE_BLAS)
