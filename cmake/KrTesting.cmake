# GoogleTest with the same MinGW toolchain. The win32 thread model has
# neither pthreads nor std::mutex: GoogleTest is built without the first,
# and takes its Notification from our customisation header for the second.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
include(${CMAKE_CURRENT_LIST_DIR}/KrGoogleTest.cmake)
foreach(t gtest gtest_main)
  target_include_directories(${t} BEFORE PUBLIC ${PROJECT_SOURCE_DIR}/tests/gtest)
endforeach()
include(GoogleTest)

# kr_add_gtest(NAME SOURCES ... [LIBS ...] [MAIN target] [PER_CASE] [CP932]
#              [PROPERTIES ...])
# Builds a Windows test program; by default the whole program is one ctest
# case. PER_CASE registers every TEST/TEST_F/TEST_P as its own case, each of
# which the emulator runs in a fresh copy of the template prefix. MAIN links
# a library with the program's main instead of GoogleTest's. CP932 runs the
# cases whose names hold "Cp932" apart, as NAME_cp932, with LANG=ja_JP.UTF-8
# (Wine's ANSI code page is then 932); the plain run leaves them out.
function(kr_add_gtest name)
  cmake_parse_arguments(A "PER_CASE;CP932" "MAIN" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${KR_WARNINGS} -Wno-shadow)
  if(A_MAIN)
    target_link_libraries(${name} PRIVATE ${A_LIBS} ${A_MAIN} GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest_main)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(A_PER_CASE)
    # Listed when ctest runs, under the same emulator, so every instance of
    # a parameterised test is a case of its own.
    # A skipped case shows as skipped in ctest, with its reason in the log.
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
      DISCOVERY_TIMEOUT 120 PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ${A_PROPERTIES})
  elseif(A_CP932)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-*Cp932*)
    add_test(NAME ${name}_cp932 COMMAND ${name} --gtest_filter=*Cp932*)
    set_tests_properties(${name}_cp932 PROPERTIES ENVIRONMENT LANG=ja_JP.UTF-8)
    if(A_PROPERTIES)
      set_tests_properties(${name} ${name}_cp932 PROPERTIES ${A_PROPERTIES})
    endif()
  else()
    add_test(NAME ${name} COMMAND ${name})
    if(A_PROPERTIES)
      set_tests_properties(${name} PROPERTIES ${A_PROPERTIES})
    endif()
  endif()
endfunction()
