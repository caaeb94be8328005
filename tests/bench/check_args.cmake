# The command line of a benchmark or example program, without running its work:
#   cmake -DPROGRAM=path -DMODE=help -P check_args.cmake
#     --help and -h each exit 0 with the usage ("usage: <name> ...") on stdout and
#     nothing on stderr;
#   cmake -DPROGRAM=path -DMODE=refuse "-DCASES=--x|--repeat -1|..." -P check_args.cmake
#     each case (arguments split at spaces, cases at |) exits with status 2, not by a
#     signal, with an error line and the usage on stderr and nothing on stdout.
get_filename_component(name "${PROGRAM}" NAME)

function(run_case arguments)
  separate_arguments(argv UNIX_COMMAND "${arguments}")
  execute_process(COMMAND "${PROGRAM}" ${argv} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 60)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(fail what arguments)
  message(FATAL_ERROR "${name} ${arguments}: ${what}\nstatus: ${status}\nstdout:\n${out}\nstderr:\n${err}")
endfunction()

if(MODE STREQUAL "help")
  foreach(flag --help -h)
    run_case("${flag}")
    if(NOT status STREQUAL "0" OR NOT out MATCHES "^usage: ${name} " OR NOT err STREQUAL "")
      fail("expected status 0, the usage on stdout and nothing on stderr" "${flag}")
    endif()
  endforeach()
elseif(MODE STREQUAL "refuse")
  string(REPLACE "|" ";" cases "${CASES}")
  foreach(arguments IN LISTS cases)
    run_case("${arguments}")
    # A signal, a timeout or an uncaught exception leaves a text or another status.
    if(NOT status STREQUAL "2" OR NOT err MATCHES "error" OR NOT err MATCHES "usage: ${name} " OR NOT out STREQUAL "")
      fail("expected status 2, an error and the usage on stderr, nothing on stdout" "${arguments}")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "MODE must be help or refuse")
endif()
