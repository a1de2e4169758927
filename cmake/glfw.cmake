# GLFW 3.3.8 built here as a static library, from Debian's source package with the patches
# in packaging/glfw applied (scripts/glfw-source.sh fetches, unpacks and patches it): every
# build, the tests, the .deb and the release link this one GLFW. It gives the target glfw.
#   INTRO_GLFW_SOURCE  where the patched source is kept (an option of the top-level
#                      CMakeLists.txt); shared by the build trees of one checkout
# The source is made at configure time when the folder is missing or was made with other
# patches; a lock keeps build trees configured side by side from making it twice.
file(GLOB intro_glfw_patches CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/glfw/*)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${intro_glfw_patches})
get_filename_component(intro_glfw_parent "${INTRO_GLFW_SOURCE}" DIRECTORY)
file(MAKE_DIRECTORY "${intro_glfw_parent}")
file(LOCK "${INTRO_GLFW_SOURCE}.lock" GUARD FILE TIMEOUT 900)
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/glfw-source.sh "${INTRO_GLFW_SOURCE}"
                RESULT_VARIABLE intro_glfw_made OUTPUT_VARIABLE intro_glfw_log
                ERROR_VARIABLE intro_glfw_log)
file(LOCK "${INTRO_GLFW_SOURCE}.lock" RELEASE)
if(NOT intro_glfw_made EQUAL 0)
  message(FATAL_ERROR "GLFW's source could not be made in ${INTRO_GLFW_SOURCE} "
                      "(scripts/glfw-source.sh):\n${intro_glfw_log}")
endif()

# The X11 back end alone, no examples, tests or documents; compiled with GLFW's own flags,
# outside the warnings the intro's sources are held to.
set(BUILD_SHARED_LIBS OFF)
set(GLFW_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_DOCS OFF CACHE BOOL "" FORCE)
set(GLFW_INSTALL OFF CACHE BOOL "" FORCE)
set(GLFW_USE_WAYLAND OFF CACHE BOOL "" FORCE)
add_subdirectory("${INTRO_GLFW_SOURCE}" "${CMAKE_BINARY_DIR}/glfw" EXCLUDE_FROM_ALL SYSTEM)
