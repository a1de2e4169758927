// Every header field of the five embedded BMPs, read back byte by byte.
#include <gtest/gtest.h>

#include "asset_table.hpp"

namespace {

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t LCS_SRGB = 0x73524742;

struct ExpectedHeader {
  const char* name;
  uint32_t file_size;
  uint32_t data_offset;
  uint32_t info_size;
  int32_t width, height;
  uint32_t bits;
  uint32_t compression;
  uint32_t data_size;
  uint32_t resolution;
  uint32_t colours;  // colours used and important colours
  uint32_t masks[4];  // red, green, blue, alpha (V5 header only)
  bool palette;       // black and white palette after the info header
};

constexpr ExpectedHeader EXPECTED[] = {
    {"font", 65674, 138, 124, 256, 128, 16, BI_BITFIELDS, 65536, 2835, 0,
     {0x7C00, 0x03E0, 0x001F, 0x8000}, false},
    {"strip_tile_a", 650, 138, 124, 16, 16, 16, BI_BITFIELDS, 512, 11811, 0,
     {0x7C00, 0x03E0, 0x001F, 0x8000}, false},
    {"strip_tile_b", 650, 138, 124, 16, 16, 16, BI_BITFIELDS, 512, 11811, 0,
     {0x7C00, 0x03E0, 0x001F, 0x8000}, false},
    {"box", 2450, 146, 124, 192, 96, 1, BI_RGB, 2304, 11811, 2,
     {0xF800, 0x07E0, 0x001F, 0}, true},
    {"banner", 190, 62, 40, 64, 16, 1, BI_RGB, 128, 11811, 2, {0, 0, 0, 0}, true},
};

// GoogleTest finds this overload through the argument's namespace and prints the image name for a
// parameter instead of its raw bytes.
void PrintTo(const ExpectedHeader& header, std::ostream* os) { *os << header.name; }

class BmpHeader : public testing::TestWithParam<ExpectedHeader> {};

TEST_P(BmpHeader, FieldsHoldTheirValues) {
  const ExpectedHeader& want = GetParam();
  const EmbeddedImage& image = embedded_image(want.name);
  // Catches the lookup's fallback: a mistyped name would otherwise check another image's bytes.
  ASSERT_STREQ(image.name, want.name);
  const unsigned char* p = image.bytes;

  // A wrong size ends the test here, before the fixed offsets below are read.
  ASSERT_EQ(static_cast<uint32_t>(*image.size), want.file_size);
  EXPECT_EQ(p[0], 'B');
  EXPECT_EQ(p[1], 'M');
  EXPECT_EQ(read_u32(p + 2), want.file_size);
  EXPECT_EQ(read_u16(p + 6), 0u);
  EXPECT_EQ(read_u16(p + 8), 0u);
  EXPECT_EQ(read_u32(p + 10), want.data_offset);
  EXPECT_EQ(read_u32(p + 14), want.info_size);
  // Both dimensions are signed in the format; a positive height means the rows are stored bottom
  // up.
  EXPECT_EQ(static_cast<int32_t>(read_u32(p + 18)), want.width);
  EXPECT_EQ(static_cast<int32_t>(read_u32(p + 22)), want.height);
  EXPECT_EQ(read_u16(p + 26), 1u);
  EXPECT_EQ(read_u16(p + 28), want.bits);
  EXPECT_EQ(read_u32(p + 30), want.compression);
  EXPECT_EQ(read_u32(p + 34), want.data_size);
  EXPECT_EQ(read_u32(p + 38), want.resolution);
  EXPECT_EQ(read_u32(p + 42), want.resolution);
  EXPECT_EQ(read_u32(p + 46), want.colours);
  EXPECT_EQ(read_u32(p + 50), want.colours);

  // Only the 124-byte header has these fields. With the 40-byte one, offset 54 is already the
  // palette. The masks are compared for box too, although BI_RGB pixels do not use them.
  if (want.info_size == 124) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(read_u32(p + 54 + 4 * i), want.masks[i]) << "mask " << i;
    EXPECT_EQ(read_u32(p + 70), LCS_SRGB);
    for (int offset = 74; offset < 122; offset += 4)
      EXPECT_EQ(read_u32(p + offset), 0u) << "end points and gamma at " << offset;
    EXPECT_EQ(read_u32(p + 122), 2u);  // rendering intent
    // Three fields, at 126, 130 and 134, end the header at 138 = 14 + 124.
    for (int offset = 126; offset < 138; offset += 4)
      EXPECT_EQ(read_u32(p + offset), 0u) << "profile field at " << offset;
  }

  // The file header takes 14 bytes. For banner the palette starts at 14 + 40 = 54, and its two
  // four-byte entries end at 62, the data offset.
  const uint32_t palette_at = 14 + want.info_size;
  if (want.palette) {
    EXPECT_EQ(read_u32(p + palette_at), 0x00000000u) << "index 0 black";
    EXPECT_EQ(read_u32(p + palette_at + 4), 0x00FFFFFFu) << "index 1 white";
    EXPECT_EQ(palette_at + 8, want.data_offset);
  } else {
    EXPECT_EQ(palette_at, want.data_offset);
  }
  // No row padding: the pixel data exactly fills the file after its offset.
  EXPECT_EQ(want.data_offset + want.data_size, want.file_size);
  // Multiplying by the bits before dividing by 8 keeps one-bit images from rounding to zero: box
  // gives 192 x 1 / 8 = 24 bytes a row, x 96 rows = 2304. Rows must fill multiples of four bytes,
  // as 24 does, for this to hold without padding.
  EXPECT_EQ(static_cast<uint32_t>(want.width) * want.bits / 8 * static_cast<uint32_t>(want.height),
            want.data_size);
}

INSTANTIATE_TEST_SUITE_P(EmbeddedImages, BmpHeader, testing::ValuesIn(EXPECTED),
                         [](const testing::TestParamInfo<ExpectedHeader>& param_info) {
                           // Becomes the test's name suffix, so each name must be unique and use
                           // only letters, digits and underscores.
                           return std::string(param_info.param.name);
                         });

}  // namespace
