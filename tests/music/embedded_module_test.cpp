// load_module over the module compiled into the program: its layout as the player sees it.
#include <gtest/gtest.h>

#include "embedded.hpp"
#include "music/mixer.hpp"
#include "music/module.hpp"

namespace {

TEST(EmbeddedModule, LoadsWithItsLayout) {
  ASSERT_TRUE(load_module());
  EXPECT_EQ(active_player.load(), &module_player);
  EXPECT_EQ(module_image_size, 57732);
  EXPECT_EQ(module_player.channel_count, 4);
  EXPECT_EQ(module_player.song_length, 16);
  EXPECT_EQ(module_player.pattern_count, 16);
  const int8_t* samples_at = reinterpret_cast<const int8_t*>(module_image) + 17468;
  EXPECT_EQ(module_player.samples[0].data, samples_at);
  EXPECT_EQ(module_player.samples[SAMPLE_COUNT - 1].data +
                2 * ((module_player.sample_headers[30 * 30 + 22] << 8) |
                     module_player.sample_headers[30 * 30 + 23]),
            reinterpret_cast<const int8_t*>(module_image) + module_image_size);
  // Every sample unlooped or looped within itself: no end past its own length.
  for (int i = 0; i < SAMPLE_COUNT; ++i) {
    const uint8_t* header = module_player.sample_headers + 30 * i;
    int length = (header[22] << 8) | header[23];
    EXPECT_LE(module_player.samples[i].end_words, length) << i;
    EXPECT_LE(module_player.samples[i].loop_words, module_player.samples[i].end_words) << i;
  }
}

TEST(EmbeddedModule, PlaysSoundFromItsFirstSecond) {
  ASSERT_TRUE(load_module());
  static int16_t out[2 * 48000];
  make_frames(out, 48000);
  int loud = 0;  // values that are not silence
  for (int16_t v : out) loud += v != 0;
  EXPECT_GT(loud, 1000);
}

}  // namespace
