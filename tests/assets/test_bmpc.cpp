// bmpc, the image compiler: small sources built in code, bad sources with the
// line that is wrong, and the command line as a user runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "asset_table.hpp"
#include "bmpc.hpp"

namespace {

// Checks the compiler at two levels: parse_image_source and encode_bmp called directly, then the
// bmpc binary run through a shell. A source string is parsed into an ImageSource, whose pixels
// hold one value each with the top row first, and encode_bmp turns that into the bytes of the
// file. A refused source leaves a CompileError, whose line is 0 when the fault belongs to the
// source as a whole. The command tests that need files write them under TEST_SCRATCH_DIR and look
// at exit status, printed text and output file together.
const char* const MONO_HEAD =
    "format mono\n"
    "header info\n"
    "size 8 2\n"
    "resolution 11811\n"
    "colour . 0\n"
    "colour # 1\n";

TEST(Bmpc, MonoPixelsGoMostSignificantBitFirstAndBottomRowFirst) {
  const std::string source = std::string(MONO_HEAD) +
                             "block 0 0 8 2\n"
                             "#.......\n"   // top row: leftmost pixel white
                             ".......#\n";  // bottom row: rightmost pixel white
  ImageSource image;
  CompileError error;
  ASSERT_TRUE(parse_image_source(source, image, error)) << error.line << ": " << error.message;
  const std::vector<uint8_t> bmp = encode_bmp(image);
  // 14 + 40 + 8 palette bytes, then two rows of 4 bytes (1 byte of pixels, 3 of padding).
  ASSERT_EQ(bmp.size(), 70u);
  // Offset 10 of a BMP holds where the pixels start, here 14 + 40 + 8 = 62; offset 34 holds the
  // size of the pixel data, two rows of 4 bytes.
  EXPECT_EQ(read_u32(bmp.data() + 10), 62u);
  EXPECT_EQ(read_u32(bmp.data() + 34), 8u);
  // The rightmost of eight pixels lands in bit 0, so ".......#" gives 0x01, while "#......." in
  // the top row gives 0x80.
  EXPECT_EQ(bmp[62], 0x01) << "stored first: the bottom row";
  EXPECT_EQ(bmp[66], 0x80) << "stored second: the top row";
  EXPECT_EQ(bmp[63] | bmp[64] | bmp[65], 0) << "row padding is zero";
}

TEST(Bmpc, Argb1555WordsAreLittleEndianAndRowsPadToFourBytes) {
  const std::string source =
      "format argb1555\nheader v5\nsize 3 1\nresolution 2835\n"
      "colour r FC00\ncolour g 83E0\ncolour . 0000\n"
      "block 0 0 3 1\nrg.\n";
  ImageSource image;
  CompileError error;
  ASSERT_TRUE(parse_image_source(source, image, error)) << error.line << ": " << error.message;
  const std::vector<uint8_t> bmp = encode_bmp(image);
  // The v5 header is 124 bytes, so pixels start at 14 + 124 = 138 with no palette between; one row
  // of three 2-byte pixels takes 6 bytes and is padded to 8.
  ASSERT_EQ(bmp.size(), 138u + 8u);
  EXPECT_EQ(read_u32(bmp.data() + 34), 8u) << "6 bytes of pixels padded to 8";
  EXPECT_EQ(read_u16(bmp.data() + 138), 0xFC00u);
  EXPECT_EQ(read_u16(bmp.data() + 140), 0x83E0u);
  EXPECT_EQ(read_u16(bmp.data() + 142), 0x0000u);
  EXPECT_EQ(read_u16(bmp.data() + 144), 0u);
}

TEST(Bmpc, GridCellsAndFillPlacePixelsByCode) {
  // Cells are numbered from 0, left to right and then down. A width of 8 with 2-pixel cells gives
  // four a row, so cell 5 has its top left corner at pixel (2, 2). A line starting with '#' is a
  // comment between directives, but inside a cell the same character is a pixel.
  const std::string source =
      "format mono\nheader v5\nsize 8 4\nresolution 1\ncolour . 0\ncolour # 1\n"
      "fill .\ngrid 2 2\n"
      "# cell 5 is column 1 of row 1 with four cells a row\n"
      "cell 5\n##\n#.\n";
  ImageSource image;
  CompileError error;
  ASSERT_TRUE(parse_image_source(source, image, error)) << error.line << ": " << error.message;
  int set = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool want = (x == 2 && y == 2) || (x == 3 && y == 2) || (x == 2 && y == 3);
      EXPECT_EQ(image.pixels[static_cast<size_t>(y * 8 + x)], want ? 1 : 0) << x << "," << y;
      set += image.pixels[static_cast<size_t>(y * 8 + x)];
    }
  // Three set pixels in total: two from "##" and one from "#.", with the fill supplying 0 for the
  // rest.
  EXPECT_EQ(set, 3);
}

