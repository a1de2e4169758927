/* glibc compatibility for the portable release build (cmake/portable.cmake): what the
 * compiler's own libstdc++.a and libgcc_eh.a, built against glibc 2.36, take from glibc
 * that glibc 2.31 does not have, and close_range for the capture tool (declared in
 * glibc_compat.h). Linked into every program of that build; the normal build never sees
 * it. */
#define _GNU_SOURCE 1
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

/* close_range (glibc 2.34): the kernel's call where it has one (Linux 5.9 and later);
 * before that every descriptor of the range below the process's limit is closed one by
 * one. Flags other than 0 need the kernel's call. */
int close_range(unsigned int first, unsigned int last, int flags)
{
  if (first > last) {
    errno = EINVAL;
    return -1;
  }
  long done = syscall(__NR_close_range, first, last, flags);
  if (done == 0 || errno != ENOSYS || flags != 0)
    return (int)done;
  struct rlimit limit;
  unsigned long end = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? (unsigned long)limit.rlim_cur : 65536UL;
  if (end > (unsigned long)last + 1) end = (unsigned long)last + 1;
  for (unsigned long fd = first; fd < end; ++fd)
    close((int)fd);
  return 0;
}

/* arc4random (glibc 2.36): std::random_device's entropy source. The intro never makes a
 * random_device, but libstdc++'s string instantiations bring its object file in. Here the
 * kernel's random bytes, as glibc's own arc4random takes them; without them it aborts, as
 * glibc's does. */
uint32_t arc4random(void)
{
  uint32_t value;
  unsigned char *bytes = (unsigned char *)&value;
  size_t have = 0;
  while (have < sizeof value) {
    ssize_t got = getrandom(bytes + have, sizeof value - have, 0);
    if (got > 0)
      have += (size_t)got;
    else if (got < 0 && errno != EINTR)
      abort();
  }
  return value;
}

/* __libc_single_threaded (glibc 2.32): libstdc++'s reference counts skip their atomic
 * operations while it is non-zero. Zero (the process might have threads) keeps them
 * atomic all the time, which is always correct. */
char __libc_single_threaded = 0;

/* _dl_find_object (glibc 2.35): the unwinder of libgcc_eh.a asks it for the .eh_frame_hdr
 * of the object holding a code address, and has no other way. Answered here from
 * dl_iterate_phdr, which is how the unwinder did it before 2.35. The struct is glibc's
 * layout on x86-64 and AArch64 (no dlfo_eh_dbase, no dlfo_eh_count there). */
#include <link.h>

struct dl_find_object {
  unsigned long long int dlfo_flags;
  void *dlfo_map_start;
  void *dlfo_map_end;
  struct link_map *dlfo_link_map;
  void *dlfo_eh_frame;
  unsigned long long int dlfo_reserved[7];
};

struct find_request {
  uintptr_t pc;
  struct dl_find_object *result;
};

static int find_object(struct dl_phdr_info *info, size_t size, void *data)
{
  struct find_request *request = data;
  (void)size;
  uintptr_t low = UINTPTR_MAX, high = 0;
  void *eh_frame = NULL;
  int inside = 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) *segment = &info->dlpi_phdr[i];
    uintptr_t start = info->dlpi_addr + segment->p_vaddr;
    if (segment->p_type == PT_LOAD) {
      uintptr_t end = start + segment->p_memsz;
      if (start < low) low = start;
      if (end > high) high = end;
      if (request->pc >= start && request->pc < end) inside = 1;
    } else if (segment->p_type == PT_GNU_EH_FRAME) {
      eh_frame = (void *)start;
    }
  }
  if (!inside) return 0;
  request->result->dlfo_flags = 0;
  request->result->dlfo_map_start = (void *)low;
  request->result->dlfo_map_end = (void *)high;
  request->result->dlfo_link_map = NULL;
  request->result->dlfo_eh_frame = eh_frame;
  return 1;
}

int _dl_find_object(void *pc, struct dl_find_object *result)
{
  struct find_request request = {(uintptr_t)pc, result};
  return dl_iterate_phdr(find_object, &request) ? 0 : -1;
}
