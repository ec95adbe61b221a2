# Compares the names that the built library exports with the list kept in
# the tree: a name missing from the library and a name the library exports
# beyond the list both fail.
#
#   cmake -DNM=nm -DLIBRARY=libvoduv_oduz.so -DEXPECTED=exported_symbols.txt -P check_exports.cmake
foreach(var NM LIBRARY EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_exports: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE nm_out ERROR_VARIABLE nm_err RESULT_VARIABLE nm_rc)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "check_exports: ${NM} failed (${nm_rc}): ${nm_err}")
endif()

set(exported "")
string(REPLACE "\n" ";" nm_lines "${nm_out}")
foreach(line IN LISTS nm_lines)
  # "<address> <type> <name>[@version]"
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^@ ]+)")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()

file(STRINGS ${EXPECTED} expected_lines)
set(expected "")
foreach(line IN LISTS expected_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  list(APPEND expected "${line}")
endforeach()

list(REMOVE_DUPLICATES exported)
set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${expected})
list(LENGTH expected expected_count)
list(LENGTH exported exported_count)

if(missing OR extra)
  message(FATAL_ERROR "export list differs from ${EXPECTED}\n"
    "  missing: ${missing}\n  extra:   ${extra}")
endif()
if(expected_count EQUAL 0)
  message(FATAL_ERROR "check_exports: ${EXPECTED} lists no name")
endif()
message(STATUS "exports OK: ${exported_count} names")
