// The audio output's set-up: one PulseAudio playback stream on a simple main loop, iterated
// by the program's own audio thread once set-up is done. What the write callback gives each
// request of the server, and how the song goes on after an underflow, is audio_writing.cpp.
//
// Keeping the two threads apart: the main thread calls into the library after the audio
// thread has started (stream_is_playing for every frame drawn, resume_stream once), on the
// same objects that the audio thread's iterations use. audio_lock is a mutex that the audio
// thread holds for the whole of each iteration except while it sleeps in poll()
// (release_during_poll, installed with pa_mainloop_set_poll_func), and that the main thread
// takes around each of its two calls. So a main-thread call never overlaps an iteration's
// dispatch, and it waits at most for the callbacks of one iteration (one write request) to
// finish. Nothing that runs inside an iteration takes the lock: the write callback asks the
// library whether the stream is corked itself, on the thread that holds the lock, rather
// than through stream_is_playing. Any library call that changes the main loop's events from
// the main thread wakes the sleeping poll, so an uncork goes out at once.
#include "music/audio_output.hpp"

#include <poll.h>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include "music/audio_writing.hpp"
#include "music/module.hpp"

// ---- constants ---------------------------------------------------------------------------

// Signed 16-bit little-endian stereo at 48000 sample frames per second: 4 bytes per sample
// frame.
static const pa_sample_spec PLAYBACK_SPEC = {PA_SAMPLE_S16LE, OUTPUT_RATE, 2};

// Stream buffering, in the library's field order.
//   maxlength -1: the server's default. A maximum of 1 byte makes PulseAudio 16 shrink the
//     whole buffer to one sample frame, and the stream then cannot keep up with real time.
//   tlength 40 ms (7,680 bytes): the scenes follow the song position that the mixer has
//     reached, so the buffered length is how far the picture runs ahead of the sound; the
//     server's default target would buffer about one second.
//   prebuf 0: playback neither starts by itself nor stops on an underrun; resume_stream
//     starts it.
//   minreq -1: the server's default.
//   fragsize 0: a recording parameter, unused by playback.
static const pa_buffer_attr PLAYBACK_BUFFER = {
    static_cast<uint32_t>(-1),
    static_cast<uint32_t>(pa_usec_to_bytes(40000, &PLAYBACK_SPEC)),
    0,
    static_cast<uint32_t>(-1),
    0,
};

// Created corked, with interpolated and automatically updated timing, latency adjusted to
// the buffer attributes.
static const pa_stream_flags_t PLAYBACK_FLAGS = static_cast<pa_stream_flags_t>(
    PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
    PA_STREAM_ADJUST_LATENCY);
static_assert(PLAYBACK_FLAGS == 0x200B);

// How long the set-up may wait for the server, in microseconds, counted from the connect
// request. A server that takes the connection and then never answers would otherwise hold
// start-up, and with it the first picture, until libpulse gives up after about 30 s (or for
// ever on a server that keeps the socket open but stalls later): the user would look at an
// empty window all that time. A server that works answers in milliseconds; two seconds
// leave room for a loaded machine or an instrumented build.
static constexpr pa_usec_t SET_UP_TIMEOUT_US = 2000000;

// The time slice the audio thread asks the kernel for, in nanoseconds: 1 ms, well above
// what one write request costs it (it uses some 6 ms of CPU per second of music), and
// shorter than the kernel's default wherever there are two cores or more (the default
// grows with the cores up to eight: about 1.5 ms on two, 3 ms from eight on; 2.8 ms
// measured on fifteen). The kernel's fair scheduler (EEVDF, Linux 6.12 on) lets a waking
// thread with a shorter slice than the running one's, and owed time as the mostly
// sleeping audio thread is, take the core from it at once; at the default slice, a
// thread woken on a core that the software renderer's threads and a neighbour's busy
// programs share can wait behind them, now and then longer than the 40 ms buffer lasts.
// Older kernels ignore it.
static constexpr uint64_t AUDIO_SLICE_NS = 1000000;

// ---- program-wide state ------------------------------------------------------------------

static pa_mainloop* audio_mainloop = nullptr;  // freed only by a failed set-up
static pa_context* audio_context = nullptr;    // never released
static pa_stream* audio_stream = nullptr;      // null: no stream (also after a failed set-up)
static pthread_t audio_thread;                 // runs audio_thread_main; never joined
static bool audio_running = false;             // true once, just before the thread starts
// Held by the audio thread around each iteration except its poll, and by the main thread
// around its library calls.
static std::mutex audio_lock;
// Set by the set-up timer when SET_UP_TIMEOUT_US has passed; read by the two set-up waits.
static bool set_up_expired = false;

// ---- functions ---------------------------------------------------------------------------

// The audio thread's poll: sleeps in poll() without the lock, so that the main thread's
// calls can run while nothing is being dispatched.
static int release_during_poll(struct pollfd* fds, unsigned long fd_count, int timeout_ms,
                               void*) {
  audio_lock.unlock();
  int result = poll(fds, static_cast<nfds_t>(fd_count), timeout_ms);
  audio_lock.lock();
  return result;
}

// The set-up timer: a time event on the main loop, so that a blocking iteration of either
// set-up wait returns by the deadline even when the server sends nothing.
static void on_set_up_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                              void*) {
  set_up_expired = true;
}

