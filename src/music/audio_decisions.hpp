#pragma once
// What the PulseAudio output decides (audio_decisions.cpp), apart from the library calls
// that carry it out (audio_writing.cpp): from what the server reports (its requests, its
// read, write and underflow indexes, in the order they come, and when) and what the output
// holds (the count of sample frames written, the ring of recent ones, the allowance of
// frames ahead of real time), what to write where. No library call, no clock of its own:
// every time is handed in, so a test can play any sequence of events through it.
//   sample frame:  one left and one right sample, 4 bytes; indexes are in bytes
//   starved:       from an underflow (or a burst) until the song goes on; nothing written
//   dry index:     where the server ran dry: the earliest underflow index reported, or,
//                  after a pause in the output's writing, where it had written to
//   reading:       the server's read and write indexes, asked for and answered
//   ring:          the last RECENT_FRAMES sample frames written, to be written again
#include <cstdint>
#include "music/module.hpp"

// The target length in sample frames: 40 ms, as the stream's buffer attributes ask.
inline constexpr uint32_t TARGET_FRAMES = OUTPUT_RATE * 40 / 1000;
// Sample frames kept in the ring after they were written: 1.37 s, more than the server
// asks for while it runs dry before its report of the underflow arrives, plus what one
// main-loop iteration may still hold back. A power of two, so that a frame's number
// picks its slot.
inline constexpr uint32_t RECENT_FRAMES = 65536;
// How far past the server's read index the song goes on after an underflow: one target
// length (40 ms) of silence, written (not skipped), room for the server's cycles between
// the flush and the writes that follow it.
inline constexpr uint32_t RESUME_MARGIN_FRAMES = TARGET_FRAMES;
// After an underflow: the time between two readings of the server's read index (us).
inline constexpr uint64_t READ_INDEX_PAUSE_US = 10000;

// What the output holds between events; OutputState{} before the first.
struct OutputState {
  uint64_t frames_written = 0;  // sample frames handed to the stream; frame n of the song
                                // is the n-th written
  bool started = false;         // the first frames have been written
  bool starved = false;         // nothing is written until the song goes on
  bool underflow_seen = false;  // the server reported an underflow while starved
  int64_t dry_index = -1;       // earliest underflow index since the song last went on
                                // (bytes); -1: none
  int64_t read_index_seen = 0;  // the last reading of the read index while starved (bytes)
  uint64_t read_index_asked_at = 0;  // when that reading was asked for (us); 0: none yet
  uint64_t reading_asked_at = 0;     // when the reading under way was asked for (us)
  int64_t burst_left = 0;            // frames that may still be asked for ahead of real
                                     // time, x 10^6, so that the refill loses no fraction
  uint64_t burst_refilled_at = 0;    // when it was last refilled (us)
  uint64_t last_write_at = 0;        // when frames were last written (us)
  int64_t paused_at_frame = -1;      // frames_written when a pause in writing longer than
                                     // the buffer lasts ended (the server ran dry there
                                     // unless it was stopped itself); -1: none since the
                                     // song last went on
};

// The answer to a write request.
struct RequestAnswer {
  uint32_t new_frames;  // new sample frames to make and write (none: write nothing)
  bool on_read;         // the first write of the run: it goes to the read index
                        // (PA_SEEK_RELATIVE_ON_READ), the others follow it
  bool starve;          // after writing: stop and ask for a reading (start_reading)
};

// What a reading of the server's indexes leads to.
enum class ReadingOutcome {
  IGNORED,      // not starved: nothing to do
  ASK_AGAIN,    // ask for another reading READ_INDEX_PAUSE_US from now
  PLAYS_AGAIN,  // frames arrived after all: no longer starved, nothing written
  RESUME,       // the song goes on as the plan says, in this order
};
struct ReadingAnswer {
  ReadingOutcome outcome;
  // RESUME: 1. one silent sample frame written at skip_bytes past the write index
  // (PA_SEEK_RELATIVE), at the server's read index as it is by now; 2. a flush (flush
  // true), which drops it and sets the write index to the server's own read index;
  // 3. margin_frames of silence written; 4. again_count frames of the ring written again,
  // song frames again_from ... again_from + again_count - 1; 5. new_frames new ones.
  int64_t skip_bytes;
  bool flush;
  uint32_t margin_frames;
  uint64_t again_from;
  uint32_t again_count;
  uint32_t new_frames;
};

// A write request of frames_asked sample frames at time now (us); with_player: a player
// is published and the stream is uncorked (else nothing is written).
RequestAnswer answer_request(OutputState& state, uint64_t now, uint32_t frames_asked,
                             bool with_player);
// frames sample frames were written (fewer than asked when the library lent less).
void count_written(OutputState& state, uint32_t frames);
// The server reported an underflow at index (bytes; negative: unknown). True: a reading
// is to be asked for now (start_reading), the output was not starved yet.
bool note_underflow(OutputState& state, int64_t index);
// A reading is asked for at now (us).
void start_reading(OutputState& state, uint64_t now);
// A reading answered at now (us). valid: the server answered and the read index is good;
// read_index as reported; write_index_known: the library's write index is good, and
// write_index is it; with_player: a player is published.
ReadingAnswer answer_reading(OutputState& state, uint64_t now, bool valid, int64_t read_index,
                             bool write_index_known, int64_t write_index, bool with_player);