TEST(Bmpc, MirroredBlockStoresEachRowRightToLeft) {
  const std::string source = std::string(MONO_HEAD) +
                             "fill .\n"
                             "block 1 0 4 2 mirrored\n"
                             "##..\n"
                             "#...\n";
  ImageSource image;
  CompileError error;
  ASSERT_TRUE(parse_image_source(source, image, error)) << error.line << ": " << error.message;
  // The block covers columns 1 to 4. Reversed, "##.." reads "..##" and sets columns 3 and 4;
  // "#..." reads "...#" and sets column 4 alone. Only the characters within a row are turned
  // round, not the block's place.
  const char* const want[2] = {"...##...", "....#..."};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(image.pixels[static_cast<size_t>(y * 8 + x)], want[y][x] == '#' ? 1 : 0)
          << x << "," << y;
}

TEST(Bmpc, SameSourceGivesTheSameBytes) {
  const std::string source = std::string(MONO_HEAD) + "block 0 0 8 2\n#.#.#.#.\n.#.#.#.#\n";
  ImageSource first, second;
  CompileError error;
  ASSERT_TRUE(parse_image_source(source, first, error));
  ASSERT_TRUE(parse_image_source(source, second, error));
  EXPECT_EQ(encode_bmp(first), encode_bmp(second));
}

