# tool_command(<var> <target>): sets <var> to a command that runs the program <target> on
# the building machine, for tests that call a tool by its path (through a shell or
# execute_process). In a native build that is the program's own file. In a cross build,
# whose programs this machine runs only through CMAKE_CROSSCOMPILING_EMULATOR, it is a
# two-line shell script in the build tree that hands the program and its arguments to the
# emulator, so that the same tests run unchanged.
function(tool_command var target)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(script ${CMAKE_BINARY_DIR}/tool_commands/${target})
    # One script per tool, however many folders ask for it: CMake refuses to generate
    # the same file from two directories.
    get_property(generated GLOBAL PROPERTY INTRO_TOOL_COMMAND_${target})
    if(NOT generated)
      list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
      file(GENERATE OUTPUT ${script}
           CONTENT "#!/bin/sh\nexec ${emulator} '$<TARGET_FILE:${target}>' \"$@\"\n"
           FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                            WORLD_READ WORLD_EXECUTE)
      set_property(GLOBAL PROPERTY INTRO_TOOL_COMMAND_${target} TRUE)
    endif()
    set(${var} ${script} PARENT_SCOPE)
  else()
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
  endif()
endfunction()
