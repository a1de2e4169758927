// The audio output: one PulseAudio playback stream on a simple main loop, iterated by the
// program's own audio thread once set-up is done. The write callback fills each request
// of the server with frames from the mixer; after an underflow the song goes on where it
// stopped (on_stream_write says how).
//
// Keeping the two threads apart: the main thread calls into the library after the audio
// thread has started (stream_is_playing every frame, resume_stream once), on the same
// objects that the audio thread's iterations use. audio_lock is a recursive mutex that the
// audio thread holds for the whole of each iteration except while it sleeps in poll()
// (release_during_poll, installed with pa_mainloop_set_poll_func), and that the main
// thread takes around each of its two calls. So a main-thread call never overlaps an
// iteration's dispatch, and it waits at most for the callbacks of one iteration (one write
// request) to finish. The write callback's own stream_is_playing call runs inside an
// iteration, on the thread that already holds the lock; the mutex is recursive, so that
// call takes it once more without waiting. Any library call that changes the main loop's
// events from the main thread wakes the sleeping poll, so an uncork goes out at once.
#include "music/audio_output.hpp"

#include <poll.h>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include "music/mixer.hpp"
#include "music/module.hpp"

// ---- constants ---------------------------------------------------------------------------

// Signed 16-bit little-endian stereo at 48000 frames per second: 4 bytes per frame.
static const pa_sample_spec PLAYBACK_SPEC = {PA_SAMPLE_S16LE, OUTPUT_RATE, 2};

// Stream buffering, in the library's field order.
//   maxlength -1: the server's default. A maximum of 1 byte makes PulseAudio 16 shrink the
//     whole buffer to one frame, and the stream then cannot keep up with real time.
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

static constexpr uint32_t FRAME_BYTES = 4;
static constexpr int64_t BYTES_PER_SECOND = int64_t{OUTPUT_RATE} * FRAME_BYTES;
// The target length in frames: 40 ms, as PLAYBACK_BUFFER asks.
static constexpr uint32_t TARGET_FRAMES = OUTPUT_RATE * 40 / 1000;

// Frames kept after they were written, so that those an underflow kept from being heard
// can be written again (see on_stream_write): 1.37 s, more than the server asks for while
// it runs dry before its report of the underflow arrives, plus what one main-loop
// iteration may still hold back. A power of two, so that a frame's number picks its slot.
static constexpr uint32_t RECENT_FRAMES = 65536;

// After an underflow: the time between two readings of the server's read index, in
// microseconds. Only when the second shows the index moving no faster than real time does
// the song go on (a server that was stopped runs through the time it missed at many times
// real time first).
static constexpr pa_usec_t READ_INDEX_PAUSE_US = 10000;
// How far the read index may move beyond real time between the two readings and still
// count as moving in real time, in bytes: two target lengths (80 ms), room for the
// server's reading in blocks.
static constexpr int64_t READ_INDEX_SLACK_BYTES = 2 * TARGET_FRAMES * FRAME_BYTES;
// How far the frames written may run ahead of real time (counted from the start of the run
// or the last resume), in frames: 100 ms. A server that asks for more than that in a burst
// is running through time it missed while it was stopped: what is written then lands
// behind its read index, so the output stops writing and waits as after an underflow.
static constexpr int64_t BURST_FRAMES = 4800;
static constexpr int64_t US_PER_SECOND = 1000000;
// How far past the read index as last read (moved on by the time since) the song goes on,
// in bytes: one target length (40 ms), room for the write's way to the server, so that
// none of it lands behind the read index.
static constexpr int64_t RESUME_MARGIN_BYTES = TARGET_FRAMES * FRAME_BYTES;

// How long the set-up may wait for the server, in microseconds, counted from the connect
// request. A server that takes the connection and then never answers would otherwise hold
// start-up, and with it the first frame, until libpulse gives up after about 30 s (or for
// ever on a server that keeps the socket open but stalls later): the user would look at an
// empty window all that time. A server that works answers in milliseconds; two seconds
// leave room for a loaded machine or an instrumented build.
static constexpr pa_usec_t SET_UP_TIMEOUT_US = 2000000;

// ---- program-wide state ------------------------------------------------------------------

static pa_mainloop* audio_mainloop = nullptr;  // freed only by a failed set-up
static pa_context* audio_context = nullptr;    // never released
static pa_stream* audio_stream = nullptr;      // null: no stream (also after a failed set-up)
static pthread_t audio_thread;                 // runs audio_thread_main; never joined
static bool audio_running = false;             // true once, just before the thread starts
// Held by the audio thread around each iteration except its poll, and by the main thread
// around its library calls.
static std::recursive_mutex audio_lock;
// Set by the set-up timer when SET_UP_TIMEOUT_US has passed; read by the two set-up waits.
static bool set_up_expired = false;

