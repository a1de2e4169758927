// capture: renders the show to a video file with its sound, deterministically.
//
//   capture [--seconds S] [--output PATH] [--scale 1|2|3] [--frame WxH] [--fps N]
//           [--preset P] [--quiet]
//
// Every video frame is composed by the program's own compose_frame (the drawing half of
// draw_frame, given the frame's time and song position) on a hidden 640 x 480 window,
// read back, scaled by repeating pixels (with --frame: by the largest whole number that
// fits, centred on black) and handed to ffmpeg (a child process, never a
// shell) as rawvideo rgb24 on its descriptor 3; the music comes from the offline player in
// lock-step and goes to ffmpeg as s16le 48 kHz stereo on its descriptor 4. A name ending
// in .mp4 gives H.264 + AAC, one ending in .mkv the lossless FFV1 + FLAC. ffmpeg writes to
// a hidden name next to the output, which is renamed at the end and removed on failure or
// interruption. Without a usable DISPLAY a private Xvfb is started for the run.
//
// Timing. Video frame k shows the scene time k / fps and covers the audio frames
// [k * 48000 / fps, (k + 1) * 48000 / fps). The timeline starts a scene one frame after
// the snapshot that shows its order position, so the snapshot of frame k is given the
// position heard at the first audio frame of frame k + 1: the scene for an order position
// then starts on the first video frame at or after the moment that position is heard.
// The live program differs: its snapshot reads the player, which runs as far ahead of the
// listener as the stream's buffer reaches (up to 40 ms) and names the next row one tick
// before that row is heard, so its pictures lead the sound by up to that much. A capture
// has no buffer to hide the lead, and a viewer of a video sees any lead as a fault, so
// here the picture follows what is heard.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include "frame/graphics_startup.hpp"
#include "frame/window.hpp"
#include "gfx/draw.hpp"
#include "music/audio_output.hpp"
#include "music/module.hpp"
#include "scenes/timeline.hpp"
#include "sync.hpp"
#include "tool_messages.hpp"
#include "tool_numbers.hpp"
#include "tool_output.hpp"

// ---- constants ---------------------------------------------------------------------------

constexpr uint32_t DEFAULT_FPS = 60;
constexpr uint32_t MAX_FPS = 240;
constexpr double MAX_SECONDS = 3600.0;
// The default length is one pass of the song; a song that never comes back to its first
// position is cut here.
constexpr uint64_t MAX_PASS_FRAMES = static_cast<uint64_t>(MAX_SECONDS) * AUDIO_RATE;
constexpr const char* X264_PRESETS[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                        "medium", "slow", "slower", "veryslow", "placebo"};
constexpr int MAX_FRAME_SIDE = 7680;  // --frame's largest width or height (8K)
constexpr int VIDEO_FD = 3;  // ffmpeg's descriptors for the two pipes (pipe:3, pipe:4)
constexpr int AUDIO_FD = 4;
constexpr double PROGRESS_INTERVAL = 0.25;  // seconds between progress bar updates
constexpr int PROGRESS_WIDTH = 30;          // characters of the bar
// How far the sound may run ahead of the pictures, in seconds: more than ffmpeg reads of
// one input before it opens the next.
constexpr uint32_t LOOKAHEAD_SECONDS = 10;

// ---- types -------------------------------------------------------------------------------

struct Options {
  double seconds = 0.0;  // 0: one pass of the song
  const char* seconds_text = "";  // --seconds as it was typed, for the messages
  std::string output = "tolvenmere.mp4";
  int scale = 0;         // 0: not given (1, or the largest that fits the frame)
  int frame_width = 0;   // the video's size; 0: the picture's own (640 x 480 x scale)
  int frame_height = 0;
  uint32_t fps = DEFAULT_FPS;
  const char* preset = "medium";  // x264's speed preset for .mp4
  bool quiet = false;
};

// How the output's extension is written.
struct Container {
  const char* extension;
  const char* const* arguments;  // ffmpeg's output options, null-terminated
};