// One refused source: what serves as the test's name, so it must be unique and hold just letters,
// digits and underscores; line is the expected CompileError line, 0 for the whole source;
// message_part need only occur somewhere in the message.
struct BadSource {
  const char* what;
  std::string text;
  int line;
  const char* message_part;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadSource; without it a failing case would be shown as raw bytes.
void PrintTo(const BadSource& bad, std::ostream* os) { *os << bad.what; }

class BmpcRejects : public testing::TestWithParam<BadSource> {};

TEST_P(BmpcRejects, NamesTheLineAndTheFault) {
  const BadSource& bad = GetParam();
  ImageSource image;
  // Starting from -1 shows that an expected line of 0 was really set by the parser and not left
  // over from initialisation.
  CompileError error{-1, ""};
  EXPECT_FALSE(parse_image_source(bad.text, image, error));
  EXPECT_EQ(error.line, bad.line) << error.message;
  EXPECT_NE(error.message.find(bad.message_part), std::string::npos) << error.message;
}

const std::string HEAD = MONO_HEAD;  // six lines
INSTANTIATE_TEST_SUITE_P(
    Cases, BmpcRejects,
    testing::Values(
        BadSource{"unknown_directive", HEAD + "paint 1\n", 7, "unknown directive 'paint'"},
        BadSource{"short_row", HEAD + "block 0 0 8 2\n#######\n........\n", 8, "7 characters"},
        BadSource{"undefined_character", HEAD + "block 0 0 8 2\n........\n...x....\n", 9,
                  "'x' at column 4 has no colour"},
        BadSource{"block_outside", HEAD + "block 4 0 8 2\n", 7, "outside the 8x2 picture"},
        BadSource{"block_unknown_word", HEAD + "block 0 0 8 2 flipped\n", 7, "takes 4 number(s)"},
        BadSource{"mirrored_overlap",
                  HEAD + "block 0 0 2 1 mirrored\n..\nblock 1 0 7 1\n.......\n", 10,
                  "pixel (1, 0) is already set"},
        BadSource{"overlap", HEAD + "block 0 0 8 1\n........\nblock 0 0 8 1\n........\n", 10,
                  "already set"},
        BadSource{"ends_inside_block", HEAD + "block 0 0 8 2\n........\n", 8, "1 row(s) missing"},
        BadSource{"uncovered_without_fill", HEAD + "block 0 0 8 1\n........\n", 0,
                  "pixel (0, 1) is covered by no block"},
        BadSource{"mono_value", "format mono\ncolour # 2\n", 2, "palette index 0"},
        BadSource{"hex_value", "format argb1555\ncolour # FFF\n", 2, "four hex digits"},
        BadSource{"bad_number", "format mono\nsize 8 x2\n", 2, "not a non-negative number"},
        BadSource{"colour_twice", "format mono\ncolour # 1\ncolour # 0\n", 3, "has a colour already"},
        BadSource{"no_format", "size 8 2\n", 0, "no 'format'"},
        BadSource{"alpha_needs_v5",
                  "format argb1555\nheader info\nsize 1 1\nresolution 1\ncolour . 0000\n"
                  "block 0 0 1 1\n.\n",
                  0, "needs the v5 header"}),
    [](const testing::TestParamInfo<BadSource>& param_info) { return std::string(param_info.param.what); });

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, just
// as an empty file does.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the bmpc binary; returns its exit status and fills `output` with what it printed.
int run_bmpc(const std::string& arguments, std::string& output) {
  // popen reads standard output alone, so 2>&1 is needed to catch error messages too. The shell
  // splits the arguments at spaces, so a path passed in must contain none.
  const std::string command = std::string(BMPC_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  output.clear();
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose waits for the process and yields its wait status, so it comes after the output has been
  // read to its end.
  const int status = pclose(pipe);
  // A process ended by a signal has no exit status and gives -1, which no normal exit can produce.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BmpcCommand, BadSourceReportsFileAndLineAndWritesNothing) {
  const std::filesystem::path dir = std::filesystem::path(TEST_SCRATCH_DIR) / "bad";
  std::filesystem::create_directories(dir);
  const std::filesystem::path source = dir / "bad.txt";
  const std::filesystem::path output = dir / "bad.bmp";
  // Clears the output of an earlier run; otherwise the final check could fail on a file that this
  // run never wrote.
  std::filesystem::remove(output);
  std::ofstream(source) << HEAD << "block 0 0 8 2\n........\n..?.....\n";
  std::string printed;
  EXPECT_EQ(run_bmpc(source.string() + " " + output.string(), printed), 1);
  EXPECT_NE(printed.find(source.string() + ":9: character '?' at column 3 has no colour"),
            std::string::npos)
      << printed;
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(BmpcCommand, FaultOfTheWholeFileNamesTheFileAlone) {
  const std::filesystem::path dir = std::filesystem::path(TEST_SCRATCH_DIR) / "empty";
  std::filesystem::create_directories(dir);
  const std::filesystem::path source = dir / "empty.txt";
  std::ofstream(source) << "# nothing but a comment\n";
  std::string printed;
  EXPECT_EQ(run_bmpc(source.string() + " " + (dir / "empty.bmp").string(), printed), 1);
  // Compares the whole output, so a line number of 0 appearing after the file name would fail
  // here.
  EXPECT_EQ(printed, source.string() + ": no 'format'\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.bmp"));
}

TEST(BmpcCommand, GoodSourceWritesTheEncodedFileAndPrintsNothing) {
  const std::filesystem::path dir = std::filesystem::path(TEST_SCRATCH_DIR) / "good";
  std::filesystem::create_directories(dir);
  const std::filesystem::path source = dir / "good.txt";
  const std::filesystem::path output = dir / "good.bmp";
  const std::string text = HEAD + "block 0 0 8 2\n##..##..\n..##..##\n";
  std::ofstream(source) << text;
  std::string printed;
  ASSERT_EQ(run_bmpc(source.string() + " " + output.string(), printed), 0) << printed;
  EXPECT_EQ(printed, "");
  ImageSource image;
  CompileError error;
  ASSERT_TRUE(parse_image_source(text, image, error));
  // The expected bytes come from the same text compiled in this process, so the comparison covers
  // what the command adds: reading the source and writing the result unchanged.
  const std::vector<uint8_t> expected = encode_bmp(image);
  EXPECT_EQ(read_file(output), std::string(expected.begin(), expected.end()));
}

TEST(BmpcCommand, WrongArgumentsAreRefused) {
  std::string printed;
  // Any nonzero result passes, even the -1 of a failed launch; the check for the usage text is
  // what shows that bmpc itself refused.
  EXPECT_NE(run_bmpc("only-one-argument", printed), 0);
  EXPECT_NE(printed.find("usage"), std::string::npos) << printed;
}

}  // namespace
