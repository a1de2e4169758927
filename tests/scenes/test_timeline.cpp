// The timeline as a viewer meets it: the first frame, the background fade, the scenes that
// the song position starts one frame after its cue, and the cues that change nothing.
#include <cmath>
#include <gtest/gtest.h>

#include "module_builder.hpp"
#include "music/audio_offline.hpp"
#include "music/mixer.hpp"
#include "music/module.hpp"
#include "scene_rig.hpp"
#include "scenes/banner.hpp"
#include "scenes/box.hpp"
#include "scenes/strips.hpp"
#include "scenes/text_pages.hpp"
#include "scenes/timeline.hpp"

namespace {

constexpr double FRAME = 1.0 / 60.0;  // seconds between the frames the tests draw
constexpr float CLOCK_SLACK = 1e-3f;  // the frame's time narrowed to single precision

class Timeline : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_scene_rig()) << "no display or no font texture";
    reset_scenes();
  }
};

// Draws the first frame at t and runs the frames that follow until the background is white,
// so that later tests see scenes on a settled background.
double run_past_fade(double t) {
  frame_at(t);
  double now = t;
  while (timeline.background_fading && now < t + 3.0) {
    now += FRAME;
    frame_at(now);
  }
  return now;
}

TEST_F(Timeline, FirstFrameIsBlackEntersStateZeroAndStartsTheMusic) {
  frame_at(4.25);
  EXPECT_TRUE(frame_is_uniform(grab_frame(), 0));
  EXPECT_EQ(timeline.entered_state, 0);
  EXPECT_EQ(timeline.scene_state, 0);
  EXPECT_TRUE(timeline.background_fading);
  EXPECT_NEAR(timeline.background_start, 4.25f, CLOCK_SLACK);
  EXPECT_TRUE(offline_stream_uncorked);
  // The snapshot of the first frame came before the uncork: nothing was read yet.
  EXPECT_EQ(timeline.song_position.order, 0);
}

TEST_F(Timeline, NoPlayerPublishedLeavesTheStreamCorked) {
  active_player.store(nullptr, std::memory_order_release);
  played_frame_at(1.0);  // as draw_frame reads it: no player published
  EXPECT_EQ(timeline.entered_state, 0);
  EXPECT_FALSE(offline_stream_uncorked);
  EXPECT_TRUE(frame_is_uniform(grab_frame(), 0));
}

TEST_F(Timeline, BackgroundRisesAsASineAndEndsExactlyWhite) {
  const double start = 2.0;
  frame_at(start);
  int frames_fading = 0;
  double t = start;
  bool sampled_middle = false;
  while (timeline.background_fading) {
    t += FRAME;
    frame_at(t);
    ++frames_fading;
    ASSERT_LT(frames_fading, 200) << "the fade never ended";
    if (!timeline.background_fading) break;
    const float expected = std::sin(scene_time - timeline.background_start);
    ASSERT_FLOAT_EQ(timeline.background_level, expected);
    ASSERT_LE(timeline.background_level, 0.98f);
    if (!sampled_middle && timeline.background_level > 0.45f && timeline.background_level < 0.55f) {
      const Rgba p = read_pixel(320, 240);
      EXPECT_NEAR(p.r, timeline.background_level * 255.0f, 1.5f);
      EXPECT_EQ(p.r, p.g);
      EXPECT_EQ(p.g, p.b);
      sampled_middle = true;
    }
  }
  EXPECT_TRUE(sampled_middle);
  // The first frame past 0.98 snaps to exactly 1, which sin would reach only at pi/2.
  EXPECT_GT(std::sin(scene_time - timeline.background_start), 0.98f);
  EXPECT_EQ(timeline.background_level, 1.0f);
  EXPECT_NEAR(t - start, std::asin(0.98), 2 * FRAME);
  EXPECT_TRUE(frame_is_uniform(grab_frame(), 255));
  // It stays white where the sine would long have fallen again.
  for (double later : {start + 3.0, start + 4.5, start + 20.0}) {
    frame_at(later);
    EXPECT_EQ(timeline.background_level, 1.0f);
    EXPECT_TRUE(frame_is_uniform(grab_frame(), 255)) << "at " << later;
  }
}

struct CueCase {
  int32_t order;
  int state;
};

// Whether the scene of a state is running.
bool scene_running(int state) {
  switch (state) {
    case 1: return strips.started;
    case 2: return box.started;
    case 3: return banner.started && banner.sliding && pages.current == page_table[0];
    case 4: return pages.current == page_table[1];
    default: return false;
  }
}

