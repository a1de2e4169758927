// What the PulseAudio output decides: what each request of the server gets, when the
// output stops writing, and where and what it writes when the song goes on after an
// underflow. Every sample frame the mixer makes is heard: those an underflow kept from
// being heard are written again from the ring, an allowance of frames ahead of real time
// (the burst) tells a server that runs through time it missed from one that plays, and
// each write goes where the server will still play it. Integer arithmetic on the state
// handed in; audio_writing.cpp makes the library calls.
#include "music/audio_decisions.hpp"

#include <cstdint>

// ---- constants ---------------------------------------------------------------------------

static constexpr int64_t FRAME_BYTES = 4;
static constexpr int64_t BYTES_PER_SECOND = int64_t{OUTPUT_RATE} * FRAME_BYTES;
static constexpr int64_t US_PER_SECOND = 1000000;
// How far the read index may move beyond real time between two readings and still count
// as moving in real time, in bytes: two target lengths (80 ms), room for the server's
// reading in blocks.
static constexpr int64_t READ_INDEX_SLACK_BYTES = 2 * TARGET_FRAMES * FRAME_BYTES;
// How far the sample frames written may run ahead of real time (counted from the start of
// the run or the last resume), in frames: 100 ms. A server that asks for more than that in
// a burst is running through time it missed while it was stopped: what is written then
// lands behind its read index, so the output stops writing and waits as after an underflow.
static constexpr int64_t BURST_FRAMES = 4800;
// A pause in the output's writing longer than this (us), twice what the buffer holds, ran
// the server dry where the writing before it ended, unless the server was stopped too.
static constexpr uint64_t PAUSE_US = 2 * TARGET_FRAMES * US_PER_SECOND / OUTPUT_RATE;
// How far past the end of the writing before such a pause a reported underflow index may
// lie and still be taken for the server running dry there, in frames: one target length.
// A server that pads its last, partial cycle with silence moves its read index on by the
// whole cycle and reports that (pipewire-pulse: 96 frames past, its cycle 256 frames);
// what was written after the pause up to there was dropped all the same. An index further
// on shows that the server played past the pause's end (it was stopped itself, and played
// on after its continue).
static constexpr int64_t PAUSE_REACH_FRAMES = TARGET_FRAMES;

// ---- functions ---------------------------------------------------------------------------

// A full allowance of sample frames ahead of real time, from now on.
static void refill_burst(OutputState& state, uint64_t now) {
  state.burst_left = BURST_FRAMES * US_PER_SECOND;
  state.burst_refilled_at = now;
}

// How many of frame_count frames may be written now without running BURST_FRAMES ahead of
// real time; takes them from the allowance.
static uint32_t take_from_burst(OutputState& state, uint64_t now, uint32_t frame_count) {
  if (now > state.burst_refilled_at)
    state.burst_left += static_cast<int64_t>(now - state.burst_refilled_at) * OUTPUT_RATE;
  state.burst_refilled_at = now;
  if (state.burst_left > BURST_FRAMES * US_PER_SECOND)
    state.burst_left = BURST_FRAMES * US_PER_SECOND;
  int64_t allowed = state.burst_left / US_PER_SECOND;
  if (static_cast<int64_t>(frame_count) > allowed)
    frame_count = static_cast<uint32_t>(allowed);
  state.burst_left -= static_cast<int64_t>(frame_count) * US_PER_SECOND;
  return frame_count;
}

// Bytes of sample frames in the time from then to now (us), rounded up.
static int64_t bytes_since(uint64_t then, uint64_t now) {
  int64_t us = now > then ? static_cast<int64_t>(now - then) : 0;
  return (us * BYTES_PER_SECOND + US_PER_SECOND - 1) / US_PER_SECOND;
}

// Stops the writing until the read index is known to move in real time again.
static void starve(OutputState& state) {
  state.starved = true;
  state.read_index_asked_at = 0;
}

RequestAnswer answer_request(OutputState& state, uint64_t now, uint32_t frames_asked,
                             bool with_player) {
  RequestAnswer answer{0, false, false};
  if (!with_player || state.starved || frames_asked == 0) return answer;
  if (!state.started) {
    state.started = true;
    state.paused_at_frame = -1;
    refill_burst(state, now);
    if (frames_asked > TARGET_FRAMES) frames_asked = TARGET_FRAMES;
    answer.new_frames = take_from_burst(state, now, frames_asked);
    answer.on_read = true;
    state.last_write_at = now;
    return answer;
  }
  if (now > state.last_write_at + PAUSE_US)
    state.paused_at_frame = static_cast<int64_t>(state.frames_written);
  state.last_write_at = now;
  answer.new_frames = take_from_burst(state, now, frames_asked);
  if (answer.new_frames < frames_asked) {
    starve(state);
    state.underflow_seen = false;
    answer.starve = true;
  }
  return answer;
}

