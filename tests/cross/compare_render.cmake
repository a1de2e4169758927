# Renders SECONDS of the embedded module with HOST_RENDER (built for this machine) and with
# TARGET_RENDER (the cross-built one, run through EMULATOR), plainly and with --rows, and
# fails unless both WAV files and both row listings are equal byte for byte.
if(NOT HOST_RENDER OR NOT EXISTS "${HOST_RENDER}")
  message(FATAL_ERROR "no render for this machine: configure with "
                      "-DINTRO_HOST_RENDER=<path of a native render> (now '${HOST_RENDER}')")
endif()
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(render_with label)
  execute_process(COMMAND ${ARGN} ${SECONDS} ${WORK_DIR}/${label}.wav
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${label}: render failed (${status}): ${errors}")
  endif()
  execute_process(COMMAND ${ARGN} --rows ${SECONDS} ${WORK_DIR}/${label}_rows.wav
                  OUTPUT_FILE ${WORK_DIR}/${label}_rows.txt
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${label}: render --rows failed (${status}): ${errors}")
  endif()
endfunction()

render_with(host ${HOST_RENDER})
render_with(target ${emulator} ${TARGET_RENDER})

file(SIZE ${WORK_DIR}/host.wav host_size)
math(EXPR expected_size "44 + ${SECONDS} * 48000 * 4")
if(NOT host_size EQUAL expected_size)
  message(FATAL_ERROR "host.wav holds ${host_size} bytes, not ${expected_size}")
endif()
file(STRINGS ${WORK_DIR}/host_rows.txt row_lines)
list(LENGTH row_lines row_count)
if(row_count LESS 64)
  message(FATAL_ERROR "only ${row_count} song position changes in ${SECONDS} s")
endif()

foreach(pair "host.wav;target.wav" "host_rows.wav;target_rows.wav"
             "host_rows.txt;target_rows.txt" "host.wav;host_rows.wav")
  list(GET pair 0 first)
  list(GET pair 1 second)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${first}
                          ${WORK_DIR}/${second} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${first} and ${second} differ (in ${WORK_DIR})")
  endif()
endforeach()
message(STATUS "${SECONDS} s rendered: ${host_size} bytes and ${row_count} row changes, "
               "equal on both architectures")
