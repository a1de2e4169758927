// Declarations of what cmake/glibc_compat.c adds to glibc 2.31 for the portable release
// build, where cmake/portable.cmake puts this header in front of every C++ source: the
// sysroot's headers are glibc 2.31's, which do not declare them.
#pragma once
extern "C" {
// close_range (glibc 2.34): the capture tool closes the descriptors its ffmpeg child must
// not inherit with it.
int close_range(unsigned int first, unsigned int last, int flags) noexcept;
}
