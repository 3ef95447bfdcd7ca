# cmake -DKR_EMULATOR=... -DKR_PROGRAM=... -DKR_ARGS=... -P KrRunTest.cmake
# Runs a GoogleTest program that is one ctest case, echoing what it prints.
# A failing run fails, and so does one without GoogleTest's summary of a
# run that passed: a process that Wine ends from outside (its debugger,
# after a crash) may still give the status 0. A run that passed with cases
# skipped prints the marker that the case's SKIP_REGULAR_EXPRESSION
# matches, so ctest shows it as skipped. The marker comes only after the
# verdict is known: ctest lets a skip match win over a failure.
execute_process(COMMAND ${KR_EMULATOR} ${KR_PROGRAM} ${KR_ARGS}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output ERROR_VARIABLE output
  ECHO_OUTPUT_VARIABLE ECHO_ERROR_VARIABLE)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${KR_PROGRAM} ended with ${status}")
endif()
# "[==========] 3 tests from 1 test suite ran. (20 ms total)", then
# "[  PASSED  ] 3 tests." and no list of failed cases.
if(NOT output MATCHES "\\[==========\\] [0-9]+ tests? from [0-9]+ test suites? ran\\."
   OR NOT output MATCHES "\\[  PASSED  \\] [0-9]+ tests?\\."
   OR output MATCHES "\\[  FAILED  \\] [0-9]+ tests?, listed below:")
  message(FATAL_ERROR "${KR_PROGRAM} ended with 0 but without the summary of a run that passed")
endif()
# GoogleTest's summary: "[  SKIPPED ] 2 tests, listed below:".
if(output MATCHES "\\[  SKIPPED \\] ([0-9]+) tests?, listed below:")
  message("kr-run: ${CMAKE_MATCH_1} of the program's cases skipped, the others passed")
endif()
