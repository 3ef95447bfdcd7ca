# How the shipped KestalRemove.exe is linked: every substitution in one
# place. README.md beside this file says what each saves and what would
# break it. The test programs link the ordinary vcl, components and krapp
# libraries and see none of this.
#
# KR_SHIPPED_SUBSTITUTIONS lists those in use, so that each one's share can
# be measured by building without it.
set(KR_SHIPPED_SUBSTITUTIONS "lto;string;throws;terminate" CACHE STRING
  "Link-time substitutions of the shipped program (lto, string, throws, terminate)")
set(kr_runtime ${CMAKE_CURRENT_LIST_DIR})

# The libraries' sources are compiled into the program itself, so that
# link-time optimisation sees them with the program's units.
get_target_property(kr_vcl_sources vcl SOURCES)
get_target_property(kr_component_sources components SOURCES)
target_sources(KestalRemove PRIVATE ${kr_vcl_sources} ${kr_component_sources})
target_include_directories(KestalRemove PRIVATE ${PROJECT_SOURCE_DIR}/vcl ${PROJECT_SOURCE_DIR})

if("lto" IN_LIST KR_SHIPPED_SUBSTITUTIONS)
  target_compile_options(KestalRemove PRIVATE $<$<CONFIG:Release>:-flto>)
  # One partition: GCC 12 stops with an internal error in
  # binds_to_current_def_p when the C++20 units are split into several.
  target_link_options(KestalRemove PRIVATE "$<$<CONFIG:Release>:-flto;-flto-partition=one;-Os>")
endif()

if("string" IN_LIST KR_SHIPPED_SUBSTITUTIONS)
  target_compile_options(KestalRemove PRIVATE -include ${kr_runtime}/StringInstances.h)
endif()

if("throws" IN_LIST KR_SHIPPED_SUBSTITUTIONS)
  target_sources(KestalRemove PRIVATE ${kr_runtime}/StdErrors.cpp)
endif()

if("terminate" IN_LIST KR_SHIPPED_SUBSTITUTIONS)
  target_link_options(KestalRemove PRIVATE
    "-Wl,--defsym,__ZN9__gnu_cxx27__verbose_terminate_handlerEv=_abort")
endif()

# After each link: none of the libstdc++ objects that a substitution keeps
# out came back in (a new string member would not fail the link itself).
target_link_options(KestalRemove PRIVATE "-Wl,-Map,$<TARGET_FILE:KestalRemove>.map")
add_custom_command(TARGET KestalRemove POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DMAP=$<TARGET_FILE:KestalRemove>.map
    "-DSUBSTITUTIONS=${KR_SHIPPED_SUBSTITUTIONS}" -P ${kr_runtime}/CheckLink.cmake
  VERBATIM)