float scene_start(int state) {
  switch (state) {
    case 1: return strips.start;
    case 2: return box.start;
    case 3: return banner.start;
    default: return pages.time;
  }
}

TEST_F(Timeline, EachSceneStartsOneFrameAfterItsCue) {
  for (const CueCase c : {CueCase{1, 1}, CueCase{2, 2}, CueCase{3, 3}, CueCase{4, 4}}) {
    SCOPED_TRACE(c.order);
    reset_scenes();
    double t = run_past_fade(1.0);
    set_song_order(c.order);
    t += FRAME;
    frame_at(t);  // the snapshot sees the new position
    EXPECT_EQ(timeline.song_position.order, c.order);
    EXPECT_EQ(timeline.song_position.pattern, c.order);  // the pattern the order table names there
    EXPECT_EQ(timeline.scene_state, c.state);
    EXPECT_EQ(timeline.entered_state, 0);
    EXPECT_FALSE(scene_running(c.state));
    t += FRAME;
    frame_at(t);  // the scene starts now, at this frame's time
    EXPECT_EQ(timeline.entered_state, c.state);
    EXPECT_TRUE(scene_running(c.state));
    EXPECT_NEAR(scene_start(c.state), static_cast<float>(t), CLOCK_SLACK);
  }
}

TEST_F(Timeline, FirstStripFrameIsAllWhiteOverBlack) {
  // The strips' cue arrives while the background is still black: their veil covers it all.
  frame_at(1.0);
  set_song_order(1);
  frame_at(1.0 + FRAME);
  EXPECT_LT(timeline.background_level, 0.1f);
  frame_at(1.0 + 2 * FRAME);
  ASSERT_TRUE(strips.started);
  EXPECT_TRUE(frame_is_uniform(grab_frame(), 255));
}

// Plays a song through the given order positions, a few frames each, and then runs on
// for a while at the last one.
double play_orders(std::initializer_list<int32_t> orders, double t) {
  for (int32_t order : orders) {
    set_song_order(order);
    for (int n = 0; n < 5; ++n) {
      t += FRAME;
      frame_at(t);
    }
  }
  return t;
}

TEST_F(Timeline, SongGoingFromTwoToFourShowsPageTwoAndNeverTheBanner) {
  double t = play_orders({0, 2, 4}, run_past_fade(1.0));
  EXPECT_EQ(timeline.scene_state, 4);
  EXPECT_EQ(pages.current, page_table[1]);
  EXPECT_EQ(pages.shown, page_table[1]);
  EXPECT_TRUE(box.started);
  EXPECT_FALSE(banner.started);
  // Later cues, the banner's own among them, change nothing once the page shows.
  t = play_orders({3, 1, 3, 0, 3}, t);
  for (int n = 0; n < 180; ++n) {
    t += FRAME;
    frame_at(t);
  }
  EXPECT_FALSE(banner.started);
  EXPECT_EQ(pages.shown, page_table[1]);
  // Where the banner would rest, the viewer sees the white background.
  const Rgba* frame = grab_frame();
  EXPECT_TRUE(no_dark_in(frame, 504, 440, 632, 472, 250));
  // Page 2 is what the viewer reads: black glyphs inside its area right of the box.
  EXPECT_GT(count_dark(frame, 285, 195 - 20, 436, 195 + 4 * 20, 64), 200);
}

TEST_F(Timeline, JumpFromOneToThreeStartsBannerAndPageOneButNeverTheBox) {
  double t = play_orders({1, 3}, run_past_fade(1.0));
  EXPECT_TRUE(strips.started);
  EXPECT_TRUE(banner.started);
  EXPECT_EQ(pages.current, page_table[0]);
  EXPECT_FALSE(box.started);
  t = play_orders({2, 2, 4, 2}, t);
  for (int n = 0; n < 150; ++n) {
    t += FRAME;
    frame_at(t);
  }
  EXPECT_FALSE(box.started);
  // Where the box would turn (centred about 128 pixels from the left), only white.
  const Rgba* frame = grab_frame();
  EXPECT_TRUE(no_dark_in(frame, 80, 150, 180, 330, 250));
  // The banner has come to rest in the bottom right corner.
  EXPECT_FALSE(banner.sliding);
}

TEST_F(Timeline, PositionZeroOrAboveFourNeverChangesTheState) {
  for (int32_t order : {5, 6, 64, 127, 0}) {
    SCOPED_TRACE(order);
    reset_scenes();
    double t = run_past_fade(1.0);
    t = play_orders({order, 0, order}, t);
    EXPECT_EQ(timeline.scene_state, 0);
    EXPECT_EQ(timeline.entered_state, 0);
    EXPECT_FALSE(strips.started || box.started || banner.started);
    EXPECT_EQ(pages.current, nullptr);
    EXPECT_TRUE(frame_is_uniform(grab_frame(), 255));
    // After a scene has started, such a position leaves its state alone too.
    t = play_orders({1, order}, t);
    EXPECT_EQ(timeline.scene_state, 1);
    EXPECT_FALSE(box.started);
  }
}

