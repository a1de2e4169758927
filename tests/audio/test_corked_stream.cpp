// The playback stream as the program opens it: corked, it hands the player nothing to do
// however much the server asks; uncorked, it plays at once. Runs against the sound server
// in PULSE_SERVER, and fails without one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "module_builder.hpp"
#include "music/audio_output.hpp"
#include "music/module.hpp"

namespace {

// A four-channel module of one pattern: row 0 sets speed 1 (a row per tick) and plays a
// looped 64-byte saw wave on channel 0, so every tick that runs moves the row on.
std::vector<uint8_t> one_pattern_module() {
  SampleDescription saw;
  saw.length_words = 32;
  saw.loop_length = 32;  // the whole sample, from loop start 0
  for (int i = 0; i < 64; ++i) saw.data.push_back(static_cast<int8_t>(i * 4));
  ModuleDescription module;
  module.samples = {saw};
  module.orders = {0};
  module.patterns = {{"C-2 01 F01"}};
  return build_module(module);
}

int32_t current_row() { return read_song_position(module_player).row; }

}  // namespace

TEST(CorkedStream, WritesNothingWhileCorkedAndPlaysOnceResumed) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "no sound server for this test";
  std::vector<uint8_t> image = one_pattern_module();

  // The player comes first here (the program loads it after open_audio): the server asks
  // for its target length as soon as the stream is ready, and that request must then
  // find a player and still make no frame. Not one tick may pass while corked.
  ASSERT_TRUE(load_module_image(image.data(), image.size()));
  ASSERT_EQ(current_row(), 0);
  open_audio();
  EXPECT_FALSE(stream_is_playing());  // ready and corked, or no stream at all
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(stream_is_playing());
  EXPECT_EQ(current_row(), 0);

  resume_stream();
  EXPECT_TRUE(stream_is_playing());  // at once, without waiting for the server

  // Once playing, the server's requests make frames and the rows move on. (Waits for
  // the server, up to a generous bound; this asserts what happens, not how fast.)
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (current_row() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(current_row(), 0) << "the uncorked stream never asked for frames";
  resume_stream();  // a second call on a playing stream changes nothing
  EXPECT_TRUE(stream_is_playing());
}
