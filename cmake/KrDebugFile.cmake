# Run after the program's link (app/CMakeLists.txt): moves the debug
# information of KR_EXE into KR_EXE.debug and strips KR_EXE, which then
# names that file with its CRC (.gnu_debuglink) for a debugger or addr2line.
# objcopy writes each header's time stamp from SOURCE_DATE_EPOCH, so both
# get the build environment's one or else the commit's time (KR_COMMIT_HEADER,
# cmake/KrSourceCommit.cmake): the same commit gives the same bytes.
#   cmake -DKR_OBJCOPY=<objcopy> -DKR_EXE=<program> -DKR_COMMIT_HEADER=<header> -P KrDebugFile.cmake
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  file(STRINGS ${KR_COMMIT_HEADER} line REGEX "^#define KR_SOURCE_TIME ")
  string(REGEX REPLACE "^#define KR_SOURCE_TIME " "" epoch "${line}")
endif()
get_filename_component(dir ${KR_EXE} DIRECTORY)
get_filename_component(name ${KR_EXE} NAME)

function(kr_objcopy)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} ${KR_OBJCOPY} ${ARGN}
    WORKING_DIRECTORY ${dir} RESULT_VARIABLE failed)
  if(failed)
    # Not left unstripped: the next build links it again.
    file(REMOVE ${KR_EXE} ${KR_EXE}.debug ${KR_EXE}.stripped)
    message(FATAL_ERROR "${KR_OBJCOPY} ${ARGN} failed")
  endif()
endfunction()

kr_objcopy(--only-keep-debug ${name} ${name}.debug)
kr_objcopy(--strip-all --add-gnu-debuglink=${name}.debug ${name} ${name}.stripped)
file(RENAME ${KR_EXE}.stripped ${KR_EXE})