// The sound made ahead of the pictures: the little-endian bytes not yet written to ffmpeg,
// and for each video frame made the position heard as it ends.
struct SoundAhead {
  uint32_t fps = DEFAULT_FPS;
  uint64_t frame_count = 0;   // video frames in the capture
  uint64_t made = 0;          // video frames whose sound has been made
  SongPosition heard = {0, 0, 0};   // the position heard at the last audio frame made
  std::vector<SongPosition> heard_next;  // by video frame, modulo its size
  std::vector<int16_t> samples;  // one video frame's audio frames
  std::vector<uint8_t> bytes;    // bytes [start, end) are still to be written
  size_t start = 0;
  size_t end = 0;
};

// ---- program-wide state ------------------------------------------------------------------

// The .mp4's colours as players and video sites read HD and 4K: converted from RGB with the
// BT.709 matrix into limited range, and tagged so (matrix, primaries, transfer, range).
static const char* const MP4_ARGUMENTS[] = {
    "-c:v", "libx264", "-preset", "medium", "-crf", "16",
    "-vf", "scale=out_color_matrix=bt709:out_range=tv", "-pix_fmt", "yuv420p",
    "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
    "-color_range", "tv", "-c:a", "aac", "-b:a", "256k", "-movflags", "+faststart", "-f", "mp4", nullptr};
static const char* const MKV_ARGUMENTS[] = {
    "-c:v", "ffv1", "-level", "3", "-c:a", "flac", "-f", "matroska", nullptr};
static const Container CONTAINERS[] = {{".mp4", MP4_ARGUMENTS}, {".mkv", MKV_ARGUMENTS}};

static pid_t xvfb_pid = -1;
static pid_t ffmpeg_pid = -1;
static FILE* ffmpeg_log = nullptr;  // ffmpeg's standard error, for the failure message
static bool progress_shown = false;  // the progress bar's line is open on standard error

// ---- functions ---------------------------------------------------------------------------

static void usage(FILE* out) {
  std::fprintf(out,
               "usage: capture [--seconds S] [--output PATH] [--scale 1|2|3] [--frame WxH]\n"
               "               [--fps N] [--preset P] [--quiet]\n"
               "  renders the show to PATH (default tolvenmere.mp4): .mp4 is H.264 + AAC,\n"
               "  .mkv is lossless FFV1 + FLAC. S defaults to one pass of the song; the\n"
               "  picture is 640 x 480 times the scale, at N frames per second (default 60).\n"
               "  --frame WxH makes the video W x H (even numbers): the picture scaled by\n"
               "  the largest whole number that fits (or by --scale), centred on black.\n"
               "  --preset is x264's speed preset for .mp4 (ultrafast ... veryslow; medium).\n");
}

// Ends the children and removes the partial output: the common end of every failure.
static void clean_up() {
  if (ffmpeg_pid > 0) {
    kill(ffmpeg_pid, SIGKILL);
    waitpid(ffmpeg_pid, nullptr, 0);
    ffmpeg_pid = -1;
  }
  discard_output();
  if (xvfb_pid > 0) {
    kill(xvfb_pid, SIGTERM);
    waitpid(xvfb_pid, nullptr, 0);
    xvfb_pid = -1;
  }
}

[[noreturn]] static void fail(const std::string& message) {
  std::fprintf(stderr, "%scapture: %s\n", progress_shown ? "\n" : "", message.c_str());
  clean_up();
  std::exit(1);
}

static int on_display_lost(Display*) { fail("the display went away"); }

[[noreturn]] static void interrupted() {
  const int signal_number = stop_signal;
  std::fprintf(stderr, "%scapture: interrupted by %s; no output written\n",
               progress_shown ? "\n" : "", stop_signal_name(signal_number));
  clean_up();
  std::exit(128 + signal_number);
}

// A decimal number from low to high; false (with a message naming the option and its
// rule) for anything else.
static bool parse_number(const char* option, const char* text, double low, double high,
                         const char* rule, double& value) {
  if (!parse_decimal(text, value)) {
    std::fprintf(stderr, "capture: %s must be a decimal number, not %s\n", option,
                 shown(text).c_str());
    return false;
  }
  if (value < low || value > high) {
    std::fprintf(stderr, "capture: %s must be %s, not %s\n", option, rule, shown(text).c_str());
    return false;
  }
  return true;
}

