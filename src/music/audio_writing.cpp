// The PulseAudio output's writing: what each request of the server gets, and how the
// song goes on after an underflow. Every sample frame the mixer makes is heard: a copy of
// the last ones is kept (recent_frames) to be written again where an underflow dropped
// them, an allowance of sample frames ahead of real time (the burst) tells a server that
// runs through time it missed from one that plays, and each write goes where the server
// will still play it (on_stream_write and resume_after_underflow say how). Everything here
// runs inside iterations of the stream's main loop (audio_output.cpp says on which thread).
#include "music/audio_writing.hpp"

#include <pulse/pulseaudio.h>
#include <atomic>
#include <cstdint>
#include <cstring>
#include "music/audio_output.hpp"
#include "music/mixer.hpp"
#include "music/module.hpp"

// ---- constants ---------------------------------------------------------------------------

static constexpr uint32_t FRAME_BYTES = 4;
static constexpr int64_t BYTES_PER_SECOND = int64_t{OUTPUT_RATE} * FRAME_BYTES;
// The target length in sample frames: 40 ms, as the stream's buffer attributes ask
// (PLAYBACK_BUFFER, audio_output.cpp).
static constexpr uint32_t TARGET_FRAMES = OUTPUT_RATE * 40 / 1000;

// Sample frames kept after they were written, so that those an underflow kept from being
// heard can be written again (see on_stream_write): 1.37 s, more than the server asks for
// while it runs dry before its report of the underflow arrives, plus what one main-loop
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
// How far the sample frames written may run ahead of real time (counted from the start of
// the run or the last resume), in frames: 100 ms. A server that asks for more than that in
// a burst is running through time it missed while it was stopped: what is written then
// lands behind its read index, so the output stops writing and waits as after an underflow.
static constexpr int64_t BURST_FRAMES = 4800;
static constexpr int64_t US_PER_SECOND = 1000000;
// How far past the server's read index the song goes on after an underflow: one target
// length (40 ms) of silence, room for the server's cycles between the flush and the write
// that follows it, so that none of the song lands behind the read index.
static constexpr uint32_t RESUME_MARGIN_FRAMES = TARGET_FRAMES;

// ---- program-wide state ------------------------------------------------------------------

// The audio thread's record of the stream (only it touches these):
// Sample frames handed to the stream so far; frame n of the song is the n-th written.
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
// Where the server first ran dry since the song last went on (the earliest index of its
// underflow reports meanwhile, bytes); -1: no report yet. A later report of the same
// starvation carries a later index: the server reports again when what was written after
// it ran dry reaches it behind its read index, and pa_stream_get_underflow_index then
// gives only that one, which would leave those frames out.
static int64_t dry_index = -1;
// Sample frames the server may still ask for ahead of real time, in frames x 10^6 (so that
// the refill at 48000 per second loses no fraction), and when it was last refilled.
static int64_t burst_left = 0;
static pa_usec_t burst_refilled_at = 0;
// When the reading that is under way was asked for.
static pa_usec_t reading_asked_at = 0;
// Fires READ_INDEX_PAUSE_US after a reading, for the next; made once the stream is ready.
static pa_time_event* reading_timer = nullptr;
// The silence written ahead of the song when it goes on after an underflow.
static const int16_t resume_silence[RESUME_MARGIN_FRAMES * 2] = {};

// ---- functions ---------------------------------------------------------------------------

static void on_reading(pa_stream* stream, int success, void*);

// Asks the server for its read and write indexes; on_reading gets the answer.
static void ask_for_reading(pa_stream* stream) {
  reading_asked_at = pa_rtclock_now();
  pa_operation* operation = pa_stream_update_timing_info(stream, on_reading, nullptr);
  if (operation) {
    pa_operation_unref(operation);
  } else {
    pa_context_rttime_restart(pa_stream_get_context(stream), reading_timer,
                              reading_asked_at + READ_INDEX_PAUSE_US);
  }
}

// The server has run out of sample frames: with no pre-buffering its read index runs on,
// past the write index, and whatever is written at the write index from now on lands behind
// the read index, where the server drops it. Nothing is written until the read index is
// known to move in real time again (two readings, see on_reading).
static void starve(pa_stream* stream) {
  stream_starved = true;
  read_index_asked_at = 0;
  ask_for_reading(stream);
}

