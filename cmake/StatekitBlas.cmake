# The large dense products of the quantum-information layer (DenseProduct.h) run
# on OpenBLAS, the build that uses OpenMP for its own threads: called inside one
# of statekit's OpenMP teams it stays on the calling thread, elsewhere it
# follows OMP_NUM_THREADS like the rest of statekit. Debian's
# libopenblas-openmp-dev provides it (scripts/setup.sh installs it); its
# directory is searched first so that a pthread build chosen by the system's
# alternatives is not picked up.
#
# Eigen's BLAS back end (EIGEN_USE_BLAS) is not used: it would hand every
# product of Eigen's solvers to BLAS too, where OpenBLAS wakes its threads for
# the small matrix-vector products of a 4 x 4 decomposition (two-qubit
# synthesis ran 1.5 times slower), and change their rounding.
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
