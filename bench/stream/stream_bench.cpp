// stream_bench: plays synthetic frames through one PulseAudio stream set up as the intro's
// (S16LE, 48000 Hz, stereo, prebuf 0, the same four flags), uncorked at once, and reports:
//   - the buffer attributes the server granted (pa_stream_get_buffer_attr),
//   - the frames written against the frames that real time needs over the run,
//   - the underflows the server reported,
//   - the CPU time of this client and, given its process id, of the server, as a share
//     of one core over the run.
// The buffer attributes and the write size are chosen on the command line; the frames are
// made by a small integer mixer of four channels so that the client does comparable work.
#include <poll.h>
#include <pulse/pulseaudio.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const pa_sample_spec STREAM_FORMAT = {PA_SAMPLE_S16LE, 48000, 2};
static const pa_stream_flags_t BENCH_FLAGS = static_cast<pa_stream_flags_t>(
    PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
    PA_STREAM_ADJUST_LATENCY);
static constexpr size_t REQUEST_BUFFER_FRAMES = 65536;  // bound for one write per request

struct BenchOptions {
  uint32_t maxlength;
  uint32_t tlength;
  bool block_writes;  // true: every 8-byte block by its own pa_stream_write
  double seconds;
  long server_pids[4];  // the server's processes; none: server CPU not measured
  int server_pid_count;
};

static BenchOptions options = {static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), false,
                               10.0, {0, 0, 0, 0}, 0};
static uint64_t frames_written = 0;
static uint64_t write_calls = 0;
static uint32_t underflows = 0;
static uint32_t phases[4] = {0, 0, 0, 0};
static const uint32_t STEPS[4] = {3 << 14, 5 << 14, 7 << 13, 11 << 13};
static int16_t block[4];
static int16_t request_buffer[REQUEST_BUFFER_FRAMES * 2];

static void make_bench_frames(int16_t* out, size_t frame_count) {
  for (size_t i = 0; i < frame_count; ++i) {
    int64_t left = 0, right = 0;
    for (int c = 0; c < 4; ++c) {
      phases[c] += STEPS[c];
      int32_t v = static_cast<int8_t>(phases[c] >> 16) * 32;
      left += static_cast<int64_t>(v) * ((c == 0 || c == 3) ? 65536 : 21845);
      right += static_cast<int64_t>(v) * ((c == 0 || c == 3) ? 21845 : 65536);
    }
    out[2 * i] = static_cast<int16_t>(left / 65536);
    out[2 * i + 1] = static_cast<int16_t>(right / 65536);
  }
}

static void on_write(pa_stream* stream, size_t byte_count, void*) {
  size_t frames = byte_count / 4;
  if (options.block_writes) {
    while (frames >= 2) {
      make_bench_frames(block, 2);
      pa_stream_write(stream, block, 8, nullptr, 0, PA_SEEK_RELATIVE);
      ++write_calls;
      frames_written += 2;
      frames -= 2;
    }
    if (frames == 1) {
      make_bench_frames(block, 1);
      pa_stream_write(stream, block, 4, nullptr, 0, PA_SEEK_RELATIVE);
      ++write_calls;
      frames_written += 1;
    }
    return;
  }
  while (frames > 0) {
    size_t part = frames < REQUEST_BUFFER_FRAMES ? frames : REQUEST_BUFFER_FRAMES;
    make_bench_frames(request_buffer, part);
    pa_stream_write(stream, request_buffer, part * 4, nullptr, 0, PA_SEEK_RELATIVE);
    ++write_calls;
    frames_written += part;
    frames -= part;
  }
}

static void on_underflow(pa_stream*, void*) { ++underflows; }

static double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

