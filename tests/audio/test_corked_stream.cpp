// The playback stream as the program opens it: corked, it hands the player nothing to do
// however much the server asks; uncorked, it plays at once. Runs against the sound server
// in PULSE_SERVER, and fails without one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "music/audio_output.hpp"
#include "music/module.hpp"

namespace {

constexpr size_t HEADER_BYTES = 1084;
constexpr size_t PATTERN_BYTES = 1024;
constexpr size_t SAMPLE_BYTES = 64;

// A four-channel module of one pattern: row 0 sets speed 1 (a row per tick) and plays a
// looped 64-byte saw wave on channel 0, so every tick that runs moves the row on.
std::vector<uint8_t> one_pattern_module() {
  std::vector<uint8_t> image(HEADER_BYTES + PATTERN_BYTES + SAMPLE_BYTES, 0);
  uint8_t* sample = &image[20];  // first sample header, after the 20-byte title
  sample[22] = 0;
  sample[23] = SAMPLE_BYTES / 2;  // length in words
  sample[25] = 64;                // volume
  sample[29] = SAMPLE_BYTES / 2;  // loop length in words, from loop start 0
  for (int i = 1; i < SAMPLE_COUNT; ++i) image[20 + 30 * i + 29] = 1;  // empty: loop 1 word
  image[950] = 1;                                                      // song length
  image[951] = 127;
  std::memcpy(&image[1080], "M.K.", 4);
  uint8_t* cell = &image[HEADER_BYTES];  // row 0, channel 0: period 428, sample 1, F01
  cell[0] = 0x01;
  cell[1] = 0xAC;
  cell[2] = 0x1F;
  cell[3] = 0x01;
  for (size_t i = 0; i < SAMPLE_BYTES; ++i)
    image[HEADER_BYTES + PATTERN_BYTES + i] = static_cast<uint8_t>(i * 4);
  return image;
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
