# embed_file(<target> <symbol> <file> [TEXT])
# Adds to <target> a generated source that defines
#   extern const unsigned char <symbol>[];   the file's bytes (TEXT: plus a terminating zero)
#   extern const int32_t <symbol>_size;      the file's length in bytes, without that zero
# The file is re-read whenever it changes.
function(embed_file target symbol file)
  cmake_parse_arguments(EMBED "TEXT" "" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DSYMBOL=${symbol} -DINPUT=${file} -DOUTPUT=${out}
            -DTEXT=${EMBED_TEXT} -P ${PROJECT_SOURCE_DIR}/cmake/embed_run.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/embed_run.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
