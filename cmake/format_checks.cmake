# The tree's format, checked by CTest: the C++ files by clang-format, the
# JavaScript and TypeScript (page, shell scripts, end-to-end harness, map
# tools and style) by prettier from the npm workspace, both over the whole
# tree and kept as the configuration files at its root say; run the
# formatter on a file the check names.
find_program(TRELVANIS_CLANG_FORMAT clang-format REQUIRED)
add_test(NAME format_cpp
         COMMAND ${CMAKE_COMMAND} -DTOOL=clang-format "-DFORMATTER=${TRELVANIS_CLANG_FORMAT}"
                 "-DSOURCE=${CMAKE_SOURCE_DIR}" -P "${CMAKE_SOURCE_DIR}/cmake/format_check.cmake")
add_test(NAME format_ts
         COMMAND ${CMAKE_COMMAND} -DTOOL=prettier "-DFORMATTER=${CMAKE_SOURCE_DIR}/node_modules/.bin/prettier"
                 "-DSOURCE=${CMAKE_SOURCE_DIR}" -P "${CMAKE_SOURCE_DIR}/cmake/format_check.cmake")
set_tests_properties(format_cpp format_ts PROPERTIES TIMEOUT 300)