// With --frame: the scale (the largest whole one that fits, unless given) and whether the
// picture fits the frame at it; without: the frame is the scaled picture itself.
static bool fit_frame(Options& options) {
  if (!options.frame_width) {
    if (!options.scale) options.scale = 1;
    options.frame_width = FRAME_WIDTH * options.scale;
    options.frame_height = FRAME_HEIGHT * options.scale;
    return true;
  }
  const int largest = std::min(options.frame_width / FRAME_WIDTH,
                               options.frame_height / FRAME_HEIGHT);
  if (!options.scale) options.scale = largest;
  if (options.scale < 1 || options.scale > largest) {
    std::fprintf(stderr, "capture: a %d x %d picture does not fit in a %dx%d frame\n",
                 FRAME_WIDTH * std::max(options.scale, 1), FRAME_HEIGHT * std::max(options.scale, 1),
                 options.frame_width, options.frame_height);
    return false;
  }
  return true;
}

// Reads the options; false (with a message) for anything it does not understand.
static bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const char* name = argv[i];
    const bool has_value = i + 1 < argc;
    double number = 0.0;
    if (!std::strcmp(name, "--quiet")) {
      options.quiet = true;
    } else if (!std::strcmp(name, "--help") || !std::strcmp(name, "-h")) {
      usage(stdout);
      std::exit(0);
    } else if (!has_value && (!std::strcmp(name, "--seconds") || !std::strcmp(name, "--output") ||
                              !std::strcmp(name, "--scale") || !std::strcmp(name, "--fps") ||
                              !std::strcmp(name, "--frame") || !std::strcmp(name, "--preset"))) {
      std::fprintf(stderr, "capture: %s needs a value\n", name);
      usage(stderr);
      return false;
    } else if (!std::strcmp(name, "--seconds") && has_value) {
      const char* value = argv[++i];
      if (!parse_number(name, value, 0.0, MAX_SECONDS, "a number above 0 and at most 3600",
                        number))
        return false;
      if (!(number > 0.0)) {
        std::fprintf(stderr, "capture: --seconds must be a number above 0 and at most 3600, "
                             "not %s\n", shown(value).c_str());
        return false;
      }
      options.seconds = number;
      options.seconds_text = value;
    } else if (!std::strcmp(name, "--output") && has_value) {
      options.output = argv[++i];
    } else if (!std::strcmp(name, "--scale") && has_value) {
      const char* value = argv[++i];
      if (std::strlen(value) != 1 || value[0] < '1' || value[0] > '3') {
        std::fprintf(stderr, "capture: --scale must be 1, 2 or 3, not %s\n",
                     shown(value).c_str());
        return false;
      }
      options.scale = value[0] - '0';
    } else if (!std::strcmp(name, "--frame") && has_value) {
      const char* value = argv[++i];
      int width = 0, height = 0, used = 0;
      if (std::sscanf(value, "%5dx%5d%n", &width, &height, &used) != 2 ||
          value[used] != 0 || width < 1 || height < 1 || width > MAX_FRAME_SIDE ||
          height > MAX_FRAME_SIDE || width % 2 || height % 2) {
        std::fprintf(stderr, "capture: --frame must be WxH, two even numbers up to %d "
                     "(e.g. 1920x1080), not %s\n", MAX_FRAME_SIDE, shown(value).c_str());
        return false;
      }
      options.frame_width = width;
      options.frame_height = height;
    } else if (!std::strcmp(name, "--preset") && has_value) {
      const char* value = argv[++i];
      bool known = false;
      for (const char* preset : X264_PRESETS) known = known || !std::strcmp(value, preset);
      if (!known) {
        std::fprintf(stderr, "capture: --preset must be one of x264's presets, ultrafast "
                     "to placebo, not %s\n", shown(value).c_str());
        return false;
      }
      options.preset = value;
    } else if (!std::strcmp(name, "--fps") && has_value) {
      const char* value = argv[++i];
      if (!parse_number(name, value, 1, MAX_FPS, "a whole number from 1 to 240", number))
        return false;
      if (number != std::floor(number)) {
        std::fprintf(stderr, "capture: --fps must be a whole number from 1 to 240, not %s\n",
                     shown(value).c_str());
        return false;
      }
      options.fps = static_cast<uint32_t>(number);
    } else {
      std::fprintf(stderr, "capture: unknown option %s\n", shown(name).c_str());
      usage(stderr);
      return false;
    }
  }
  return fit_frame(options);
}