static double own_cpu_seconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// User plus system time of another process, from /proc; negative when it cannot be read.
static double one_process_cpu_seconds(long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  FILE* file = std::fopen(path, "r");
  if (!file) return -1.0;
  char text[1024];
  size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[length] = 0;
  const char* after_name = std::strrchr(text, ')');
  if (!after_name) return -1.0;
  // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
  unsigned long utime = 0, stime = 0;
  if (std::sscanf(after_name + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                  &utime, &stime) != 2)
    return -1.0;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The sum over the server's processes; negative when one cannot be read.
static double server_cpu_seconds() {
  double total = 0.0;
  for (int i = 0; i < options.server_pid_count; ++i) {
    double seconds = one_process_cpu_seconds(options.server_pids[i]);
    if (seconds < 0.0) return -1.0;
    total += seconds;
  }
  return total;
}

static void usage() {
  std::fprintf(stderr,
               "usage: stream_bench [--maxlength BYTES|-1] [--tlength-us MICROSECONDS|-1]\n"
               "                    [--writes block|request] [--seconds S] [--server-pid PID[,PID...]]\n");
}

static bool parse_options(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) return false;
    const char* name = argv[i];
    const char* value = argv[++i];
    if (!std::strcmp(name, "--maxlength")) {
      options.maxlength = static_cast<uint32_t>(std::strtol(value, nullptr, 10));
    } else if (!std::strcmp(name, "--tlength-us")) {
      long us = std::strtol(value, nullptr, 10);
      options.tlength = us < 0 ? static_cast<uint32_t>(-1)
                               : static_cast<uint32_t>(pa_usec_to_bytes(
                                     static_cast<pa_usec_t>(us), &STREAM_FORMAT));
    } else if (!std::strcmp(name, "--writes")) {
      if (!std::strcmp(value, "block")) options.block_writes = true;
      else if (!std::strcmp(value, "request")) options.block_writes = false;
      else return false;
    } else if (!std::strcmp(name, "--seconds")) {
      options.seconds = std::strtod(value, nullptr);
      if (!(options.seconds > 0.0)) return false;
    } else if (!std::strcmp(name, "--server-pid")) {
      char* rest = const_cast<char*>(value);
      options.server_pid_count = 0;
      while (*rest && options.server_pid_count < 4) {
        options.server_pids[options.server_pid_count++] = std::strtol(rest, &rest, 10);
        if (*rest == ',') ++rest;
        else if (*rest) return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

int main(int argc, char** argv) {
  if (!parse_options(argc, argv)) {
    usage();
    return 2;
  }
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "stream_bench");
  pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
  while (pa_context_get_state(context) != PA_CONTEXT_READY) {
    if (pa_context_get_state(context) > PA_CONTEXT_READY) {
      std::fprintf(stderr, "stream_bench: cannot connect to the sound server\n");
      return 1;
    }
    pa_mainloop_iterate(loop, 1, nullptr);
  }
  pa_stream* stream = pa_stream_new(context, "Playback", &STREAM_FORMAT, nullptr);
  pa_stream_set_write_callback(stream, on_write, nullptr);
  pa_stream_set_underflow_callback(stream, on_underflow, nullptr);
  pa_buffer_attr attr = {options.maxlength, options.tlength, 0, static_cast<uint32_t>(-1), 0};
  if (pa_stream_connect_playback(stream, nullptr, &attr, BENCH_FLAGS, nullptr, nullptr) < 0) {
    std::fprintf(stderr, "stream_bench: the stream was refused\n");
    return 1;
  }
  while (pa_stream_get_state(stream) != PA_STREAM_READY) {
    if (pa_stream_get_state(stream) > PA_STREAM_READY) {
      std::fprintf(stderr, "stream_bench: the stream failed\n");
      return 1;
    }
    pa_mainloop_iterate(loop, 1, nullptr);
  }
  const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream);
  std::printf("asked maxlength=%d tlength=%d; granted maxlength=%u tlength=%u prebuf=%u "
              "minreq=%u\n",
              static_cast<int32_t>(options.maxlength), static_cast<int32_t>(options.tlength),
              granted->maxlength, granted->tlength, granted->prebuf, granted->minreq);

  pa_operation* uncork = pa_stream_cork(stream, 0, nullptr, nullptr);
  if (uncork) pa_operation_unref(uncork);
  double start = now_seconds();
  double own_start = own_cpu_seconds();
  double server_start = options.server_pid_count ? server_cpu_seconds() : -1.0;
  uint64_t frames_at_start = frames_written;
  while (now_seconds() - start < options.seconds) pa_mainloop_iterate(loop, 1, nullptr);
  double elapsed = now_seconds() - start;
  double own = own_cpu_seconds() - own_start;
  double server =
      server_start >= 0.0 ? server_cpu_seconds() - server_start : -1.0;

  // The server's own count of what it has read from the stream (holes included).
  pa_operation* update = pa_stream_update_timing_info(stream, nullptr, nullptr);
  while (update && pa_operation_get_state(update) == PA_OPERATION_RUNNING)
    pa_mainloop_iterate(loop, 1, nullptr);
  if (update) pa_operation_unref(update);
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);

  double needed = elapsed * STREAM_FORMAT.rate;
  std::printf("writes=%s seconds=%.2f frames=%llu of %.0f (%.1f%% of real time) "
              "write_calls_per_s=%.0f underflows=%u\n",
              options.block_writes ? "block" : "request", elapsed,
              static_cast<unsigned long long>(frames_written - frames_at_start), needed,
              100.0 * static_cast<double>(frames_written - frames_at_start) / needed,
              static_cast<double>(write_calls) / elapsed, underflows);
  if (timing)
    std::printf("server read_index=%lld frames write_index=%lld frames\n",
                static_cast<long long>(timing->read_index / 4),
                static_cast<long long>(timing->write_index / 4));
  std::printf("cpu client=%.1f%%", 100.0 * own / elapsed);
  if (server >= 0.0)
    std::printf(" server=%.1f%% total=%.1f%%", 100.0 * server / elapsed,
                100.0 * (own + server) / elapsed);
  std::printf(" (of one core)\n");
  return 0;
}