void count_written(OutputState& state, uint32_t frames) { state.frames_written += frames; }

bool note_underflow(OutputState& state, int64_t index) {
  state.underflow_seen = true;
  // A later report of the same starvation carries a later index: the server reports again
  // when what was written after it ran dry reaches it behind its read index; the first
  // one says where it ran dry.
  if (index >= 0 && (state.dry_index < 0 || index < state.dry_index)) state.dry_index = index;
  if (state.starved) return false;  // already waiting for the readings
  starve(state);
  return true;
}

void start_reading(OutputState& state, uint64_t now) { state.reading_asked_at = now; }

// The song goes on after an underflow (see ReadingAnswer for the plan): what was written
// at or past where the server ran dry reached it only after its read index had passed, and
// was dropped; those frames are written again from the ring, then new frames up to the
// target length. They are placed from the server's own read index, not from the one it
// reports, which can lag behind (pipewire-pulse, running through the cycles that a
// stopped daemon missed, now and then leaves a quantum out of the index it reports): the
// reported index plus the time since it was asked for, then a flush, which sets the write
// index to the server's own read index, then the margin of silence, written: the part of
// pipewire-pulse's ring that a seek skips would play what the ring held there before.
static ReadingAnswer resume(OutputState& state, uint64_t now, int64_t read_index,
                            bool write_index_known, int64_t write_index) {
  ReadingAnswer answer{ReadingOutcome::ASK_AGAIN, 0, false, 0, 0, 0, 0};
  if (!write_index_known) return answer;
  // Ran dry, but its report is still on the way: the next reading.
  if (write_index <= read_index && !state.underflow_seen) return answer;
  state.starved = false;
  state.underflow_seen = false;
  int64_t dry_index = state.dry_index;
  state.dry_index = -1;
  int64_t paused_at = state.paused_at_frame;
  state.paused_at_frame = -1;
  state.started = true;  // an underflow before the first write: the run starts here
  state.last_write_at = now;
  refill_burst(state, now);
  // Frames arrived after all: the server plays again. (This trusts the reported indexes: a
  // reported read index that lags by more than the stream ran dry would hide a stream that
  // plays nothing. After a stop the stream runs dry for seconds, the lag measured is at
  // most ten quanta, some 50 ms.)
  if (write_index > read_index) {
    answer.outcome = ReadingOutcome::PLAYS_AGAIN;
    return answer;
  }
  uint64_t lost = 0;
  if (dry_index >= 0 && write_index > dry_index)
    lost = static_cast<uint64_t>(write_index - dry_index) / FRAME_BYTES;
  if (dry_index >= 0 && paused_at >= 0) {
    uint64_t since_pause = state.frames_written - static_cast<uint64_t>(paused_at);
    if (since_pause > lost && since_pause - lost < PAUSE_REACH_FRAMES) lost = since_pause;
  }
  if (lost > state.frames_written) lost = state.frames_written;
  if (lost > RECENT_FRAMES) lost = RECENT_FRAMES;

  int64_t skip = read_index + bytes_since(state.reading_asked_at, now) - write_index;
  skip += (FRAME_BYTES - skip % FRAME_BYTES) % FRAME_BYTES;  // whole frames
  answer.outcome = ReadingOutcome::RESUME;
  answer.skip_bytes = skip;
  answer.flush = true;
  answer.margin_frames = RESUME_MARGIN_FRAMES;
  answer.again_from = state.frames_written - lost;
  answer.again_count = static_cast<uint32_t>(lost);
  answer.new_frames = lost < TARGET_FRAMES ? TARGET_FRAMES - static_cast<uint32_t>(lost) : 0;
  return answer;
}

// The first reading while starved only sets the mark; each later one either shows the
// read index moving in real time since the mark, and the song goes on, or becomes the
// mark for the next. A server that was stopped runs through the time it missed at many
// times real time first.
ReadingAnswer answer_reading(OutputState& state, uint64_t now, bool valid, int64_t read_index,
                             bool write_index_known, int64_t write_index, bool with_player) {
  ReadingAnswer answer{ReadingOutcome::IGNORED, 0, false, 0, 0, 0, 0};
  if (!state.starved) return answer;
  answer.outcome = ReadingOutcome::ASK_AGAIN;
  if (!valid) return answer;
  // Without a player the output waits on rather than write sample frames nothing made.
  bool steady = with_player && state.read_index_asked_at != 0 &&
                read_index - state.read_index_seen <=
                    bytes_since(state.read_index_asked_at, now) + READ_INDEX_SLACK_BYTES;
  if (steady) {
    answer = resume(state, now, read_index, write_index_known, write_index);
    if (!state.starved) return answer;
  }
  state.read_index_seen = read_index;
  state.read_index_asked_at = state.reading_asked_at;
  return answer;
}
