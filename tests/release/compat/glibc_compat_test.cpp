// What cmake/glibc_compat.c gives the portable build, used as libstdc++, libgcc and the
// capture tool use it: an exception thrown and caught through several frames (libgcc's
// unwinder finds each frame's unwind table with _dl_find_object), std::random_device on
// arc4random, and close_range closing a range of descriptors and no other. Prints one
// line per check and ends with status 1 if one fails.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

static int failures = 0;

static void check(bool condition, const char* what) {
  std::printf("%s %s\n", condition ? "ok     " : "FAILED ", what);
  if (!condition) ++failures;
}

[[gnu::noinline]] static int thrower(int depth) {
  if (depth == 0) throw std::runtime_error("deep");
  return thrower(depth - 1) + 1;
}

static bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

int main() {
  std::string caught;
  try {
    thrower(5);
  } catch (const std::runtime_error& error) {
    caught = error.what();
  }
  check(caught == "deep", "an exception thrown five frames down is caught");

  std::random_device device("arc4random");
  std::set<unsigned> values;
  for (int i = 0; i < 8; ++i) values.insert(device());
  check(values.size() > 1, "std::random_device(\"arc4random\") gives varying numbers");

  int fds[4];
  for (int& fd : fds) fd = open("/dev/null", O_RDONLY);
  check(fds[0] >= 0 && fds[3] == fds[0] + 3, "four descriptors in a row opened");
  check(close_range(static_cast<unsigned>(fds[1]), static_cast<unsigned>(fds[2]), 0) == 0,
        "close_range returns 0");
  check(is_open(fds[0]) && !is_open(fds[1]) && !is_open(fds[2]) && is_open(fds[3]),
        "close_range closed the range and no other descriptor");
  check(close_range(5, 4, 0) == -1, "close_range refuses a range that ends before it starts");
  return failures ? 1 : 0;
}
