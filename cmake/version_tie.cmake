# Checks that the page's package files and the built page carry the project's
# one version (VERSION): the program's configuration and legal notices take it
# from CMake directly, the page at build time.
file(READ "${UI}/package.json" _json)
string(JSON _v GET "${_json}" version)
if(NOT _v STREQUAL VERSION)
  message(FATAL_ERROR "ui/package.json says version ${_v}, the project (CMakeLists.txt) ${VERSION}")
endif()
# The workspace's lock file records the page's package under its folder.
file(READ "${UI}/../package-lock.json" _lock)
string(JSON _v GET "${_lock}" packages "ui" version)
if(NOT _v STREQUAL VERSION)
  message(FATAL_ERROR "package-lock.json's ui package says version ${_v}, the project ${VERSION}")
endif()
file(GLOB _scripts "${PAGE}/assets/index-*.js")
if(NOT _scripts)
  message(FATAL_ERROR "no built page under ${PAGE}")
endif()
file(READ "${_scripts}" _page)
string(FIND "${_page}" "trelvanis-version:${VERSION}" _at)
if(_at EQUAL -1)
  message(FATAL_ERROR "the built page does not carry the version ${VERSION}")
endif()
