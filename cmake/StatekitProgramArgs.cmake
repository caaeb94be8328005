# The command line of the benchmark and example programs: the header-only parser
# they share (target statekit_program_args, cli/program_args.h), and the tests of it.

add_library(statekit_program_args INTERFACE)
target_include_directories(statekit_program_args INTERFACE ${PROJECT_SOURCE_DIR}/cli)

# statekit_args_tests(<test prefix> <target> <refused command lines>)
# Tests <prefix>.Help (--help and -h answer with the usage on stdout and status 0) and
# <prefix>.Refusals: each command line of the list (cases separated by |, arguments
# by spaces), and an unknown option, is refused with status 2, an error line and the
# usage on stderr. No program runs its work here.
function(statekit_args_tests prefix target refused)
  set(check_args ${PROJECT_SOURCE_DIR}/tests/bench/check_args.cmake)
  add_test(NAME ${prefix}.Help
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DMODE=help -P ${check_args})
  add_test(NAME ${prefix}.Refusals
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DMODE=refuse
                   "-DCASES=--no-such-option|${refused}" -P ${check_args})
endfunction()
