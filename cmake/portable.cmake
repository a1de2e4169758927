# The portable release build: this machine's compilers (Debian's g++, and its cross g++ for
# AArch64) against a Debian 11 (bullseye) sysroot made by scripts/portable-sysroot.sh,
# so that the program needs glibc 2.31 at most, with GLFW, GLU, stb_image, libstdc++ and
# libgcc linked in statically. scripts/portable-build.sh drives it, through the presets
# portable-x86_64 and portable-aarch64, which set:
#   -DINTRO_PORTABLE_ARCH=x86_64|aarch64
#   -DINTRO_SYSROOT=<folder>    the bullseye sysroot of that architecture
#   -DINTRO_PORTABLE_DEPS=<folder>  GLFW (static, from Debian's source package), stb_image
#                               (static) and the glibc compatibility objects, built there by
#                               scripts/portable-build.sh
# Only glibc, the GL dispatch libraries, libX11 and libpulse remain shared.
#
# The compilers' own libstdc++.a and libgcc were built against glibc 2.36; the startup
# files, C headers and glibc libraries must all be bullseye's, never the compiler's
# neighbours (/usr/lib/x86_64-linux-gnu, /usr/aarch64-linux-gnu: bookworm's glibc). -B makes
# the sysroot's crt1.o/crti.o/crtn.o win over the compiler's and puts the sysroot's library
# folders first on the linker's path; for the cross compiler, whose standard include path
# holds bookworm's glibc headers before the sysroot's, the include path is given in full.
# Linking against bullseye's libc.so.6 then refuses any glibc symbol newer than 2.31: what
# libstdc++.a asks of glibc 2.32+ is supplied by glibc_compat.c, named in its comment
# (with glibc_compat.h declaring what the tree's own C++ sources call).
if(NOT INTRO_PORTABLE_ARCH MATCHES "^(x86_64|aarch64)$")
  message(FATAL_ERROR "INTRO_PORTABLE_ARCH must be x86_64 or aarch64; it is '${INTRO_PORTABLE_ARCH}'")
endif()
foreach(folder INTRO_SYSROOT INTRO_PORTABLE_DEPS)
  if(NOT ${folder} OR NOT IS_DIRECTORY "${${folder}}")
    message(FATAL_ERROR "${folder} must name a folder (scripts/portable-build.sh makes it); "
                        "it is '${${folder}}'")
  endif()
endforeach()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES INTRO_PORTABLE_ARCH INTRO_SYSROOT
     INTRO_PORTABLE_DEPS)
set(triplet ${INTRO_PORTABLE_ARCH}-linux-gnu)

# AArch64: the target, its cross compiler and its emulator as the cross build has them
# (cmake/aarch64-linux-gnu.cmake); what follows puts the bullseye sysroot and the deps
# folder in place of what that file takes from the sysroot.
if(INTRO_PORTABLE_ARCH STREQUAL "aarch64")
  include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
else()
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})
  set(CMAKE_C_COMPILER gcc)
  set(CMAKE_CXX_COMPILER g++)
endif()

# The compilers' own header folders, as they report them: GCC's (stddef.h, the
# intrinsics) and libstdc++'s, in the order g++ searches them.
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -x c++ -E -v /dev/null
                OUTPUT_QUIET ERROR_VARIABLE cxx_search COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "#include <\\.\\.\\.> search starts here:\n(.*)\nEnd of search list"
       cxx_search "${cxx_search}")
string(REPLACE "\n" ";" cxx_search "${CMAKE_MATCH_1}")
set(cxx_include "")
foreach(folder IN LISTS cxx_search)
  string(STRIP "${folder}" folder)
  if(folder MATCHES "/c\\+\\+/")
    cmake_path(NORMAL_PATH folder)
    string(APPEND cxx_include " -isystem ${folder}")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${gcc_include}" OR NOT cxx_include)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} names no header folders of its own "
                      "(include: '${gcc_include}', libstdc++: '${cxx_include}')")
endif()

set(CMAKE_SYSROOT "${INTRO_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${INTRO_SYSROOT}" "${INTRO_PORTABLE_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH "${INTRO_PORTABLE_DEPS}")

set(c_include "-nostdinc -isystem ${gcc_include} -isystem ${INTRO_SYSROOT}/usr/include/${triplet} -isystem ${INTRO_SYSROOT}/usr/include")
set(CMAKE_C_FLAGS_INIT "${c_include}")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc${cxx_include} ${c_include} -include ${CMAKE_CURRENT_LIST_DIR}/glibc_compat.h")
set(libdirs "-B${INTRO_SYSROOT}/usr/lib/${triplet}/ -L${INTRO_SYSROOT}/usr/lib/${triplet} -L${INTRO_SYSROOT}/lib/${triplet}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${libdirs} -static-libstdc++ -static-libgcc")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${libdirs}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${libdirs}")
# glibc_compat.o is linked into every program of this build (only programs link).
set(CMAKE_CXX_STANDARD_LIBRARIES "${INTRO_PORTABLE_DEPS}/lib/glibc_compat.o")

# GL: libGL.so.1 for both the GL and the GLX entry points. Every desktop with OpenGL has it
# (Debian's libgl1, glvnd's libGL elsewhere: it holds both), while libOpenGL.so.0, which the
# normal build links, is a package of its own (libopengl0) that a desktop may lack. GLFW
# opens libGL.so.1 itself as well.
set(OPENGL_opengl_LIBRARY "${INTRO_SYSROOT}/usr/lib/${triplet}/libGL.so" CACHE FILEPATH "")
set(OPENGL_glx_LIBRARY "${INTRO_SYSROOT}/usr/lib/${triplet}/libGL.so" CACHE FILEPATH "")
# GLU: bullseye's static libGLU.a in place of the shared library that FindOpenGL prefers.
set(OPENGL_glu_LIBRARY "${INTRO_SYSROOT}/usr/lib/${triplet}/libGLU.a" CACHE FILEPATH "")

# pkg-config finds only the two packages it is asked for, in the deps folder: stb (the
# static stb_image) and libpulse (the sysroot's file, its prefix the sysroot's /usr).
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR} "${INTRO_PORTABLE_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
