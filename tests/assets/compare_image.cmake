# Runs bmpc on SOURCE into OUTPUT and fails unless OUTPUT equals COMMITTED byte for byte.
get_filename_component(out_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${BMPC} ${SOURCE} ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "bmpc failed on ${SOURCE} (status ${status})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED}
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} differs from what bmpc makes of ${SOURCE}; "
                      "rebuild it with the update_images target")
endif()
