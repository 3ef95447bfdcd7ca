# cmake -DMAP=<link map> -DSUBSTITUTIONS=<list> -P CheckLink.cmake
# Fails when the map shows a libstdc++ object that a substitution in use
# should keep out of the shipped program.
set(kept_out_string string-inst.o)
set(kept_out_throws functexcept.o cow-stdexcept.o)
set(kept_out_terminate vterminate.o cp-demangle.o)
file(READ "${MAP}" map)
foreach(s IN LISTS SUBSTITUTIONS)
  foreach(o IN LISTS kept_out_${s})
    string(FIND "${map}" "libstdc++.a(${o})" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "KestalRemove.exe links libstdc++'s ${o} again, which the '${s}' "
        "substitution of app/runtime keeps out: see app/runtime/README.md")
    endif()
  endforeach()
endforeach()
