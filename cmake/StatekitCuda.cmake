# Optional CUDA language: the device kernels are built when nvcc is found and the build
# passes without it. Sets STATEKIT_HAVE_CUDA.
#
# The architecture list is explicit and short (one SASS image plus its PTX, which newer
# GPUs compile at load); override with -DCMAKE_CUDA_ARCHITECTURES=... or CUDAARCHS. The CUDA runtime
# is linked statically, so loading the module needs no CUDA library and no driver.
set(STATEKIT_HAVE_CUDA OFF)
if(STATEKIT_BUILD_GPU)
  include(CheckLanguage)
  if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES AND NOT DEFINED ENV{CUDAARCHS})
    set(CMAKE_CUDA_ARCHITECTURES 75)
  endif()
  check_language(CUDA)
  if(CMAKE_CUDA_COMPILER)
    enable_language(CUDA)
    find_package(CUDAToolkit REQUIRED)
    set(CMAKE_CUDA_RUNTIME_LIBRARY Static)
    set(STATEKIT_HAVE_CUDA ON)
    # The project's host options are g++ spellings; device units get their own.
    # --fmad=false keeps device rounding free of contraction, as -ffp-contract=off does
    # on the host.
    set(STATEKIT_CUDA_OPTIONS --fmad=false -Xcompiler=-ffp-contract=off -Xcompiler=-Wall)
    message(STATUS "statekit: device kernels for CUDA architectures ${CMAKE_CUDA_ARCHITECTURES}")
  else()
    message(STATUS "statekit: no CUDA compiler found, the device kernels are not built")
  endif()
endif()

# Thrust headers for the host-backend tests (present with the toolkit, even without nvcc).
find_path(STATEKIT_THRUST_INCLUDE_DIR thrust/version.h
  HINTS ${CUDAToolkit_INCLUDE_DIRS}
  PATHS /usr/local/cuda/include /usr/local/cuda/include/cccl
  PATH_SUFFIXES cccl
  NO_DEFAULT_PATH)
