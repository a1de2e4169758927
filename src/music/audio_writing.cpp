// The PulseAudio output's writing: the library calls that carry out what the output
// decides (audio_decisions.cpp) for each request of the server, each underflow report and
// each reading of the server's indexes, and the ring of recent sample frames those
// decisions write again. Everything here runs inside iterations of the stream's main loop
// (audio_output.cpp says on which thread).
#include "music/audio_writing.hpp"

#include <pulse/pulseaudio.h>
#include <atomic>
#include <cstdint>
#include <cstring>
#include "music/audio_decisions.hpp"
#include "music/audio_output.hpp"
#include "music/mixer.hpp"
#include "music/module.hpp"

// ---- constants ---------------------------------------------------------------------------

static constexpr uint32_t FRAME_BYTES = 4;

// ---- program-wide state ------------------------------------------------------------------

// The audio thread's record of the stream (only it touches these):
// What the decisions hold.
static OutputState output_state;
// The last RECENT_FRAMES sample frames written, frame n in slot n % RECENT_FRAMES, left
// then right.
static int16_t recent_frames[RECENT_FRAMES * 2];
// Fires READ_INDEX_PAUSE_US after a reading, for the next; made once the stream is ready.
static pa_time_event* reading_timer = nullptr;
// The silence written ahead of the song when it goes on after an underflow.
static const int16_t resume_silence[RESUME_MARGIN_FRAMES * 2] = {};

// ---- functions ---------------------------------------------------------------------------

static void on_reading(pa_stream* stream, int success, void*);

// Asks the server for its read and write indexes; on_reading gets the answer.
static void ask_for_reading(pa_stream* stream) {
  pa_usec_t now = pa_rtclock_now();
  start_reading(output_state, now);
  pa_operation* operation = pa_stream_update_timing_info(stream, on_reading, nullptr);
  if (operation) {
    pa_operation_unref(operation);
  } else {
    pa_context_rttime_restart(pa_stream_get_context(stream), reading_timer,
                              now + READ_INDEX_PAUSE_US);
  }
}

// The server has run out of sample frames: with no pre-buffering its read index runs on,
// past the write index, and whatever is written at the write index from now on lands behind
// the read index, where the server drops it. Nothing is written until the read index is
// known to move in real time again (two readings, see answer_reading).
void on_stream_underflow(pa_stream* stream, void*) {
  if (note_underflow(output_state, pa_stream_get_underflow_index(stream)))
    ask_for_reading(stream);
}

// The reading timer's stream is the one it was made for (prepare_underflow_readings).
static void on_reading_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                             void* stream) {
  if (output_state.starved) ask_for_reading(static_cast<pa_stream*>(stream));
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
    keep_recent(static_cast<int16_t*>(buffer), output_state.frames_written,
                static_cast<uint32_t>(frames));
    pa_stream_write(stream, buffer, frames * FRAME_BYTES, nullptr, 0, seek);
    seek = PA_SEEK_RELATIVE;
    count_written(output_state, static_cast<uint32_t>(frames));
    frame_count -= frames;
  }
}

// A reading of the server's indexes while starved, carried out as answer_reading
// decides; the song goes on with the published player.
static void on_reading(pa_stream* stream, int success, void*) {
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  pa_usec_t now = pa_rtclock_now();
  // Every program here publishes its player before it uncorks the stream.
  ModulePlayer* player = active_player.load(std::memory_order_acquire);
  bool valid = success && timing && !timing->read_index_corrupt;
  ReadingAnswer answer = answer_reading(
      output_state, now, valid, valid ? timing->read_index : 0,
      valid && !timing->write_index_corrupt, valid ? timing->write_index : 0, player);
  switch (answer.outcome) {
    case ReadingOutcome::IGNORED:
    case ReadingOutcome::PLAYS_AGAIN:
      return;
    case ReadingOutcome::ASK_AGAIN:
      pa_context_rttime_restart(pa_stream_get_context(stream), reading_timer,
                                now + READ_INDEX_PAUSE_US);
      return;
    case ReadingOutcome::RESUME:
      break;
  }
  // One frame of silence at the server's read index as it is by now: the gap up to it is
  // skipped with the offset of a PA_SEEK_RELATIVE write, which the library and the server
  // both count as written: what the server asked for while it ran dry is cancelled, not
  // made in a burst (the song position, which the scenes follow, would then race ahead of
  // the sound). The flush is not waited for: the writes follow it in order.
  pa_stream_write(stream, resume_silence, FRAME_BYTES, nullptr, answer.skip_bytes,
                  PA_SEEK_RELATIVE);
  if (answer.flush) {
    pa_operation* flush = pa_stream_flush(stream, nullptr, nullptr);
    if (flush) pa_operation_unref(flush);
  }
  pa_stream_write(stream, resume_silence, answer.margin_frames * FRAME_BYTES, nullptr, 0,
                  PA_SEEK_RELATIVE);
  write_recent(stream, answer.again_from, answer.again_count);
  write_new(stream, *player, answer.new_frames, PA_SEEK_RELATIVE);
}

// Each request is answered as answer_request decides, with new sample frames from
// make_frames written in buffers that the library lends (write_new): the first write of
// the run at the read index (the server may have read past the stream's start by the time
// it arrives), the others at the write index; nothing while starved, for it would land
// behind the read index.
void on_stream_write(pa_stream* stream, size_t byte_count, void*) {
  if (!stream || byte_count == 0) return;
  // Whether the stream plays, asked of the library directly: this runs inside an
  // iteration, whose thread holds the lock that stream_is_playing takes. 1 while corked,
  // negative while the stream is not ready: neither is playing.
  bool playing = pa_stream_is_corked(stream) == 0;
  ModulePlayer* player = active_player.load(std::memory_order_acquire);
  size_t frames = byte_count / FRAME_BYTES;
  if (frames > RECENT_FRAMES) frames = RECENT_FRAMES;  // still more than a burst allows
  RequestAnswer answer = answer_request(output_state, pa_rtclock_now(),
                                        static_cast<uint32_t>(frames), playing && player);
  if (answer.new_frames > 0)
    write_new(stream, *player, answer.new_frames,
              answer.on_read ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE);
  if (answer.starve) ask_for_reading(stream);
}
