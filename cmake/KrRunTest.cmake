# cmake -DKR_EMULATOR=... -DKR_PROGRAM=... -DKR_ARGS=... -P KrRunTest.cmake
# Runs a GoogleTest program that is one ctest case, echoing what it prints.
# A failing run fails; a run that passed with cases skipped prints the
# marker that the case's SKIP_REGULAR_EXPRESSION matches, so ctest shows
# it as skipped. The marker comes only after the exit status is known:
# ctest lets a skip match win over a failure.
execute_process(COMMAND ${KR_EMULATOR} ${KR_PROGRAM} ${KR_ARGS}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output ERROR_VARIABLE output
  ECHO_OUTPUT_VARIABLE ECHO_ERROR_VARIABLE)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${KR_PROGRAM} ended with ${status}")
endif()
# GoogleTest's summary: "[  SKIPPED ] 2 tests, listed below:".
if(output MATCHES "\\[  SKIPPED \\] ([0-9]+) tests?, listed below:")
  message("kr-run: ${CMAKE_MATCH_1} of the program's cases skipped, the others passed")
endif()