TEST_F(Timeline, OnceAPageShowsNoCueChangesAnything) {
  double t = play_orders({1, 2, 3}, run_past_fade(1.0));
  ASSERT_EQ(pages.current, page_table[0]);
  const float strips_began = strips.start;
  const float box_began = box.start;
  const float banner_began = banner.start;
  const float page_began = pages.time;
  // The song loops back through every cue within the page's ten seconds.
  t = play_orders({0, 1, 2, 3, 4, 1, 4, 3}, t);
  EXPECT_EQ(timeline.scene_state, 3);
  EXPECT_EQ(timeline.entered_state, 3);
  EXPECT_EQ(strips.start, strips_began);
  EXPECT_EQ(box.start, box_began);
  EXPECT_EQ(banner.start, banner_began);
  EXPECT_EQ(pages.time, page_began);
  EXPECT_EQ(pages.current, page_table[0]);
  EXPECT_EQ(pages.shown, page_table[0]);
}

TEST_F(Timeline, WithoutAStreamTheScreenFadesToWhiteAndStaysEmpty) {
  offline_stream_open = false;
  double t = 0.5;
  frame_at(t);
  EXPECT_FALSE(offline_stream_uncorked);
  // The player moves through the whole song, but nothing reads it while nothing plays.
  for (int32_t order : {1, 2, 3, 4, 1, 2, 3}) {
    set_song_order(order);
    for (int n = 0; n < 60; ++n) {
      t += FRAME;
      frame_at(t);
    }
    EXPECT_EQ(timeline.song_position.order, 0);
    EXPECT_EQ(timeline.scene_state, 0);
  }
  EXPECT_FALSE(strips.started || box.started || banner.started);
  EXPECT_EQ(pages.current, nullptr);
  EXPECT_EQ(timeline.background_level, 1.0f);
  EXPECT_TRUE(frame_is_uniform(grab_frame(), 255));
}

// A song of five one-row patterns, each breaking to the next order position, played by
// the real replayer: every position lasts one row.
TEST_F(Timeline, PlayedSongStartsEachSceneOneFrameAfterItsPositionArrives) {
  ModuleDescription song;
  song.samples.push_back(SampleDescription{});
  song.orders = {4, 3, 2, 1, 0};
  for (int n = 0; n < 5; ++n) song.patterns.push_back({"C-2 01 F02 | --- .. D00"});
  const std::vector<uint8_t> image = build_module(song);
  ASSERT_TRUE(load_module_image(image.data(), image.size()));
  ASSERT_EQ(active_player.load(), &module_player);

  static int16_t frames[2 * 240];
  double t = 1.0;
  played_frame_at(t);  // state 0 uncorks the stream
  ASSERT_TRUE(offline_stream_uncorked);
  struct Expectation {
    int32_t order;
    bool strips, box, banner;
    const char* page;
  };
  const Expectation steps[] = {
      {1, true, false, false, nullptr},
      {2, true, true, false, nullptr},
      {3, true, true, true, page_table[0]},
      {4, true, true, true, page_table[0]},         // a page shows: no more cues
      {0, true, true, true, page_table[0]},         // the song loops to its start
      {1, true, true, true, page_table[0]},
  };
  for (const Expectation& step : steps) {
    SCOPED_TRACE(step.order);
    // Play until the replayer reaches the next position, a frame of pictures per 5 ms.
    int guard = 0;
    while (read_song_position(module_player).order != step.order) {
      make_frames(frames, 240);
      t += 0.005;
      played_frame_at(t);
      ASSERT_LT(++guard, 200) << "the song did not reach the position";
    }
    // The frame that sees the position only moves the state...
    t += FRAME;
    played_frame_at(t);
    EXPECT_EQ(timeline.song_position.order, step.order);
    EXPECT_EQ(timeline.song_position.pattern, 4 - step.order);
    // ...and the scene runs from the frame after it.
    t += FRAME;
    played_frame_at(t);
    EXPECT_EQ(strips.started, step.strips);
    EXPECT_EQ(box.started, step.box);
    EXPECT_EQ(banner.started, step.banner);
    EXPECT_EQ(pages.current, step.page);
  }
  EXPECT_EQ(timeline.scene_state, 3);
}

}  // namespace