void on_stream_underflow(pa_stream* stream, void*) {
  underflow_seen = true;
  int64_t index = pa_stream_get_underflow_index(stream);
  if (index >= 0 && (dry_index < 0 || index < dry_index)) dry_index = index;
  if (!stream_starved) starve(stream);  // else already waiting for the readings
}

// The reading timer's stream is the one it was made for (prepare_underflow_readings).
static void on_reading_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                             void* stream) {
  if (stream_starved) ask_for_reading(static_cast<pa_stream*>(stream));
}

void prepare_underflow_readings(pa_stream* stream) {
  // Disabled until an underflow needs it.
  reading_timer = pa_context_rttime_new(pa_stream_get_context(stream), PA_USEC_INVALID,
                                        on_reading_timer, stream);
}

// Keeps a copy of sample frames just made, numbered from first on, in recent_frames.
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

// Writes frame_count sample frames of recent_frames, from frame number first on, at the
// write index, in at most two writes (the slots may wrap round).
static void write_recent(pa_stream* stream, uint64_t first, uint32_t frame_count) {
  while (frame_count > 0) {
    uint32_t slot = static_cast<uint32_t>(first % RECENT_FRAMES);
    uint32_t run = RECENT_FRAMES - slot < frame_count ? RECENT_FRAMES - slot : frame_count;
    pa_stream_write(stream, recent_frames + 2 * slot, run * FRAME_BYTES, nullptr, 0,
                    PA_SEEK_RELATIVE);
    first += run;
    frame_count -= run;
  }
}

// Makes frame_count new sample frames of player into buffers the library lends
// (pa_stream_begin_write), two frames at a time (an odd count ends with a single frame),
// keeps a copy and writes them; the first write goes where seek says, the rest follow
// it. Should the library lend less than was asked, the rest follows in further
// writes of the same kind; a buffer that cannot be had ends the writing early, and the
// next request asks for the rest.
static void write_new(pa_stream* stream, ModulePlayer& player, size_t frame_count,
                      pa_seek_mode_t seek) {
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
    pa_stream_write(stream, buffer, frames * FRAME_BYTES, nullptr, 0, seek);
    seek = PA_SEEK_RELATIVE;
    frames_written += frames;
    frame_count -= frames;
  }
}

// A full allowance of sample frames ahead of real time, from now on.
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

// Bytes of sample frames in the time from then to now (microseconds), rounded up.
static int64_t bytes_since(pa_usec_t then, pa_usec_t now) {
  int64_t us = now > then ? static_cast<int64_t>(now - then) : 0;
  return (us * BYTES_PER_SECOND + 999999) / 1000000;
}

