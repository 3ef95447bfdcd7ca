# GoogleTest with the same MinGW toolchain. The win32 thread model has
# neither pthreads nor std::mutex: GoogleTest is built without the first,
# and takes its Notification from our customisation header for the second.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
include(${CMAKE_CURRENT_LIST_DIR}/KrGoogleTest.cmake)
foreach(t gtest gtest_main)
  target_include_directories(${t} BEFORE PUBLIC ${PROJECT_SOURCE_DIR}/tests/gtest)
endforeach()
include(GoogleTest)

# The watch for hardware exceptions (tests/tools/fault_watch.h), and
# GoogleTest's main under it for the programs without a start-up of their
# own.
add_library(krfaultwatch INTERFACE)
target_include_directories(krfaultwatch INTERFACE ${PROJECT_SOURCE_DIR}/tests/tools)
target_link_libraries(krfaultwatch INTERFACE GTest::gtest)
add_library(krtestmain STATIC ${PROJECT_SOURCE_DIR}/tests/tools/test_main.cpp)
target_compile_options(krtestmain PRIVATE ${KR_WARNINGS})
target_link_libraries(krtestmain PUBLIC krfaultwatch)

# The marker that cmake/KrRunTest.cmake prints for a run that passed with
# cases skipped.
set(KR_SKIPPED_MARK "kr-run: [0-9]+ of the program's cases skipped")

# kr_add_whole_run(TEST PROGRAM ARGS...): the program run as one ctest
# case through KrRunTest.cmake, so that a run with skipped cases shows as
# skipped while a failure still fails.
function(kr_add_whole_run test program)
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} "-DKR_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
    "-DKR_PROGRAM=$<TARGET_FILE:${program}>" "-DKR_ARGS=${ARGN}" -P ${PROJECT_SOURCE_DIR}/cmake/KrRunTest.cmake)
  set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION "${KR_SKIPPED_MARK}")
endfunction()

# Its verdicts: skipped only for a run that passed.
add_test(NAME harness_skip_marker COMMAND ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/KrRunTestCheck.cmake)

# The runs under another ANSI code page: the mark in the names of their
# cases, and their environment.
set(KR_CP932_MARK Cp932)
set(KR_CP932_ENV LANG=ja_JP.UTF-8)
set(KR_UTF8_MARK Utf8)
set(KR_UTF8_ENV LC_ALL=hi_IN.UTF-8)

# kr_add_gtest(NAME SOURCES ... [LIBS ...] [MAIN target] [PER_CASE] [CP932]
#              [UTF8] [PROPERTIES ...])
# Builds a Windows test program; by default the whole program is one ctest
# case, shown as skipped when it passed with cases skipped. PER_CASE
# registers every TEST/TEST_F/TEST_P as its own case, each of which the
# emulator runs in a fresh copy of the template prefix. MAIN links a
# library with the program's main instead of krtestmain's. CP932 runs the
# cases whose names hold "Cp932" apart, as NAME_cp932, with
# LANG=ja_JP.UTF-8 (Wine's ANSI code page is then 932). UTF8 runs those
# whose names hold "Utf8" as NAME_utf8 with LC_ALL=hi_IN.UTF-8: a locale
# that has no ANSI code page of its own, for which Wine takes UTF-8 (65001),
# also when the locale is not generated (Wine then reads LC_ALL itself).
# The plain run leaves both kinds out.
function(kr_add_gtest name)
  cmake_parse_arguments(A "PER_CASE;CP932;UTF8" "MAIN" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${KR_WARNINGS} -Wno-shadow)
  if(A_MAIN)
    target_link_libraries(${name} PRIVATE ${A_LIBS} ${A_MAIN} GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${A_LIBS} krtestmain)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(A_PER_CASE)
    # Listed when ctest runs, under the same emulator, so every instance of
    # a parameterised test is a case of its own.
    # A skipped case shows as skipped in ctest, with its reason in the log.
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
      DISCOVERY_TIMEOUT 120 PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ${A_PROPERTIES})
    return()
  endif()
  set(tests ${name})
  set(apart)
  foreach(page CP932 UTF8)
    if(A_${page})
      string(TOLOWER ${page} suffix)
      kr_add_whole_run(${name}_${suffix} ${name} --gtest_filter=*${KR_${page}_MARK}*)
      set_tests_properties(${name}_${suffix} PROPERTIES ENVIRONMENT ${KR_${page}_ENV})
      list(APPEND tests ${name}_${suffix})
      list(APPEND apart *${KR_${page}_MARK}*)
    endif()
  endforeach()
  if(apart)
    list(JOIN apart ":" apart)
    kr_add_whole_run(${name} ${name} --gtest_filter=-${apart})
  else()
    kr_add_whole_run(${name} ${name})
  endif()
  if(A_PROPERTIES)
    set_tests_properties(${tests} PROPERTIES ${A_PROPERTIES})
  endif()
endfunction()
