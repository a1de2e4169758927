// swap_counter: loaded with LD_PRELOAD into a program that draws with OpenGL, it passes
// every buffer swap on to the real function and records, in the file named by
// SWAP_COUNTER_FILE, a SwapRecord: the number of swaps so far and the CLOCK_MONOTONIC time
// (nanoseconds) at which the first and the latest swap returned. The file is mapped
// shared, so a watcher reads the figures while the program runs. Every swap is caught at
// glXSwapBuffers: a program that calls it by name reaches this library's definition first;
// GLFW looks it up with dlsym in its own handle of the GLX library, which a preload does
// not see, so this library's dlsym hands out its glXSwapBuffers for that name. No GLFW
// function is replaced, so the same counter serves a program linked with a static GLFW.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

struct SwapRecord {
  uint64_t swaps;
  uint64_t first_ns;
  uint64_t last_ns;
};

static SwapRecord* record = nullptr;
static bool record_tried = false;

static uint64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// Maps the record file on the first swap; without SWAP_COUNTER_FILE nothing is recorded.
static void count_swap() {
  if (!record_tried) {
    record_tried = true;
    const char* path = std::getenv("SWAP_COUNTER_FILE");
    int fd = path ? open(path, O_RDWR | O_CREAT, 0644) : -1;
    if (fd >= 0 && ftruncate(fd, sizeof(SwapRecord)) == 0) {
      void* at = mmap(nullptr, sizeof(SwapRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (at != MAP_FAILED) record = static_cast<SwapRecord*>(at);
    }
    if (fd >= 0) close(fd);
  }
  if (!record) return;
  uint64_t t = now_ns();
  if (record->swaps == 0) record->first_ns = t;
  record->last_ns = t;
  __atomic_store_n(&record->swaps, record->swaps + 1, __ATOMIC_RELEASE);
}

using SwapFunction = void (*)(void*, unsigned long);
using LookupFunction = void* (*)(void*, const char*);

// The C library's dlsym, found by its symbol version (x86-64 before and since glibc 2.34,
// AArch64), since dlsym itself is the one replaced here.
static LookupFunction real_dlsym() {
  static LookupFunction real = [] {
    for (const char* version : {"GLIBC_2.34", "GLIBC_2.2.5", "GLIBC_2.17"})
      if (void* found = dlvsym(RTLD_NEXT, "dlsym", version))
        return reinterpret_cast<LookupFunction>(found);
    return static_cast<LookupFunction>(nullptr);
  }();
  return real;
}

static SwapFunction real_swap = nullptr;  // the GLX library's glXSwapBuffers

extern "C" {
void glXSwapBuffers(void* display, unsigned long drawable) {
  if (!real_swap && real_dlsym())
    real_swap = reinterpret_cast<SwapFunction>(real_dlsym()(RTLD_NEXT, "glXSwapBuffers"));
  if (real_swap) real_swap(display, drawable);
  count_swap();
}

void* dlsym(void* handle, const char* name) {
  LookupFunction lookup = real_dlsym();
  if (!lookup) return nullptr;
  void* found = lookup(handle, name);
  const void* ours = reinterpret_cast<void*>(&glXSwapBuffers);
  if (found && found != ours && std::strcmp(name, "glXSwapBuffers") == 0) {
    real_swap = reinterpret_cast<SwapFunction>(found);
    return const_cast<void*>(ours);
  }
  return found;
}
}
