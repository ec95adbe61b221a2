# Writes the samples again into WORK_DIR and compares them byte for byte
# with the committed ones in SOURCE_DIR.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${GENERATOR} ${WORK_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_samples failed: ${result}")
endif()
set(stale "")
foreach(name IN LISTS SAMPLES)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    ${WORK_DIR}/${name} ${SOURCE_DIR}/${name} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND stale ${name})
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "samples differ from what make_samples writes: ${stale}\n"
                      "Run 'ninja update-samples' and commit the result.")
endif()