static const Container* container_for(const std::string& path) {
  for (const Container& container : CONTAINERS) {
    const size_t length = std::strlen(container.extension);
    if (path.size() > length &&
        path.compare(path.size() - length, length, container.extension) == 0)
      return &container;
  }
  return nullptr;
}

// True when an executable of this name is in one of PATH's folders.
static bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path || !*path) return false;
  std::string folders = path;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + program;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// Starts a program from PATH as a child in a process group of its own (so that a Ctrl-C
// at the terminal reaches this tool, which then ends the child itself), ended by the
// kernel should this tool die first. moves lists (from, to) descriptor pairs the child
// gets; standard input is /dev/null, standard output goes to /dev/null and standard error
// to error_fd (/dev/null when -1). The child's exec failure comes back through a pipe, so
// that -1 means it never ran.
static pid_t spawn(const char* const* arguments, const int (*moves)[2], int move_count,
                   int error_fd) {
  int status_pipe[2];
  if (pipe2(status_pipe, O_CLOEXEC) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    close(status_pipe[0]);
    close(status_pipe[1]);
    return -1;
  }
  if (child == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    default_stop_signals();
    signal(SIGPIPE, SIG_DFL);
    const int null_fd = open("/dev/null", O_RDWR);
    // The exec failure's way back is lifted first, above the targets, and left open below:
    // close-on-exec closes it once the program runs.
    const int status_fd = fcntl(status_pipe[1], F_DUPFD_CLOEXEC, 20);
    // Lift every source above the targets first, so that no dup2 overwrites a source.
    int lifted[8];
    for (int i = 0; i < move_count; ++i) lifted[i] = fcntl(moves[i][0], F_DUPFD_CLOEXEC, 20);
    const int lifted_error = error_fd >= 0 ? fcntl(error_fd, F_DUPFD_CLOEXEC, 20) : null_fd;
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(lifted_error, 2);
    for (int i = 0; i < move_count; ++i) dup2(lifted[i], moves[i][1]);
    // Nothing else of this process reaches the child: the targets are given in rising
    // order, and everything around them is closed.
    unsigned int next = 3;
    for (int i = 0; i < move_count; ++i) {
      const unsigned int target = static_cast<unsigned int>(moves[i][1]);
      if (target > next) close_range(next, target - 1, 0);
      next = target + 1;
    }
    if (static_cast<unsigned int>(status_fd) > next)
      close_range(next, static_cast<unsigned int>(status_fd) - 1, 0);
    close_range(static_cast<unsigned int>(status_fd) + 1, ~0U, 0);
    execvp(arguments[0], const_cast<char* const*>(arguments));
    const int error = errno;
    if (write(status_fd, &error, sizeof error) < 0) _exit(127);
    _exit(127);
  }
  close(status_pipe[1]);
  int error = 0;
  ssize_t got;
  do got = read(status_pipe[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  close(status_pipe[0]);
  if (got > 0) {
    waitpid(child, nullptr, 0);
    errno = error;
    return -1;
  }
  return child;
}

// Starts a private Xvfb and points DISPLAY at it; false when none could be started.
static bool start_private_display() {
  if (!on_path("Xvfb")) return false;
  int number_pipe[2];
  if (pipe2(number_pipe, O_CLOEXEC) != 0) return false;
  char fd_text[16];
  std::snprintf(fd_text, sizeof fd_text, "%d", 5);
  const char* const arguments[] = {"Xvfb", "-displayfd", fd_text, "-screen", "0",
                                   "1024x768x24", "-nolisten", "tcp", "+extension", "GLX",
                                   nullptr};
  const int moves[1][2] = {{number_pipe[1], 5}};
  xvfb_pid = spawn(arguments, moves, 1, -1);
  close(number_pipe[1]);
  if (xvfb_pid < 0) {
    close(number_pipe[0]);
    return false;
  }
  // Xvfb writes its display number and a newline once it takes connections.
  char number[32] = {};
  size_t length = 0;
  while (length + 1 < sizeof number) {
    const ssize_t got = read(number_pipe[0], number + length, 1);
    if (got < 0 && errno == EINTR) {
      if (stop_signal) break;
      continue;
    }
    if (got <= 0 || number[length] == '\n') break;
    ++length;
  }
  close(number_pipe[0]);
  number[length] = 0;
  if (stop_signal) interrupted();
  if (length == 0) return false;
  const std::string display = std::string(":") + number;
  setenv("DISPLAY", display.c_str(), 1);
  return true;
}

// GLFW on the current DISPLAY, or on a private Xvfb when there is none or it cannot be
// opened.
static void open_display() {
  const char* display = std::getenv("DISPLAY");
  bool initialised = display && *display && glfwInit();
  if (!initialised) {
    if (!start_private_display())
      fail("no display: DISPLAY is unset or cannot be opened, and no Xvfb could be "
                 "started");
    if (!glfwInit()) fail("no display: the private Xvfb cannot be opened");
  }
}

// The window step of start-up: the program's own window, hidden.
static GLFWwindow* create_hidden_window() {
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = create_window();
  // The program's own handler ends it silently when the display goes; the tool says why,
  // ends ffmpeg and removes the partial output.
  if (window) XSetIOErrorHandler(on_display_lost);
  return window;
}

// The last line ffmpeg wrote to its standard error, for the failure message.
static std::string last_ffmpeg_line() {
  std::string text;
  if (!ffmpeg_log) return text;
  std::fflush(ffmpeg_log);
  std::rewind(ffmpeg_log);
  char line[512];
  while (std::fgets(line, sizeof line, ffmpeg_log))
    if (line[0] != '\n') text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

[[noreturn]] static void ffmpeg_failed() {
  const std::string line = last_ffmpeg_line();
  fail("ffmpeg failed: " + (line.empty() ? std::string("it ended without a message") : line));
}

// Waits until one of the pipes takes bytes: video while video_pending, audio while
// audio_pending. False when neither is pending. Returns at once on a stop signal.
static bool wait_for_pipes(int video_fd, bool video_pending, int audio_fd, bool audio_pending,
                           bool& video_ready, bool& audio_ready) {
  video_ready = audio_ready = false;
  if (!video_pending && !audio_pending) return false;
  pollfd fds[2];
  nfds_t count = 0;
  if (video_pending) fds[count++] = {video_fd, POLLOUT, 0};
  if (audio_pending) fds[count++] = {audio_fd, POLLOUT, 0};
  if (poll(fds, count, -1) < 0) {
    if (errno == EINTR) return true;
    fail(std::string("cannot wait for ffmpeg: ") + std::strerror(errno));
  }
  for (nfds_t i = 0; i < count; ++i) {
    const bool ready = fds[i].revents & (POLLOUT | POLLERR | POLLHUP);
    (fds[i].fd == video_fd ? video_ready : audio_ready) = ready;
  }
  return true;
}

// Writes what the pipe takes now; the number of bytes, 0 when it takes none.
static size_t write_some(int fd, const uint8_t* data, size_t size) {
  const ssize_t wrote = write(fd, data, size);
  if (wrote >= 0) return static_cast<size_t>(wrote);
  if (errno == EAGAIN || errno == EINTR) return 0;
  ffmpeg_failed();  // EPIPE: ffmpeg has gone
}

// Makes the audio frames of video frame sound.made and notes the position heard once
// they have been played.
static void make_sound_of_next_frame(SoundAhead& sound) {
  const uint64_t k = sound.made;
  const uint32_t count =
      static_cast<uint32_t>(audio_frame_at(k + 1, sound.fps) - audio_frame_at(k, sound.fps));
  make_heard_frames(sound.samples.data(), count, sound.heard);
  sound.heard_next[k % sound.heard_next.size()] = heard_at_next_frame(sound.heard);
  if (sound.start > 0) {  // keep the bytes still to be written at the front
    std::memmove(sound.bytes.data(), sound.bytes.data() + sound.start, sound.end - sound.start);
    sound.end -= sound.start;
    sound.start = 0;
  }
  uint8_t* out = sound.bytes.data() + sound.end;
  for (uint32_t i = 0; i < 2 * count; ++i) {  // little-endian, whatever the host's order
    const uint16_t value = static_cast<uint16_t>(sound.samples[i]);
    out[2 * i] = static_cast<uint8_t>(value);
    out[2 * i + 1] = static_cast<uint8_t>(value >> 8);
  }
  sound.end += 4 * static_cast<size_t>(count);
  sound.made += 1;
}

// Writes what the audio pipe takes, and closes it once the last byte of the capture's
// sound has gone: ffmpeg may wait for the end of one input before it reads the other.
static void write_sound(int& audio_fd, SoundAhead& sound) {
  sound.start += write_some(audio_fd, sound.bytes.data() + sound.start, sound.end - sound.start);
  if (sound.made == sound.frame_count && sound.start == sound.end) {
    close(audio_fd);
    audio_fd = -1;
  }
}

// Starts ffmpeg on the two pipes, writing the partial file; returns the write ends.
static void start_ffmpeg(const Options& options, const Container& container, int& video_fd,
                         int& audio_fd) {
  int video_pipe[2], audio_pipe[2];
  if (pipe2(video_pipe, O_CLOEXEC) != 0 || pipe2(audio_pipe, O_CLOEXEC) != 0)
    fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  ffmpeg_log = std::tmpfile();
  if (!ffmpeg_log) fail(std::string("cannot make a temporary file: ") + std::strerror(errno));

  char size[32], rate[16];
  std::snprintf(size, sizeof size, "%dx%d", options.frame_width, options.frame_height);
  std::snprintf(rate, sizeof rate, "%u", options.fps);
  std::vector<const char*> arguments = {
      "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
      "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size, "-framerate", rate,
      "-i", "pipe:3",
      "-f", "s16le", "-ar", "48000", "-ac", "2", "-i", "pipe:4",
      "-map", "0:v", "-map", "1:a", "-fflags", "+bitexact"};
  for (const char* const* argument = container.arguments; *argument; ++argument) {
    const bool preset = argument != container.arguments && !std::strcmp(argument[-1], "-preset");
    arguments.push_back(preset ? options.preset : *argument);
  }
  arguments.push_back(output_write_path());
  arguments.push_back(nullptr);

  const int moves[2][2] = {{video_pipe[0], VIDEO_FD}, {audio_pipe[0], AUDIO_FD}};
  ffmpeg_pid = spawn(arguments.data(), moves, 2, fileno(ffmpeg_log));
  const int spawn_error = errno;
  close(video_pipe[0]);
  close(audio_pipe[0]);
  if (ffmpeg_pid < 0) fail(std::string("cannot run ffmpeg: ") + std::strerror(spawn_error));
  video_fd = video_pipe[1];
  audio_fd = audio_pipe[1];
  fcntl(video_fd, F_SETFL, O_NONBLOCK);
  fcntl(audio_fd, F_SETFL, O_NONBLOCK);
}

static void show_progress(uint64_t done, uint64_t total, double elapsed) {
  const int filled = static_cast<int>(done * PROGRESS_WIDTH / total);
  char bar[PROGRESS_WIDTH + 1];
  for (int i = 0; i < PROGRESS_WIDTH; ++i) bar[i] = i < filled ? '#' : '-';
  bar[PROGRESS_WIDTH] = 0;
  const double left = done ? elapsed / static_cast<double>(done) *
                                 static_cast<double>(total - done)
                           : 0.0;
  const long seconds_left = std::lround(left);
  std::fprintf(stderr, "\rcapture [%s] %llu/%llu frames, %ld:%02ld left ", bar,
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
               seconds_left / 60, seconds_left % 60);
  std::fflush(stderr);
  progress_shown = true;
}

// Copies the frame read back (bottom row first, 640 x 480 RGB) top row first into the
// centre of out (frame_width wide), each pixel repeated scale times across and each row
// scale times down; the border of out is left as it is (black).
static void flip_and_scale(const uint8_t* rows, uint8_t* out, int scale, int frame_width,
                           int frame_height) {
  const size_t out_row = static_cast<size_t>(frame_width) * 3;
  const size_t picture_row = static_cast<size_t>(FRAME_WIDTH) * scale * 3;
  const size_t left = static_cast<size_t>(frame_width - FRAME_WIDTH * scale) / 2 * 3;
  const size_t top = static_cast<size_t>(frame_height - FRAME_HEIGHT * scale) / 2;
  for (int y = 0; y < FRAME_HEIGHT; ++y) {
    const uint8_t* source = rows + static_cast<size_t>(FRAME_HEIGHT - 1 - y) * FRAME_WIDTH * 3;
    uint8_t* target = out + (top + static_cast<size_t>(y) * scale) * out_row + left;
    uint8_t* pixel = target;
    for (int x = 0; x < FRAME_WIDTH; ++x)
      for (int copy = 0; copy < scale; ++copy) {
        std::memcpy(pixel, source + x * 3, 3);
        pixel += 3;
      }
    for (int copy = 1; copy < scale; ++copy)
      std::memcpy(target + copy * out_row, target, picture_row);
  }
}

// Draws video frame k with the program's own frame composition: its scene time is exactly
// k / fps, whatever the drawing of the frames before it took, and its song position is the
// one heard (the pattern as the player's order table names it).
static void draw_capture_frame(GLFWwindow* window, uint64_t k, uint32_t fps,
                               const ModulePlayer& player, const SongPosition& heard) {
  FrameInputs inputs = {};
  inputs.scene_time = static_cast<float>(static_cast<double>(k) / fps);
  inputs.stream_playing = stream_is_playing();
  inputs.player_published = true;
  inputs.song_position = heard;
  inputs.song_position.pattern = player.order_table[heard.order & (ORDER_TABLE_SIZE - 1)];
  glfwGetFramebufferSize(window, &inputs.framebuffer_width, &inputs.framebuffer_height);
  compose_frame(inputs);
}

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) return 2;
  const Container* container = container_for(options.output);
  if (!container) {
    std::fprintf(stderr, "capture: %s: the output's name must end in .mp4 or .mkv\n",
                 options.output.c_str());
    return 2;
  }

  // Said now, not after the run: an output that is a directory, or whose name (or its
  // partial file's) is longer than its folder takes.
  if (!plan_output(options.output.c_str())) {
    std::fprintf(stderr, "capture: %s\n", output_failure());
    return 1;
  }

  catch_stop_signals();
  signal(SIGPIPE, SIG_IGN);

  if (!on_path("ffmpeg"))
    fail("ffmpeg is not on PATH (Debian's package: ffmpeg)");

  // Length: one pass of the song unless told otherwise, in whole video frames.
  uint64_t frame_count;
  if (options.seconds > 0.0) {
    frame_count = static_cast<uint64_t>(std::llround(options.seconds * options.fps));
    if (frame_count == 0) {
      std::fprintf(stderr, "capture: --seconds must make at least one frame (1/%u s, "
                           "rounded), not %s\n", options.fps,
                   shown(options.seconds_text).c_str());
      return 2;
    }
  } else {
    const uint64_t pass = song_pass_frames(MAX_PASS_FRAMES);
    if (pass == 0) fail("the embedded module is not one the player can play");
    frame_count = first_video_frame_at_or_after(pass, options.fps);
  }

  // ffmpeg writes the partial file that this makes; it also proves that the output's
  // folder takes a new file.
  if (!create_output()) fail(output_failure());
  if (stop_signal) interrupted();

  // The program's own start-up, on a hidden window and without a sound server: the
  // offline output's stream starts when the first scene uncorks it, as the real one does.
  open_display();
  switch (init_graphics(create_hidden_window)) {
    case GraphicsStart::READY: break;
    case GraphicsStart::NO_WINDOW: fail("no display: no OpenGL window can be made on it");
    case GraphicsStart::NO_FONT: fail("the font texture cannot be made");
  }
  GLFWwindow* window = main_window;
  open_audio();
  if (!load_module()) fail("the embedded module is not one the player can play");
  const ModulePlayer* player = active_player.load(std::memory_order_acquire);

  int video_fd = -1, audio_fd = -1;
  start_ffmpeg(options, *container, video_fd, audio_fd);

  const size_t frame_bytes = static_cast<size_t>(FRAME_WIDTH) * FRAME_HEIGHT * 3;
  std::vector<uint8_t> rows(frame_bytes);
  // Zeroed: the border around a centred picture stays black.
  std::vector<uint8_t> picture(static_cast<size_t>(options.frame_width) * options.frame_height * 3);
  SoundAhead sound;
  sound.fps = options.fps;
  sound.frame_count = frame_count;
  const uint64_t lookahead = static_cast<uint64_t>(LOOKAHEAD_SECONDS) * options.fps;
  sound.heard_next.resize(lookahead + 1);
  sound.samples.resize(2 * (AUDIO_RATE / options.fps + 1));
  sound.bytes.resize(4 * (audio_frame_at(lookahead + 1, options.fps) + 2));

  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  const auto started = std::chrono::steady_clock::now();
  double last_shown = -PROGRESS_INTERVAL;
  for (uint64_t k = 0; k < frame_count; ++k) {
    if (stop_signal) interrupted();
    while (sound.made <= k) make_sound_of_next_frame(sound);

    // The picture at exactly the scene time its number gives, with the position heard as
    // the frame ends (not the player's, which runs ahead with the sound made so far).
    draw_capture_frame(window, k, options.fps, *player,
                       sound.heard_next[k % sound.heard_next.size()]);
    glReadPixels(0, 0, FRAME_WIDTH, FRAME_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    flip_and_scale(rows.data(), picture.data(), options.scale, options.frame_width,
                   options.frame_height);

    // ffmpeg reads its inputs one at a time while it starts, and may want seconds of sound
    // before it takes the first picture: while the picture waits, the sound runs ahead (up
    // to LOOKAHEAD_SECONDS), so that neither side waits on the other.
    const uint8_t* video = picture.data();
    size_t video_left = picture.size();
    while (video_left > 0) {
      if (stop_signal) interrupted();
      while (sound.made < frame_count && sound.made < k + lookahead &&
             sound.bytes.size() - (sound.end - sound.start) >= 2 * sound.samples.size())
        make_sound_of_next_frame(sound);
      bool video_ready, audio_ready;
      wait_for_pipes(video_fd, true, audio_fd, audio_fd >= 0 && sound.end > sound.start,
                     video_ready, audio_ready);
      if (video_ready) {
        const size_t wrote = write_some(video_fd, video, video_left);
        video += wrote;
        video_left -= wrote;
      }
      if (audio_ready) write_sound(audio_fd, sound);
    }

    if (!options.quiet) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (elapsed - last_shown >= PROGRESS_INTERVAL || k + 1 == frame_count) {
        show_progress(k + 1, frame_count, elapsed);
        last_shown = elapsed;
      }
    }
  }
  // The end of the pictures, then the rest of the sound.
  close(video_fd);
  while (audio_fd >= 0) {
    if (stop_signal) interrupted();
    bool video_ready, audio_ready;
    wait_for_pipes(video_fd, false, audio_fd, true, video_ready, audio_ready);
    if (audio_ready) write_sound(audio_fd, sound);
  }

  int status = 0;
  while (waitpid(ffmpeg_pid, &status, 0) < 0) {
    if (errno != EINTR) fail(std::string("cannot wait for ffmpeg: ") + std::strerror(errno));
    if (stop_signal) interrupted();
  }
  ffmpeg_pid = -1;
  // ffmpeg runs with -loglevel error, so any line it wrote is an error; and it can end with
  // status 0 after one (ffmpeg 5.1 does so when writing the trailer or closing the file
  // fails, e.g. on a full file system, leaving an empty or cut file).
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !last_ffmpeg_line().empty())
    ffmpeg_failed();
  if (stop_signal) interrupted();
  if (!commit_output()) fail(output_failure());
  if (!options.quiet) std::fprintf(stderr, "\ncapture: wrote %s\n", options.output.c_str());
  clean_up();
  return 0;
}
