# The RTKLIB engine as a static library built from its own sources.
# RTKLIB_SOURCE_DIR may point at any RTKLIB tree (Debian's 2.4.3 b34 or a demo5 tree).
set(RTKLIB_SOURCE_DIR "${CMAKE_SOURCE_DIR}/.cache/rtklib/src" CACHE PATH "RTKLIB source tree")

if(NOT EXISTS "${RTKLIB_SOURCE_DIR}/src/rtklib.h")
  message(FATAL_ERROR "RTKLIB sources not found in ${RTKLIB_SOURCE_DIR}; run scripts/setup.sh")
endif()

# The project's corrections (engine/patches, applied by scripts/setup.sh) must
# be in the fetched tree: the reference tests allow exactly what they change.
if(RTKLIB_SOURCE_DIR STREQUAL "${CMAKE_SOURCE_DIR}/.cache/rtklib/src")
  find_program(PATCH_PROGRAM patch REQUIRED)
  file(STRINGS "${CMAKE_SOURCE_DIR}/engine/patches/series" _rtk_patches REGEX "^[^#]")
  foreach(p IN LISTS _rtk_patches)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/engine/patches/${p}")
    execute_process(COMMAND "${PATCH_PROGRAM}" -p1 -R --dry-run -s -f --fuzz=0
                            -i "${CMAKE_SOURCE_DIR}/engine/patches/${p}"
                    WORKING_DIRECTORY "${RTKLIB_SOURCE_DIR}" RESULT_VARIABLE _applied
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT _applied EQUAL 0)
      message(FATAL_ERROR "engine/patches/${p} is not applied to ${RTKLIB_SOURCE_DIR}; run scripts/setup.sh")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/engine/patches/series")
endif()

set(_rtk_modules rtkcmn postpos rtkpos pntpos ppp ppp_ar lambda ephemeris preceph sbas ionex
                 rinex rtcm rtcm2 rtcm3 rtcm3e solution geoid tides)
set(_rtk_sources "")
foreach(m IN LISTS _rtk_modules)
  if(EXISTS "${RTKLIB_SOURCE_DIR}/src/${m}.c")
    list(APPEND _rtk_sources "${RTKLIB_SOURCE_DIR}/src/${m}.c")
  endif()
endforeach()
# demo5 trees split some modules further; take what they have.
foreach(m IN ITEMS rcvraw convkml convgpx datum options stream streamsvr rtksvr download tle gis)
  if(EXISTS "${RTKLIB_SOURCE_DIR}/src/${m}.c")
    list(APPEND _rtk_optional "${RTKLIB_SOURCE_DIR}/src/${m}.c")
  endif()
endforeach()

# How the engine writes text, not what it computes (engine/fast_text.cpp):
# outside rtkcmn.c, trace calls above the open level are skipped with their
# arguments (engine/trace_gate.h) and time texts come from an exact formatter
# instead of sprintf; in rtkcmn.c, tracelevel also sets that gate and the
# per-line flush of the trace file is left to stdio's buffer until the file is
# closed. Solution and trace stay byte for byte the same.
add_library(rtklib_fast_text OBJECT "${CMAKE_SOURCE_DIR}/engine/fast_text.cpp")
target_include_directories(rtklib_fast_text PRIVATE "${CMAKE_SOURCE_DIR}/engine")
target_include_directories(rtklib_fast_text SYSTEM PRIVATE "${RTKLIB_SOURCE_DIR}/src")
target_compile_options(rtklib_fast_text PRIVATE ${TRELVANIS_WARNINGS} -O3)
set_target_properties(rtklib_fast_text PROPERTIES POSITION_INDEPENDENT_CODE ON)
foreach(src IN LISTS _rtk_sources)
  if(src MATCHES "/rtkcmn\\.c$")
    set_source_files_properties("${src}" PROPERTIES COMPILE_DEFINITIONS
                                "fflush=rtklib_trace_fflush;tracelevel=rtklib_engine_tracelevel")
  else()
    set_source_files_properties("${src}" PROPERTIES
      COMPILE_DEFINITIONS "time_str=rtklib_fast_time_str;time2str=rtklib_fast_time2str"
      COMPILE_OPTIONS "-include;${CMAKE_SOURCE_DIR}/engine/trace_gate.h")
  endif()
endforeach()

add_library(rtklib STATIC ${_rtk_sources} $<TARGET_OBJECTS:rtklib_fast_text>)
set_target_properties(rtklib PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
# The defines are public: every user of rtklib.h must see the same record layouts.
set(RTKLIB_DEFINITIONS TRACE ENAGLO ENAGAL ENAQZS ENACMP ENAIRN NFREQ=3 NEXOBS=3)
target_compile_definitions(rtklib PUBLIC ${RTKLIB_DEFINITIONS})
target_compile_definitions(rtklib_fast_text PRIVATE ${RTKLIB_DEFINITIONS})
target_include_directories(rtklib SYSTEM PUBLIC "${RTKLIB_SOURCE_DIR}/src")
# Not our code: its warnings are not ours to fix. -O3 as in the engine's own makefiles.
target_compile_options(rtklib PRIVATE -w -O3)
find_package(Threads REQUIRED)
target_link_libraries(rtklib PUBLIC m Threads::Threads)

# The solution's writes are checked (engine/output_check.cpp): postpos.c and
# solution.c ignore what fprintf, fwrite and fclose return, so a full disk
# left a cut solution that read as a valid, shorter one. Their stdio calls go
# through wrappers that record the first failure per file for the run to ask.
add_library(rtklib_output_check OBJECT "${CMAKE_SOURCE_DIR}/engine/output_check.cpp")
target_compile_options(rtklib_output_check PRIVATE ${TRELVANIS_WARNINGS})
set_target_properties(rtklib_output_check PROPERTIES POSITION_INDEPENDENT_CODE ON)
set(_rtk_checked 0)
foreach(src IN LISTS _rtk_sources)
  if(src MATCHES "/(postpos|solution)\\.c$")
    set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS
                 "-include;${CMAKE_SOURCE_DIR}/engine/output_check_gate.h")
    math(EXPR _rtk_checked "${_rtk_checked} + 1")
  endif()
endforeach()
if(NOT _rtk_checked EQUAL 2)
  message(FATAL_ERROR "postpos.c and solution.c must both be built with engine/output_check_gate.h")
endif()
target_sources(rtklib PRIVATE $<TARGET_OBJECTS:rtklib_output_check>)
# The run reads the record through output_check.h.
target_include_directories(rtklib INTERFACE "${CMAKE_SOURCE_DIR}/engine")
