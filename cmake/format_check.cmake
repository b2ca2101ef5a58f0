# One format check: every C++ file tracked under SOURCE as .clang-format wants
# it, or every JavaScript and TypeScript file tracked under SOURCE as
# .prettierrc.json wants it. The list comes from git at test time, so a new
# file is checked without a CMake change and files left out of the repository
# are not.
#   -DTOOL=clang-format|prettier -DFORMATTER=<program> -DSOURCE=<folder>
find_program(_git git REQUIRED)
if(TOOL STREQUAL "clang-format")
  set(_patterns "*.cpp" "*.hpp" "*.h" "*.cc")
elseif(TOOL STREQUAL "prettier")
  set(_patterns "*.js" "*.mjs" "*.ts" "*.tsx")
else()
  message(FATAL_ERROR "format_check: unknown TOOL '${TOOL}'")
endif()
execute_process(COMMAND "${_git}" ls-files -- ${_patterns}
                WORKING_DIRECTORY "${SOURCE}" OUTPUT_VARIABLE _files RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "format_check: git ls-files failed in ${SOURCE}; the check needs a git checkout")
endif()
string(STRIP "${_files}" _files)
string(REPLACE "\n" ";" _files "${_files}")
if(NOT _files)
  message(FATAL_ERROR "format_check: no ${TOOL} files tracked under ${SOURCE}")
endif()
list(LENGTH _files _count)
if(TOOL STREQUAL "clang-format")
  set(_command "${FORMATTER}" --dry-run -Werror ${_files})
else()
  set(_command "${FORMATTER}" --check --log-level warn ${_files})
endif()
execute_process(COMMAND ${_command} WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "format_check: ${TOOL} wants changes in the files named above "
                      "(of ${_count} checked); run it on them to fix")
endif()
message(STATUS "format_check: ${_count} files as ${TOOL} wants them")
