# The release package: `cpack` in a build tree makes intro_<version>_<arch>.deb with the
# program, its desktop entry and icons (installed by their own folders), the man page,
# the copyright file and the changelog. Depends comes from the libraries the program is
# linked against (dpkg-shlibdeps); a cross build, whose target libraries dpkg does not
# know, takes it from INTRO_PACKAGE_DEPENDS instead (scripts/package.sh hands over the
# list made for this machine's own package, after checking that both programs need the
# same libraries).
include(GNUInstallDirs)

set(package_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/intro)
# Documentation goes in compressed, without time stamps in the gzip headers.
foreach(source intro.6 changelog)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/packaging/${source}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/${source} > ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${source} VERBATIM)
  list(APPEND package_docs ${compressed})
endforeach()
add_custom_target(intro_package_docs ALL DEPENDS ${package_docs})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/intro.6.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${package_doc})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${package_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME intro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Morvanta <releases@morvanta.example>")
# A demo, not a game: its program lives in /usr/bin; its manual page is in section 6
# (games and demos).
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual release announcement")
# The long description, without the summary line; CPack indents it and marks the empty
# line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Tolvenmere by Morvanta, an intro in the demoscene manner: a 640x480 OpenGL
window and a four-channel tracker module played through PulseAudio by a
replayer and mixer of its own, with scenes that the song drives: a fading
background, swaying tile strips, a turning textured box, pages of rising
text and a sliding banner.

Escape ends it; F11 switches between the window and full screen.")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
if(INTRO_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${INTRO_PACKAGE_DEPENDS})
else()
  # The static GLFW opens libGL.so.1 (GLX) at run time, which no link names, so
  # dpkg-shlibdeps cannot see it; the rest it adds to this.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# Only the program's own files: the install rules of the tools' folders add nothing else.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};intro;ALL;/")
include(CPack)