// After a failed set-up: the context is disconnected and the main loop freed; the stream,
// if any, counts as no stream.
static void fail_set_up() {
  pa_context_disconnect(audio_context);
  pa_mainloop_free(audio_mainloop);
  audio_mainloop = nullptr;
  audio_stream = nullptr;
}

// The set-up's wait for the context or the stream: reads object's state, and while it is
// below ready (still connecting or creating) runs one blocking iteration of the main loop
// and reads it again. True once ready; false for a state above ready (failed,
// terminated) or once the set-up timer has fired.
template <typename Object, typename State>
static bool wait_until_ready(Object* object, State (*state_of)(const Object*), State ready) {
  for (;;) {
    State state = state_of(object);
    if (state == ready) return true;
    if (state > ready || set_up_expired) return false;  // failed, terminated or too late
    pa_mainloop_iterate(audio_mainloop, 1, nullptr);
  }
}

// The first fields of the kernel's struct sched_attr (its first version, 48 bytes), spelled
// out here: glibc declares it only from 2.41 on.
struct SchedulingRequest {
  uint32_t size;
  uint32_t policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime;  // the slice, for the normal policy
  uint64_t deadline;
  uint64_t period;
};
static_assert(sizeof(SchedulingRequest) == 48 && offsetof(SchedulingRequest, runtime) == 24);
// Its flag that keeps a policy from being inherited by child processes and threads.
static constexpr uint64_t RESET_ON_FORK_FLAG = 0x01;

// Asks for AUDIO_SLICE_NS as the calling thread's slice, keeping its nice value and its
// reset-on-fork flag (keeping both needs no privilege). Only under the normal policy:
// a thread that the user or the system runs otherwise (real-time, batch, idle, as with
// chrt) is left so. A kernel without the call, or one that refuses it, leaves the thread
// as it was: nothing else depends on it.
static void ask_for_short_slice() {
  int policy = sched_getscheduler(0);
  if (policy < 0 || (policy & ~SCHED_RESET_ON_FORK) != SCHED_OTHER) return;
  pid_t thread = static_cast<pid_t>(syscall(SYS_gettid));
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  if (nice == -1 && errno != 0) return;
  SchedulingRequest request = {};
  request.size = sizeof request;
  request.policy = SCHED_OTHER;
  request.flags = (policy & SCHED_RESET_ON_FORK) ? RESET_ON_FORK_FLAG : 0;
  request.nice = nice;
  request.runtime = AUDIO_SLICE_NS;
  syscall(SYS_sched_setattr, 0, &request, 0);
}

// The audio thread: iterates the PulseAudio main loop for as long as the process lives.
static void* audio_thread_main(void*) {
  ask_for_short_slice();
  std::lock_guard<std::mutex> hold(audio_lock);
  while (audio_running) pa_mainloop_iterate(audio_mainloop, 1, nullptr);
  return nullptr;
}

void open_audio() {
  audio_mainloop = pa_mainloop_new();
  if (!audio_mainloop) return;
  audio_context = pa_context_new(pa_mainloop_get_api(audio_mainloop), nullptr);
  if (!audio_context) {
    pa_mainloop_free(audio_mainloop);
    audio_mainloop = nullptr;
    return;
  }
  // A connection that cannot be made shows up below as a failed context.
  pa_context_connect(audio_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
  // Both waits below end in the failure path once the timer has fired; the main loop is
  // freed there, and the timer with it.
  pa_time_event* set_up_timer = pa_context_rttime_new(
      audio_context, pa_rtclock_now() + SET_UP_TIMEOUT_US, on_set_up_timeout, nullptr);

  if (!wait_until_ready(audio_context, pa_context_get_state, PA_CONTEXT_READY)) {
    fail_set_up();
    return;
  }

  audio_stream = pa_stream_new(audio_context, "Playback", &PLAYBACK_SPEC, nullptr);
  if (!audio_stream) {
    fail_set_up();
    return;
  }
  pa_stream_set_write_callback(audio_stream, on_stream_write, nullptr);
  pa_stream_set_underflow_callback(audio_stream, on_stream_underflow, nullptr);
  if (pa_stream_connect_playback(audio_stream, nullptr, &PLAYBACK_BUFFER, PLAYBACK_FLAGS,
                                 nullptr, nullptr) < 0) {
    fail_set_up();
    return;
  }
  if (!wait_until_ready(audio_stream, pa_stream_get_state, PA_STREAM_READY)) {
    fail_set_up();
    return;
  }

  // Ready in time: the timer must not fire later on the audio thread.
  if (set_up_timer) pa_mainloop_get_api(audio_mainloop)->time_free(set_up_timer);
  prepare_underflow_readings(audio_stream);

  // From here on only the audio thread iterates the loop; its poll releases the lock.
  pa_mainloop_set_poll_func(audio_mainloop, release_during_poll, nullptr);
  audio_running = true;
  pthread_create(&audio_thread, nullptr, audio_thread_main, nullptr);
}

bool stream_is_playing() {
  if (!audio_stream) return false;
  std::lock_guard<std::mutex> hold(audio_lock);
  // 1 while corked, negative while the stream is not ready: neither is playing.
  return pa_stream_is_corked(audio_stream) == 0;
}

void resume_stream() {
  if (!audio_stream) return;
  std::lock_guard<std::mutex> hold(audio_lock);
  pa_operation* operation = pa_stream_cork(audio_stream, 0, nullptr, nullptr);
  if (operation) pa_operation_unref(operation);  // not waited for
}