// The song goes on after an underflow, once the read index moves in real time again.
// read_index: as the server last reported it, asked for at asked_at. What was written at or
// past the index where the server first ran dry (dry_index) reached it only after its read
// index had passed, and was dropped: those frames are written again, from recent_frames,
// then new frames up to the target length.
//
// They are placed from the server's own read index, not from the one it reports, which
// can lag behind: pipewire-pulse, running through the cycles that a stopped daemon
// missed, moves its ring's read index on by a quantum each cycle and now and then leaves
// one out of the index it reports (two to ten quanta measured after a stop); a song placed
// past the reported index then lands behind the real one, and so does every write after
// it, for good. So the output goes on in three steps, which the server takes in order:
//   1. one sample frame of silence at the reported read index, as it is by now: the gap up
//      to it is skipped with the offset of a PA_SEEK_RELATIVE write, which the library and
//      the server both count as written: what the server asked for while it ran dry is
//      cancelled, not made in a burst (the song position, which the scenes follow, would
//      then race ahead of the sound), and what stays asked for is what a stream with an
//      empty buffer has;
//   2. a flush, which sets the write index to the server's read index (and, on
//      pipewire-pulse, its ring's) and drops that frame;
//   3. RESUME_MARGIN_FRAMES of silence, room for the cycles the server may run between the
//      flush and the writes, then the dropped frames and the new ones. The silence is
//      written, not skipped: the part of pipewire-pulse's ring that a seek skips would
//      play what the ring held there before.
// From there the server's requests go on as before, for the target length.
static void resume_after_underflow(pa_stream* stream, ModulePlayer& player,
                                   int64_t read_index, pa_usec_t asked_at) {
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  if (!timing || timing->write_index_corrupt) return;  // asked again by the caller
  int64_t write_index = timing->write_index;
  // Ran dry, but its report is still on the way: the next reading.
  if (write_index <= read_index && !underflow_seen) return;
  stream_starved = false;
  underflow_seen = false;
  int64_t underflow_index = dry_index;
  dry_index = -1;
  stream_started = true;  // an underflow before the first write: the run starts here
  refill_burst();
  // Frames arrived after all: the server plays again. (This trusts the reported indexes: a
  // reported read index that lags by more than the stream ran dry would hide a stream that
  // plays nothing. After a stop the stream runs dry for seconds, the lag measured is at
  // most ten quanta, some 50 ms.)
  if (write_index > read_index) return;

  uint64_t lost = 0;
  if (underflow_index >= 0 && write_index > underflow_index)
    lost = static_cast<uint64_t>(write_index - underflow_index) / FRAME_BYTES;
  if (lost > frames_written) lost = frames_written;
  if (lost > RECENT_FRAMES) lost = RECENT_FRAMES;

  int64_t skip = read_index + bytes_since(asked_at, pa_rtclock_now()) - write_index;
  skip += (FRAME_BYTES - skip % FRAME_BYTES) % FRAME_BYTES;  // whole frames
  pa_stream_write(stream, resume_silence, FRAME_BYTES, nullptr, skip, PA_SEEK_RELATIVE);
  pa_operation* flush = pa_stream_flush(stream, nullptr, nullptr);
  if (flush) pa_operation_unref(flush);  // not waited for: the writes follow it in order
  pa_stream_write(stream, resume_silence, sizeof resume_silence, nullptr, 0,
                  PA_SEEK_RELATIVE);
  if (lost > 0) write_recent(stream, frames_written - lost, static_cast<uint32_t>(lost));
  if (lost < TARGET_FRAMES)
    write_new(stream, player, TARGET_FRAMES - lost, PA_SEEK_RELATIVE);
}

// A reading of the server's indexes while starved. The first only sets the mark; each
// later one either shows the read index moving in real time since the mark, and the song
// of the published player goes on, or becomes the mark for the next.
static void on_reading(pa_stream* stream, int success, void*) {
  if (!stream_starved) return;
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  pa_usec_t now = pa_rtclock_now();
  if (success && timing && !timing->read_index_corrupt) {
    // Every program here publishes its player before it uncorks the stream, so one is
    // there; without one the output would wait on rather than write sample frames that
    // nothing made.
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
  pa_context_rttime_restart(pa_stream_get_context(stream), reading_timer,
                            now + READ_INDEX_PAUSE_US);
}

// Each request is answered with new sample frames from make_frames, written at the write
// index (PA_SEEK_RELATIVE) in buffers that the library lends (write_new).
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
  // Whether the stream plays, asked of the library directly: this runs inside an
  // iteration, whose thread holds the lock that stream_is_playing takes. 1 while corked,
  // negative while the stream is not ready: neither is playing.
  if (pa_stream_is_corked(stream) != 0) return;
  ModulePlayer* player = active_player.load(std::memory_order_acquire);
  if (!player) return;
  if (stream_starved) return;  // it would land behind the read index

  size_t frames = byte_count / FRAME_BYTES;
  if (!stream_started) {
    stream_started = true;
    refill_burst();
    if (frames > TARGET_FRAMES) frames = TARGET_FRAMES;
    write_new(stream, *player, take_from_burst(frames), PA_SEEK_RELATIVE_ON_READ);
    return;
  }
  size_t allowed = take_from_burst(frames);
  write_new(stream, *player, allowed, PA_SEEK_RELATIVE);
  if (allowed < frames) {
    underflow_seen = false;
    starve(stream);
  }
}
