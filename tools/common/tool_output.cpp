#include "tool_output.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- constants ---------------------------------------------------------------------------

static constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// ---- program-wide state ------------------------------------------------------------------

volatile sig_atomic_t stop_signal = 0;

static std::string output_name;   // as the user gave it, for the messages
static std::string final_path;    // where the output ends: its name, or a link's target
static std::string partial_path;  // empty while none is planned and when in place
static bool in_place = false;
static bool partial_made = false;  // the partial file exists and is ours to remove
static bool keep_mode = false;     // an existing output's permissions go to its successor
static mode_t old_mode = 0;
// Open between create_output and commit_output or discard_output; -1 means none, which keeps a
// descriptor from being closed twice.
static int output_fd = -1;
static std::string failure;

// ---- functions ---------------------------------------------------------------------------

static void on_stop_signal(int signal_number) {
  // The first signal wins, so the message and the exit status do not change when another follows.
  if (!stop_signal) stop_signal = signal_number;
}

void catch_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Each stop signal blocks the others while the handler runs, so none can come between its test
  // and its store.
  for (int signal_number : STOP_SIGNALS) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : STOP_SIGNALS) {
    struct sigaction old = {};
    if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

void default_stop_signals() {
  for (int signal_number : STOP_SIGNALS) {
    struct sigaction old = {};
    // A signal that was left ignored does not have this handler and stays ignored in the child.
    if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == on_stop_signal)
      signal(signal_number, SIG_DFL);
  }
}

const char* stop_signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

static bool refuse(const std::string& reason) {
  failure = "cannot write " + output_name + ": " + reason;
  return false;
}

// Notes the reason of a failed step (errno) and removes what was written.
static bool failed(int error) {
  // error is a copy of errno, so the close and unlink in here cannot spoil the reason.
  discard_output();
  return refuse(std::strerror(error));
}

// pathconf's limit for folder; 0 for none; -1 (errno set) when the folder cannot be
// looked at.
static long folder_limit(const std::string& folder, int name) {
  // pathconf returns -1 both for an error and for "no limit"; only an errno cleared beforehand
  // tells them apart.
  errno = 0;
  const long limit = pathconf(folder.c_str(), name);
  if (limit < 0) return errno ? -1 : 0;
  return limit;
}

// The folder part of path with its slash ("" for a bare name).
static std::string folder_prefix_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The folder that path names, for pathconf and stat: "." for a bare name, "/" for one at
// the root.
static std::string folder_of(const std::string& path) {
  const std::string prefix = folder_prefix_of(path);
  if (prefix.empty()) return ".";
  return prefix.size() == 1 ? prefix : prefix.substr(0, prefix.size() - 1);
}

