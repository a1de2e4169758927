// swap_counter: loaded with LD_PRELOAD into a program that draws with OpenGL, it passes
// every buffer swap on to the real function and records, in the file named by
// SWAP_COUNTER_FILE, a SwapRecord: the number of swaps so far and the CLOCK_MONOTONIC time
// (nanoseconds) at which the first and the latest swap returned. The file is mapped
// shared, so a watcher reads the figures while the program runs. A GLFW program's swaps are
// caught at glfwSwapBuffers (GLFW reaches glXSwapBuffers through its own lookup, which a
// preload does not see); other programs' at glXSwapBuffers.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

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

extern "C" {
void glfwSwapBuffers(void* window) {
  static void (*real)(void*) = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
  real(window);
  count_swap();
}

void glXSwapBuffers(void* display, unsigned long drawable) {
  static void (*real)(void*, unsigned long) =
      reinterpret_cast<void (*)(void*, unsigned long)>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
  real(display, drawable);
  count_swap();
}
}
