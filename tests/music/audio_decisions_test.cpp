// The output's decisions (audio_decisions.cpp) through sequences of what a server reports:
// requests, underflow reports and readings of its indexes, with the time of each. Each
// sequence is played on a fresh OutputState and every answer is checked. Indexes are given
// in sample frames and handed over in bytes; the first write of a run lands at index 0, so
// the write index is four bytes per frame written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include "music/audio_decisions.hpp"

namespace {

enum class Event { REQUEST, UNDERFLOW, READING };

// The write index of a reading is what was written (WRITTEN) or unknown to the library.
constexpr int64_t WRITTEN = -1;
constexpr int64_t UNKNOWN = -2;

struct Step {
  Event event;
  uint64_t at;          // when it happens (us); READING: when it is answered
  int64_t frames;       // REQUEST: frames asked; UNDERFLOW: the index, in frames;
                        // READING: the reported read index, in frames
  int repeat = 1;       // REQUEST: asked this many times, every `every` us
  uint64_t every = 0;
  // REQUEST: new frames written each time and whether the output then starves.
  // UNDERFLOW: `starve`: a reading is asked for.
  uint32_t expect_new = 0;
  bool expect_on_read = false;
  bool expect_starve = false;
  // READING: when it was asked for, the write index, and what it leads to.
  uint64_t asked_at = 0;
  int64_t write_index = WRITTEN;
  ReadingOutcome expect_outcome = ReadingOutcome::ASK_AGAIN;
  int64_t expect_skip = 0;  // bytes
  uint64_t expect_again_from = 0;
  uint32_t expect_again = 0;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

constexpr uint64_t T0 = 1000000;  // the first request (us)
constexpr uint64_t MS = 1000;

Step request(uint64_t at, int64_t frames, uint32_t written, int repeat = 1,
             uint64_t every = 0, bool starve = false) {
  Step step{Event::REQUEST, at, frames};
  step.repeat = repeat;
  step.every = every;
  step.expect_new = written;
  step.expect_starve = starve;
  return step;
}

// The first request of a run: TARGET_FRAMES of it at the read index.
Step first_request() {
  Step step = request(T0, 2 * TARGET_FRAMES, TARGET_FRAMES);
  step.expect_on_read = true;
  return step;
}

// Requests of 480 frames, 10 ms apart, as the server asks for them while it plays: ten of
// them make 6,720 frames written in all by T0 + 100 ms.
Step playing(int repeat = 10) { return request(T0 + 10 * MS, 480, 480, repeat, 10 * MS); }

Step underflow(uint64_t at, int64_t index, bool asks) {
  Step step{Event::UNDERFLOW, at, index};
  step.expect_starve = asks;
  return step;
}

Step reading(uint64_t asked_at, uint64_t at, int64_t read_index,
             ReadingOutcome outcome = ReadingOutcome::ASK_AGAIN) {
  Step step{Event::READING, at, read_index};
  step.asked_at = asked_at;
  step.expect_outcome = outcome;
  return step;
}

Step resumed(uint64_t asked_at, uint64_t at, int64_t read_index, int64_t skip,
             uint64_t again_from, uint32_t again) {
  Step step = reading(asked_at, at, read_index, ReadingOutcome::RESUME);
  step.expect_skip = skip;
  step.expect_again_from = again_from;
  step.expect_again = again;
  return step;
}

constexpr uint64_t AFTER_STOP = T0 + 1100 * MS;  // the intro continued after 1 s

const Sequence SEQUENCES[] = {
    {"steady stream: the first request at the read index, then each as asked",
     {first_request(), playing(100)}},

    {"stall with one underflow report, PulseAudio's placement: at the end of what was "
     "written before the stall; the two requests after it are written again, after the "
     "margin (written, not skipped: the skip ends at the read index)",
     {first_request(), playing(),
      request(AFTER_STOP, 512, 512, 2, 5 * MS),
      underflow(AFTER_STOP + 6 * MS, 6720, true),
      request(AFTER_STOP + 6 * MS, 512, 0),  // starved: nothing written
      reading(AFTER_STOP + 6 * MS, AFTER_STOP + 6 * MS, 60000),
      resumed(AFTER_STOP + 16 * MS, AFTER_STOP + 16 * MS, 60480, (60480 - 7744) * 4, 6720,
              1024),
      request(AFTER_STOP + 26 * MS, 480, 480)}},

    {"stall with one underflow report, pipewire-pulse's placement: 96 frames past the "
     "end of what was written before the stall; all of what came after is written again",
     {first_request(), playing(),
      request(AFTER_STOP, 512, 512, 2, 5 * MS),
      underflow(AFTER_STOP + 6 * MS, 6720 + 96, true),
      reading(AFTER_STOP + 6 * MS, AFTER_STOP + 7 * MS, 60000),
      resumed(AFTER_STOP + 17 * MS, AFTER_STOP + 18 * MS, 60480, (60480 - 7744) * 4 + 192,
              6720, 1024)}},

    {"two reports for one starvation: the earliest says where the server ran dry",
     {first_request(), playing(),
      underflow(T0 + 105 * MS, 6720 - 1024, true),
      request(T0 + 110 * MS, 480, 0),
      underflow(T0 + 112 * MS, 6720 - 512, false),
      reading(T0 + 105 * MS, T0 + 106 * MS, 7000),
      resumed(T0 + 116 * MS, T0 + 117 * MS, 7480, (7480 - 6720) * 4 + 192, 6720 - 1024,
              1024)}},

    {"two reports after a pause, the second well past it: still the earliest",
     {first_request(), playing(),
      request(AFTER_STOP, 1200, 1200, 4, 1 * MS),
      underflow(AFTER_STOP + 4 * MS, 6720, true),
      underflow(AFTER_STOP + 5 * MS, 6720 + 4000, false),
      reading(AFTER_STOP + 5 * MS, AFTER_STOP + 5 * MS, 60000),
      resumed(AFTER_STOP + 15 * MS, AFTER_STOP + 15 * MS, 60480, (60480 - 11520) * 4, 6720,
              4800)}},

    // The pause rule's two edges, each from just inside and just outside: a pause in the
    // writing counts from longer than twice the buffer (80 ms) on, and an underflow index
    // after it is taken for the server running dry at the pause's end when it lies less
    // than one target length (1,920 frames) past it. After the pause the output writes
    // 4,800 frames (to 11,520), and the underflow index lies inside them.
    {"a pause of 80 ms and 1 us: the server ran dry where the writing before it ended, "
     "pipewire-pulse's index 96 frames past it; all 4,800 since are written again",
     {first_request(), playing(),
      request(T0 + 180 * MS + 1, 1200, 1200, 4, 1 * MS),
      underflow(T0 + 184 * MS, 6720 + 96, true),
      reading(T0 + 184 * MS, T0 + 184 * MS, 60000),
      resumed(T0 + 194 * MS, T0 + 194 * MS, 60480, (60480 - 11520) * 4, 6720, 4800)}},

    {"a pause of exactly 80 ms is none: only what lies past the reported index is written "
     "again",
     {first_request(), playing(),
      request(T0 + 180 * MS, 1200, 1200, 4, 1 * MS),
      underflow(T0 + 184 * MS, 6720 + 96, true),
      reading(T0 + 184 * MS, T0 + 184 * MS, 60000),
      resumed(T0 + 194 * MS, T0 + 194 * MS, 60480, (60480 - 11520) * 4, 6720 + 96,
              4800 - 96)}},

    {"after a pause, an underflow index 1,919 frames past its end: the server ran dry at "
     "the pause, all since it written again",
     {first_request(), playing(),
      request(AFTER_STOP, 1200, 1200, 4, 1 * MS),
      underflow(AFTER_STOP + 4 * MS, 6720 + TARGET_FRAMES - 1, true),
      reading(AFTER_STOP + 4 * MS, AFTER_STOP + 4 * MS, 60000),
      resumed(AFTER_STOP + 14 * MS, AFTER_STOP + 14 * MS, 60480, (60480 - 11520) * 4, 6720,
              4800)}},

    {"after a pause, an underflow index 1,920 frames past its end: the server played on "
     "past the pause (it was stopped itself), what lies past the index written again",
     {first_request(), playing(),
      request(AFTER_STOP, 1200, 1200, 4, 1 * MS),
      underflow(AFTER_STOP + 4 * MS, 6720 + TARGET_FRAMES, true),
      reading(AFTER_STOP + 4 * MS, AFTER_STOP + 4 * MS, 60000),
      resumed(AFTER_STOP + 14 * MS, AFTER_STOP + 14 * MS, 60480, (60480 - 11520) * 4,
              6720 + TARGET_FRAMES, 4800 - TARGET_FRAMES)}},

    {"the reported read index behind the server's own: placed from it plus the time "
     "since it was asked for (3 ms, 576 bytes), then the flush; a reading the library "
     "cannot place waits",
     {first_request(), playing(),
      underflow(T0 + 105 * MS, 6720, true),
      reading(T0 + 105 * MS, T0 + 108 * MS, 9000),
      [] {
        Step step = reading(T0 + 118 * MS, T0 + 121 * MS, 9480);
        step.write_index = UNKNOWN;
        return step;
      }(),
      resumed(T0 + 131 * MS, T0 + 134 * MS, 9960, (9960 - 6720) * 4 + 576, 6720, 0)}},

    {"frames arrived after all: the server plays again, nothing written",
     {first_request(), playing(),
      underflow(T0 + 105 * MS, 6720 - 480, true),
      reading(T0 + 105 * MS, T0 + 105 * MS, 6000),
      reading(T0 + 115 * MS, T0 + 115 * MS, 6480, ReadingOutcome::PLAYS_AGAIN),
      request(T0 + 120 * MS, 480, 480)}},

    {"burst after a long stall: the server, stopped 12 s, asks for the time it missed; "
     "the output stops at the allowance and waits for the read index to move in real time",
     {first_request(), playing(),
      request(T0 + 12100 * MS, 2048, 2048, 2, 1 * MS),
      request(T0 + 12102 * MS, 2048, 800, 1, 0, true),
      request(T0 + 12103 * MS, 2048, 0),
      underflow(T0 + 12104 * MS, 6720, false),
      reading(T0 + 12102 * MS, T0 + 12103 * MS, 100000),
      reading(T0 + 12113 * MS, T0 + 12113 * MS, 150000),  // 50,000 frames in 10 ms
      resumed(T0 + 12123 * MS, T0 + 12123 * MS, 150480, (150480 - 11616) * 4, 6720, 4896)}},

    {"a stall longer than the ring: the last RECENT_FRAMES written again, nothing new",
     {first_request(), playing(200),
      underflow(T0 + 2005 * MS, 0, true),
      reading(T0 + 2005 * MS, T0 + 2005 * MS, 100000),
      resumed(T0 + 2015 * MS, T0 + 2015 * MS, 100480, (100480 - 97920) * 4,
              97920 - RECENT_FRAMES, RECENT_FRAMES)}},
};

void play(const Sequence& sequence) {
  OutputState state;
  for (size_t index = 0; index < sequence.steps.size(); ++index) {
    const Step& step = sequence.steps[index];
    std::string where = std::string(sequence.name) + ", step " + std::to_string(index + 1);
    SCOPED_TRACE(where);
    switch (step.event) {
      case Event::REQUEST:
        for (int k = 0; k < step.repeat; ++k) {
          RequestAnswer answer = answer_request(state, step.at + k * step.every,
                                                static_cast<uint32_t>(step.frames), true);
          ASSERT_EQ(answer.new_frames, step.expect_new) << "request " << k + 1;
          ASSERT_EQ(answer.on_read, step.expect_on_read) << "request " << k + 1;
          ASSERT_EQ(answer.starve, step.expect_starve) << "request " << k + 1;
          count_written(state, answer.new_frames);
          if (answer.starve) start_reading(state, step.at + k * step.every);
        }
        break;
      case Event::UNDERFLOW: {
        bool asks = note_underflow(state, step.frames * 4);
        ASSERT_EQ(asks, step.expect_starve);
        if (asks) start_reading(state, step.at);
        break;
      }
      case Event::READING: {
        start_reading(state, step.asked_at);
        int64_t write_index = static_cast<int64_t>(state.frames_written) * 4;
        ReadingAnswer answer = answer_reading(state, step.at, true, step.frames * 4,
                                              step.write_index != UNKNOWN, write_index, true);
        ASSERT_EQ(answer.outcome, step.expect_outcome);
        if (answer.outcome != ReadingOutcome::RESUME) break;
        EXPECT_EQ(answer.skip_bytes, step.expect_skip);
        EXPECT_TRUE(answer.flush);
        EXPECT_EQ(answer.margin_frames, RESUME_MARGIN_FRAMES);
        EXPECT_EQ(answer.again_from, step.expect_again_from);
        EXPECT_EQ(answer.again_count, step.expect_again);
        uint32_t expect_new = step.expect_again < TARGET_FRAMES
                                  ? TARGET_FRAMES - step.expect_again : 0;
        EXPECT_EQ(answer.new_frames, expect_new);
        count_written(state, answer.new_frames);
        break;
      }
    }
  }
}

TEST(AudioDecisions, EventSequences) {
  for (const Sequence& sequence : SEQUENCES) play(sequence);
}

// Without a player or with the stream corked nothing is written, and the run starts with
// the first request that has one.
TEST(AudioDecisions, NothingWithoutAPlayer) {
  OutputState state;
  RequestAnswer answer = answer_request(state, T0, 960, false);
  EXPECT_EQ(answer.new_frames, 0u);
  answer = answer_request(state, T0 + 10 * MS, 960, true);
  EXPECT_EQ(answer.new_frames, 960u);
  EXPECT_TRUE(answer.on_read);
}

}  // namespace
