# A parent project that sets no build type (with a single-configuration generator)
# gets CMake's empty flags: no optimisation at all, which makes the simulator
# several times slower. statekit does not change the parent's build type (that
# would change the parent's own targets too); it compiles its own targets with the
# Release flags instead, and says so when configured. A build type the parent
# does set, Debug included, or a multi-configuration generator is followed as it is.
# STATEKIT_OPTIMISE_UNTYPED=OFF keeps the empty flags for statekit as well.
if(NOT STATEKIT_TOP_LEVEL AND NOT CMAKE_BUILD_TYPE AND NOT STATEKIT_MULTI_CONFIG)
  option(STATEKIT_OPTIMISE_UNTYPED
    "Build statekit's targets with the Release flags when the parent project sets no build type" ON)
  if(STATEKIT_OPTIMISE_UNTYPED)
    separate_arguments(statekit_release_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS_RELEASE}")
    # Directory-scoped: statekit's targets only, never the parent's.
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${statekit_release_flags}>")
    message(STATUS "statekit: the project sets no CMAKE_BUILD_TYPE, so statekit's own targets are "
      "built with the Release flags (${CMAKE_CXX_FLAGS_RELEASE}); your targets get none. Configure "
      "with -DCMAKE_BUILD_TYPE=Release to optimise them too, or -DSTATEKIT_OPTIMISE_UNTYPED=OFF to "
      "build statekit without optimisation as well.")
  else()
    message(STATUS "statekit: the project sets no CMAKE_BUILD_TYPE and STATEKIT_OPTIMISE_UNTYPED is "
      "OFF: statekit is built without optimisation (several times slower). Configure with "
      "-DCMAKE_BUILD_TYPE=Release for optimised code.")
  endif()
endif()
