# Cross build for AArch64 Linux with Debian's cross compiler against a private sysroot:
# a folder holding Debian's arm64 packages of the libraries, unpacked, which
# scripts/aarch64-sysroot.sh makes (no arm64 architecture in this machine's dpkg).
#   -DINTRO_SYSROOT=<folder>   the sysroot (required)
# Headers, libraries, pkg-config files and CMake package files all come from the sysroot;
# programs built with it run here under qemu-user with the sysroot as their root for the
# dynamic loader and the shared libraries. The portable build for AArch64
# (cmake/portable.cmake) takes the target, the compilers and the emulator from here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

if(NOT INTRO_SYSROOT OR NOT EXISTS "${INTRO_SYSROOT}/usr/include")
  message(FATAL_ERROR "INTRO_SYSROOT must name an arm64 sysroot (scripts/aarch64-sysroot.sh "
                      "makes one); it is '${INTRO_SYSROOT}'")
endif()
# try_compile projects read this file again: hand them the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES INTRO_SYSROOT)
set(CMAKE_SYSROOT "${INTRO_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${INTRO_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${INTRO_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${INTRO_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${INTRO_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L "${INTRO_SYSROOT}")
