# The library needs nothing at run time but the C library, and carries the
# soname of its major version.
#
#   cmake -DREADELF=readelf -DLIBRARY=libvoduv_oduz.so -DSONAME=libvoduv_oduz.so.1 \
#         -P check_dynamic.cmake
foreach(var READELF LIBRARY SONAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_dynamic: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${READELF} -d ${LIBRARY}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_dynamic: ${READELF} failed (${rc}): ${err}")
endif()

set(needed "")
set(sonames "")
string(REPLACE "\n" ";" lines "${out}")
foreach(line IN LISTS lines)
  if(line MATCHES "\\(NEEDED\\).*\\[([^]]+)\\]")
    list(APPEND needed "${CMAKE_MATCH_1}")
  elseif(line MATCHES "\\(SONAME\\).*\\[([^]]+)\\]")
    list(APPEND sonames "${CMAKE_MATCH_1}")
  endif()
endforeach()

if(NOT needed STREQUAL "libc.so.6")
  message(FATAL_ERROR "NEEDED must be only libc.so.6, found: '${needed}'")
endif()
if(NOT sonames STREQUAL SONAME)
  message(FATAL_ERROR "SONAME must be ${SONAME}, found: '${sonames}'")
endif()
message(STATUS "dynamic section OK: NEEDED ${needed}, SONAME ${sonames}")
