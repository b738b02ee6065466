# Writes OUTPUT: one add_test per test that PROGRAM -list names (listed
# with the environment variable ENV, when given, that the entries get).
if(NOT TIMEOUT)
  set(TIMEOUT 600)
endif()
set(env_prefix "")
if(ENV)
  set(env_prefix ${CMAKE_COMMAND} -E env ${ENV})
endif()
# ARGS: positional arguments the program needs (given to the listing and to
# every entry).
set(args_text "")
foreach(a ${ARGS})
  string(APPEND args_text " [==[${a}]==]")
endforeach()
execute_process(COMMAND ${env_prefix} ${PROGRAM} -list ${ARGS} OUTPUT_VARIABLE out RESULT_VARIABLE rc
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -list failed (${rc}): ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
# Optional per-program settings: a working directory and one environment
# variable.
set(extra "")
if(WORKDIR)
  string(APPEND extra " WORKING_DIRECTORY [==[${WORKDIR}]==]")
endif()
if(ENV)
  string(APPEND extra " ENVIRONMENT [==[${ENV}]==]")
endif()
set(content "")
foreach(line ${lines})
  if(line MATCHES "^ *[0-9]+ - ([A-Za-z0-9_]+)( \\([0-9]+\\.\\.[0-9]+\\))?$")
    set(t ${CMAKE_MATCH_1})
    string(APPEND content
      "add_test([=[${NAME}.${t}]=] [==[${PROGRAM}]==] -test ${t}${args_text})\n"
      "set_tests_properties([=[${NAME}.${t}]=] PROPERTIES LABELS \"${LABELS}\" TIMEOUT ${TIMEOUT}${extra}\n"
      "  SKIP_REGULAR_EXPRESSION \"ok [0-9]+ - [^\\n]* # skipped[\\n]*$\")\n")
  endif()
endforeach()
# A program that registered nothing (its set-up skipped everything) is one
# entry, reported as skipped.
if(content STREQUAL "" AND out MATCHES "1\\.\\.0 # Skipped")
  string(APPEND content
    "add_test([=[${NAME}]=] [==[${PROGRAM}]==])\n"
    "set_tests_properties([=[${NAME}]=] PROPERTIES LABELS \"${LABELS}\" TIMEOUT ${TIMEOUT}${extra}\n"
    "  SKIP_REGULAR_EXPRESSION \"1\\\\.\\\\.0 # Skipped\")\n")
endif()
file(WRITE ${OUTPUT} "${content}")