// The audio thread's record of the stream (only it touches these):
// Frames handed to the stream so far; frame n of the song is the n-th frame written.
static uint64_t frames_written = 0;
// The last RECENT_FRAMES of them, frame n in slot n % RECENT_FRAMES, left then right.
static int16_t recent_frames[RECENT_FRAMES * 2];
// True once the first frames have been written.
static bool stream_started = false;
// True from an underflow until the song goes on (resume_after_underflow): nothing is
// written meanwhile.
static bool stream_starved = false;
// The last reading of the server's read index while starved (bytes), and when it was
// asked for (pa_rtclock_now, microseconds); read_index_asked_at 0: none yet.
static int64_t read_index_seen = 0;
static pa_usec_t read_index_asked_at = 0;
// True once the server has reported an underflow while starved.
static bool underflow_seen = false;
// Frames the server may still ask for ahead of real time, in frames x 10^6 (so that the
// refill at 48000 per second loses no fraction), and when it was last refilled.
static int64_t burst_left = 0;
static pa_usec_t burst_refilled_at = 0;
// When the reading that is under way was asked for.
static pa_usec_t reading_asked_at = 0;
// Fires READ_INDEX_PAUSE_US after a reading, for the next; made once the stream is ready.
static pa_time_event* reading_timer = nullptr;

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

static void on_reading(pa_stream* stream, int success, void*);

// Asks the server for its read and write indexes; on_reading gets the answer.
static void ask_for_reading(pa_stream* stream) {
  reading_asked_at = pa_rtclock_now();
  pa_operation* operation = pa_stream_update_timing_info(stream, on_reading, nullptr);
  if (operation) {
    pa_operation_unref(operation);
  } else {
    pa_context_rttime_restart(audio_context, reading_timer,
                              reading_asked_at + READ_INDEX_PAUSE_US);
  }
}

// The server has run out of frames: with no pre-buffering its read index runs on, past the
// write index, and whatever is written at the write index from now on lands behind the
// read index, where the server drops it. Nothing is written until the read index is known
// to move in real time again (two readings, see on_reading).
static void starve(pa_stream* stream) {
  stream_starved = true;
  read_index_asked_at = 0;
  ask_for_reading(stream);
}

static void on_stream_underflow(pa_stream* stream, void*) {
  underflow_seen = true;
  if (!stream_starved) starve(stream);  // else already waiting for the readings
}

static void on_reading_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
  if (stream_starved && audio_stream) ask_for_reading(audio_stream);
}

