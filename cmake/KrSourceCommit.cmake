# Run at every build of the program (app/CMakeLists.txt): writes KR_OUT, a
# header for the version resource naming the commit the sources are from,
# "-dirty" after it when tracked files differ from it, and the commit's
# time. Rewritten only when that changes, so an unchanged commit leaves the
# resource, and the program's bytes, as they are.
#   cmake -DKR_SOURCE=<repository> -DKR_VERSION=<x.y.z> -DKR_OUT=<header> -P KrSourceCommit.cmake
set(commit "")
set(time 0)
find_program(KR_GIT git)
if(KR_GIT)
  execute_process(COMMAND ${KR_GIT} -C ${KR_SOURCE} rev-parse --verify HEAD
    OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  # Only a repository of its own: sources unpacked inside another checkout
  # are not from that one's commit.
  execute_process(COMMAND ${KR_GIT} -C ${KR_SOURCE} rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed AND top)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${KR_SOURCE}" source)
  endif()
  if(NOT failed AND top AND top STREQUAL source)
    set(commit ${head})
    execute_process(COMMAND ${KR_GIT} -C ${KR_SOURCE} log -1 --format=%ct HEAD
      OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # Untracked files do not count: the build's own folder is one.
    execute_process(COMMAND ${KR_GIT} -C ${KR_SOURCE} --no-optional-locks status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes ERROR_QUIET)
  endif()
endif()

if(NOT commit)
  set(commit "none: not built from a git checkout")
  set(product "${KR_VERSION}, not built from a git checkout")
else()
  string(SUBSTRING ${commit} 0 12 short)
  if(changes)
    string(APPEND commit "-dirty")
    string(APPEND short "-dirty")
  endif()
  set(product "${KR_VERSION}, commit ${short}")
endif()
if(NOT time MATCHES "^[0-9]+$")
  set(time 0)
endif()

set(text "// Written by cmake/KrSourceCommit.cmake at build time.
#define KR_SOURCE_COMMIT \"${commit}\\0\"
#define KR_PRODUCT_VERSION \"${product}\\0\"
#define KR_SOURCE_TIME ${time}
")
set(old "")
if(EXISTS ${KR_OUT})
  file(READ ${KR_OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${KR_OUT} "${text}")
endif()
