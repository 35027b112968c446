# The documents written by hand that must follow the project: the newest
# entry of the changelog and of the AppStream releases is this version, and
# the copyright file names every library the front end ships.
set(failures)

file(STRINGS ${PACKAGE_DIR}/changelog first LIMIT_COUNT 1)
if(NOT first MATCHES "^kerbelle \\(([^)]+)\\) ")
  list(APPEND failures "changelog: first line is not an entry: ${first}")
elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  list(APPEND failures "changelog: newest entry is ${CMAKE_MATCH_1}, the project is ${VERSION}")
endif()

file(READ ${METAINFO} metainfo)
if(NOT metainfo MATCHES "<release version=\"([^\"]+)\"")
  list(APPEND failures "metainfo: no release")
elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  list(APPEND failures "metainfo: newest release is ${CMAKE_MATCH_1}, the project is ${VERSION}")
endif()

file(READ ${PACKAGE_DIR}/copyright copyright)
file(READ ${UI_PACKAGE} ui_package)
string(JSON count LENGTH "${ui_package}" dependencies)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name MEMBER "${ui_package}" dependencies ${i})
  string(FIND "${copyright}" "ui/node_modules/${name}/" at)
  if(at EQUAL -1)
    list(APPEND failures "copyright: no paragraph for the front end's dependency ${name}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