// The audio thread: iterates the PulseAudio main loop for as long as the process lives.
static void* audio_thread_main(void*) {
  std::lock_guard<std::recursive_mutex> hold(audio_lock);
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

  for (;;) {
    pa_context_state_t state = pa_context_get_state(audio_context);
    if (state == PA_CONTEXT_READY) break;
    if (state > PA_CONTEXT_READY || set_up_expired) {  // failed, terminated or too late
      fail_set_up();
      return;
    }
    pa_mainloop_iterate(audio_mainloop, 1, nullptr);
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
  for (;;) {
    pa_stream_state_t state = pa_stream_get_state(audio_stream);
    if (state == PA_STREAM_READY) break;
    if (state > PA_STREAM_READY || set_up_expired) {  // failed, terminated or too late
      fail_set_up();
      return;
    }
    pa_mainloop_iterate(audio_mainloop, 1, nullptr);
  }

  // Ready in time: the timer must not fire later on the audio thread.
  if (set_up_timer) pa_mainloop_get_api(audio_mainloop)->time_free(set_up_timer);
  // Disabled until an underflow needs it.
  reading_timer = pa_context_rttime_new(audio_context, PA_USEC_INVALID, on_reading_timer,
                                        nullptr);

  // From here on only the audio thread iterates the loop; its poll releases the lock.
  pa_mainloop_set_poll_func(audio_mainloop, release_during_poll, nullptr);
  audio_running = true;
  pthread_create(&audio_thread, nullptr, audio_thread_main, nullptr);
}

bool stream_is_playing() {
  if (!audio_stream) return false;
  std::lock_guard<std::recursive_mutex> hold(audio_lock);
  // 1 while corked, negative while the stream is not ready: neither is playing.
  return pa_stream_is_corked(audio_stream) == 0;
}

void resume_stream() {
  if (!audio_stream) return;
  std::lock_guard<std::recursive_mutex> hold(audio_lock);
  pa_operation* operation = pa_stream_cork(audio_stream, 0, nullptr, nullptr);
  if (operation) pa_operation_unref(operation);  // not waited for
}

// Keeps a copy of frames just made, numbered from first on, in recent_frames.
static void keep_recent(const int16_t* frames, uint64_t first, uint32_t frame_count) {
  while (frame_count > 0) {
    uint32_t slot = static_cast<uint32_t>(first % RECENT_FRAMES);
    uint32_t run = RECENT_FRAMES - slot < frame_count ? RECENT_FRAMES - slot : frame_count;
    std::memcpy(recent_frames + 2 * slot, frames, run * FRAME_BYTES);
    frames += 2 * run;
    first += run;
    frame_count -= run;
  }
}

// Writes frame_count frames of recent_frames, from frame number first on, in at most two
// writes (the slots may wrap round); the first at offset bytes past the write index.
static void write_recent(pa_stream* stream, uint64_t first, uint32_t frame_count,
                         int64_t offset) {
  while (frame_count > 0) {
    uint32_t slot = static_cast<uint32_t>(first % RECENT_FRAMES);
    uint32_t run = RECENT_FRAMES - slot < frame_count ? RECENT_FRAMES - slot : frame_count;
    pa_stream_write(stream, recent_frames + 2 * slot, run * FRAME_BYTES, nullptr, offset,
                    PA_SEEK_RELATIVE);
    offset = 0;
    first += run;
    frame_count -= run;
  }
}

// Makes frame_count new frames of player into buffers the library lends
// (pa_stream_begin_write), two frames at a time (an odd count ends with a single frame),
// keeps a copy and writes them; the first write goes where seek and offset say, the rest
// follow it. Should the library lend less than was asked, the rest follows in further
// writes of the same kind; a buffer that cannot be had ends the writing early, and the
// next request asks for the rest.
static void write_new(pa_stream* stream, ModulePlayer& player, size_t frame_count,
                      int64_t offset, pa_seek_mode_t seek) {
  while (frame_count > 0) {
    void* buffer = nullptr;
    size_t buffer_bytes = frame_count * FRAME_BYTES;
    if (pa_stream_begin_write(stream, &buffer, &buffer_bytes) < 0 || !buffer) return;
    size_t frames = buffer_bytes / FRAME_BYTES;
    if (frames > frame_count) frames = frame_count;
    if (frames == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    make_frames(player, static_cast<int16_t*>(buffer), static_cast<uint32_t>(frames));
    keep_recent(static_cast<int16_t*>(buffer), frames_written, static_cast<uint32_t>(frames));
    pa_stream_write(stream, buffer, frames * FRAME_BYTES, nullptr, offset, seek);
    offset = 0;
    seek = PA_SEEK_RELATIVE;
    frames_written += frames;
    frame_count -= frames;
  }
}

// A full allowance of frames ahead of real time, from now on.
static void refill_burst() {
  burst_left = BURST_FRAMES * US_PER_SECOND;
  burst_refilled_at = pa_rtclock_now();
}

// How many of frame_count frames may be written now without running BURST_FRAMES ahead of
// real time; takes them from the allowance.
static size_t take_from_burst(size_t frame_count) {
  pa_usec_t now = pa_rtclock_now();
  burst_left += static_cast<int64_t>(now - burst_refilled_at) * OUTPUT_RATE;
  burst_refilled_at = now;
  if (burst_left > BURST_FRAMES * US_PER_SECOND) burst_left = BURST_FRAMES * US_PER_SECOND;
  int64_t allowed = burst_left / US_PER_SECOND;
  if (static_cast<int64_t>(frame_count) > allowed) frame_count = static_cast<size_t>(allowed);
  burst_left -= static_cast<int64_t>(frame_count) * US_PER_SECOND;
  return frame_count;
}

// Bytes of frames in the time from then to now (microseconds), rounded up.
static int64_t bytes_since(pa_usec_t then, pa_usec_t now) {
  int64_t us = now > then ? static_cast<int64_t>(now - then) : 0;
  return (us * BYTES_PER_SECOND + 999999) / 1000000;
}

// The song goes on after an underflow, once the read index moves in real time again.
// read_index: as the server last reported it, asked for at asked_at. What was written at or
// past the index where the server ran dry (pa_stream_get_underflow_index) reached it only
// after its read index had passed, and was dropped: those frames are written again, from
// recent_frames, then new frames up to the target length, all in one run that starts
// RESUME_MARGIN_BYTES past where the read index is now at the latest. The gap is skipped
// with the offset of a PA_SEEK_RELATIVE write, which the library and the server both count
// as written: so the server's requests go on as before, for the target length, and what it
// asked for while it ran dry is not made in a burst (the song position, which the scenes
// follow, would then race ahead of the sound).
static void resume_after_underflow(pa_stream* stream, ModulePlayer& player, int64_t read_index,
                                   pa_usec_t asked_at) {
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  if (!timing || timing->write_index_corrupt) return;  // asked again by the caller
  int64_t write_index = timing->write_index;
  // Ran dry, but its report is still on the way: the next reading.
  if (write_index <= read_index && !underflow_seen) return;
  stream_starved = false;
  underflow_seen = false;
  stream_started = true;  // an underflow before the first write: the run starts here
  refill_burst();
  if (write_index > read_index) return;  // frames arrived after all: the server plays again

  uint64_t lost = 0;
  int64_t underflow_index = pa_stream_get_underflow_index(stream);
  if (underflow_index >= 0 && write_index > underflow_index)
    lost = static_cast<uint64_t>(write_index - underflow_index) / FRAME_BYTES;
  if (lost > frames_written) lost = frames_written;
  if (lost > RECENT_FRAMES) lost = RECENT_FRAMES;

  int64_t resume_at = read_index + bytes_since(asked_at, pa_rtclock_now()) + RESUME_MARGIN_BYTES;
  int64_t offset = resume_at - write_index;
  offset += (FRAME_BYTES - offset % FRAME_BYTES) % FRAME_BYTES;  // whole frames
  if (lost > 0) {
    write_recent(stream, frames_written - lost, static_cast<uint32_t>(lost), offset);
    offset = 0;
  }
  if (lost < TARGET_FRAMES)
    write_new(stream, player, TARGET_FRAMES - lost, offset, PA_SEEK_RELATIVE);
}

// A reading of the server's indexes while starved. The first only sets the mark; each
// later one either shows the read index moving in real time since the mark, and the song
// of the published player goes on, or becomes the mark for the next.
static void on_reading(pa_stream* stream, int success, void*) {
  if (!stream_starved) return;
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  pa_usec_t now = pa_rtclock_now();
  if (success && timing && !timing->read_index_corrupt) {
    // Starved implies a write was made, so a player is published; without one, the
    // output waits on rather than write frames that nothing made.
    ModulePlayer* player = active_player.load(std::memory_order_acquire);
    bool steady = player && read_index_asked_at != 0 &&
                  timing->read_index - read_index_seen <=
                      bytes_since(read_index_asked_at, now) + READ_INDEX_SLACK_BYTES;
    if (steady) {
      resume_after_underflow(stream, *player, timing->read_index, reading_asked_at);
      if (!stream_starved) return;
    }
    read_index_seen = timing->read_index;
    read_index_asked_at = reading_asked_at;
  }
  pa_context_rttime_restart(audio_context, reading_timer, now + READ_INDEX_PAUSE_US);
}

// Each request is answered with new frames from make_frames, written at the write index
// (PA_SEEK_RELATIVE) in buffers that the library lends (write_new).
//
// Nothing the mixer makes is thrown away. The server plays from its read index, which with
// no pre-buffering runs on in real time whatever the stream holds, and drops what is
// written behind it. So the first write of the run goes to the read index
// (PA_SEEK_RELATIVE_ON_READ: the server may have read past the stream's start by the time
// it arrives), no longer than the target length; and after an underflow nothing is written
// until resume_after_underflow goes on with the song past the read index. A server that
// asks for more than BURST_FRAMES ahead of real time is taken as one that ran dry (its
// report may come after its requests).
void on_stream_write(pa_stream* stream, size_t byte_count, void*) {
  if (!stream || byte_count == 0) return;
  if (!stream_is_playing()) return;
  ModulePlayer* player = active_player.load(std::memory_order_acquire);
  if (!player) return;
  if (stream_starved) return;  // it would land behind the read index

  size_t frames = byte_count / FRAME_BYTES;
  if (!stream_started) {
    stream_started = true;
    refill_burst();
    if (frames > TARGET_FRAMES) frames = TARGET_FRAMES;
    write_new(stream, *player, take_from_burst(frames), 0, PA_SEEK_RELATIVE_ON_READ);
    return;
  }
  size_t allowed = take_from_burst(frames);
  write_new(stream, *player, allowed, 0, PA_SEEK_RELATIVE);
  if (allowed < frames) {
    underflow_seen = false;
    starve(stream);
  }
}