// The file that writing to a dangling link creates, as open(2) with O_CREAT does: the
// last link's target, a relative target read from its own link's folder. False (errno
// set) when a link cannot be read or the links go on past what the kernel follows.
static bool dangling_target(const std::string& link, std::string& target) {
  static constexpr int MAX_LINKS = 40;  // Linux's limit on links followed in one lookup
  target = link;
  for (int followed = 0; followed < MAX_LINKS; ++followed) {
    struct stat info;
    if (lstat(target.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISLNK(info.st_mode)) {
      errno = EEXIST;  // the target appeared after the first look
      return false;
    }
    char next[PATH_MAX];
    const ssize_t length = readlink(target.c_str(), next, sizeof next - 1);
    if (length < 0) return false;
    next[length] = 0;
    target = next[0] == '/' ? std::string(next) : folder_prefix_of(target) + next;
  }
  errno = ELOOP;
  return false;
}

bool plan_output(const char* output) {
  discard_output();
  output_name = output;
  final_path = output;
  partial_path.clear();
  in_place = keep_mode = false;

  struct stat info;
  struct stat link;
  if (stat(output, &info) != 0) {
    // A link whose target does not exist yet: the target is made, the link kept, as a
    // shell's redirection does; a target in a folder that does not exist is refused.
    if (errno == ELOOP) return refuse(std::strerror(ELOOP));
    if (errno == ENOENT && lstat(output, &link) == 0 && S_ISLNK(link.st_mode)) {
      if (!dangling_target(output, final_path)) return refuse(std::strerror(errno));
      struct stat folder;
      if (stat(folder_of(final_path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return refuse(std::string(std::strerror(ENOENT)) + " (it links to " + final_path +
                      ", in a folder that does not exist)");
    }
  } else {
    if (S_ISDIR(info.st_mode)) return refuse("it is a directory");
    if (!S_ISREG(info.st_mode)) {
      in_place = true;
      return true;
    }
    keep_mode = true;
    old_mode = info.st_mode & 07777;
    // A link keeps pointing where it did: its target is replaced, not the link.
    if (lstat(output, &link) == 0 && S_ISLNK(link.st_mode)) {
      if (char* target = realpath(output, nullptr)) {
        final_path = target;
        std::free(target);
      }
    }
  }

  const std::string folder_prefix = folder_prefix_of(final_path);
  const std::string folder = folder_of(final_path);
  const std::string name = final_path.substr(folder_prefix.size());
  if (name.empty()) return refuse(std::strerror(EISDIR));

  const long name_max = folder_limit(folder, _PC_NAME_MAX);
  if (name_max < 0) return refuse(std::strerror(errno));
  const long path_max = folder_limit(folder, _PC_PATH_MAX);
  if (path_max < 0) return refuse(std::strerror(errno));
  if (name_max > 0 && name.size() > static_cast<size_t>(name_max))
    return refuse(std::string(std::strerror(ENAMETOOLONG)) + " (" +
                  std::to_string(name.size()) + " bytes; a name in " + folder +
                  " holds at most " + std::to_string(name_max) + ")");

  const size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string extension = has_extension ? name.substr(dot) : "";
  std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string marker = ".partial-" + std::to_string(getpid());
  const size_t fixed = 1 + marker.size() + extension.size();
  if (name_max > 0) {
    const size_t room = static_cast<size_t>(name_max) > fixed ? name_max - fixed : 0;
    if (stem.size() > room) {
      size_t cut = room;
      while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
      stem.resize(cut);
    }
  }
  const std::string partial_name = "." + stem + marker + extension;
  if (name_max > 0 && partial_name.size() > static_cast<size_t>(name_max))
    return refuse(std::string(std::strerror(ENAMETOOLONG)) + " (its partial file's name, " +
                  std::to_string(partial_name.size()) + " bytes; a name in " + folder +
                  " holds at most " + std::to_string(name_max) + ")");
  partial_path = folder_prefix + partial_name;
  const size_t longest = partial_path.size() > final_path.size() ? partial_path.size()
                                                                  : final_path.size();
  if (path_max > 0 && longest + 1 > static_cast<size_t>(path_max))
    return refuse(std::string(std::strerror(ENAMETOOLONG)) + " (with its partial file's, " +
                  std::to_string(longest) + " bytes; a path in " + folder + " holds at most " +
                  std::to_string(path_max - 1) + ")");
  return true;
}

bool create_output() {
  if (in_place) {
    output_fd = open(final_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return output_fd >= 0 || failed(errno);
  }
  output_fd = open(partial_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (output_fd < 0) return failed(errno);
  // Set only once open has succeeded: O_EXCL fails on a file already there, and discard_output
  // must not remove that one.
  partial_made = true;
  // The umask trims the mode given to open, so the old permissions need a call of their own.
  if (keep_mode && fchmod(output_fd, old_mode) != 0) return failed(errno);
  return true;
}

const char* output_write_path() {
  return in_place ? final_path.c_str() : partial_path.c_str();
}

bool write_output(const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t wrote = write(output_fd, at, size);
    if (wrote < 0) {
      // The flag is looked at only when write fails; a stop signal then leaves EINTR's text as the
      // reason, so callers test stop_signal first.
      if (errno == EINTR && !stop_signal) continue;
      return failed(errno);
    }
    at += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

bool commit_output() {
  if (output_fd >= 0) {
    // A file system may report the lack of room only when the data goes to the disk.
    if (!in_place && fsync(output_fd) != 0 && errno != EINVAL) return failed(errno);
    // Forgotten before the close, so that failed() does not close the same number again.
    const int fd = output_fd;
    output_fd = -1;
    if (close(fd) != 0) return failed(errno);
  }
  if (in_place) return true;
  if (std::rename(partial_path.c_str(), final_path.c_str()) != 0) return failed(errno);
  // From here the file is the output itself, and discard_output must leave it alone.
  partial_made = false;
  return true;
}

void discard_output() {
  if (output_fd >= 0) {
    close(output_fd);
    output_fd = -1;
  }
  if (partial_made) {
    unlink(partial_path.c_str());
    partial_made = false;
  }
}

const char* output_failure() { return failure.c_str(); }

void end_for_stop_signal(const char* tool) {
  const int signal_number = stop_signal;
  discard_output();
  std::fprintf(stderr, "%s: interrupted by %s; no output written\n", tool,
               stop_signal_name(signal_number));
  // SIGINT, number 2, gives status 130.
  std::exit(128 + signal_number);
}
