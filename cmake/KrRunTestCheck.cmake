# cmake -P KrRunTestCheck.cmake: KrRunTest.cmake's verdicts, with sh standing
# in for the emulator and a script for the test program.
set(ran "printf '[==========] 3 tests from 1 test suite ran. (9 ms total)\\n'")
set(passed "${ran} && printf '[  PASSED  ] 3 tests.\\n'")
set(summary "${ran} && printf '[  PASSED  ] 1 test.\\n[  SKIPPED ] 2 tests, listed below:\\n'")
set(failed "${ran} && printf '[  PASSED  ] 2 tests.\\n[  FAILED  ] 1 test, listed below:\\n'")
set(failures 0)
# A run that ends with 0 in the middle of a case, or after a failed one,
# fails all the same.
foreach(run "pass-skip|${summary}|0|1" "fail-skip|${summary} && exit 1|1|0" "pass|${passed}|0|0"
    "no-summary|printf '[ RUN      ] A.B\\n'|1|0" "failed-summary|${failed}|1|0"
    "skip-no-summary|printf '[  SKIPPED ] 2 tests, listed below:\\n'|1|0")
  string(REPLACE "|" ";" run "${run}")
  list(GET run 0 name)
  list(GET run 1 script)
  list(GET run 2 fails)
  list(GET run 3 marked)
  execute_process(COMMAND ${CMAKE_COMMAND} -DKR_EMULATOR=sh -DKR_PROGRAM=-c "-DKR_ARGS=${script}"
    -P ${CMAKE_CURRENT_LIST_DIR}/KrRunTest.cmake
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(failed 0)
  if(NOT status STREQUAL "0")
    set(failed 1)
  endif()
  set(marks 0)
  if(output MATCHES "kr-run: [0-9]+ of the program's cases skipped")
    set(marks 1)
  endif()
  if(NOT failed EQUAL fails OR NOT marks EQUAL marked)
    message("${name}: failed ${failed} (wanted ${fails}), marked skipped ${marks} (wanted ${marked}):\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} verdicts wrong")
endif()
