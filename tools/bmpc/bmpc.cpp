// Source parser and BMP writer of bmpc (see bmpc.hpp for the source format).
#include "bmpc.hpp"

#include <array>
#include <charconv>

namespace {

// ---- constants ---------------------------------------------------------------------------

constexpr uint32_t FILE_HEADER_SIZE = 14;
constexpr uint32_t INFO_HEADER_SIZE = 40;    // BITMAPINFOHEADER
constexpr uint32_t V5_HEADER_SIZE = 124;     // BITMAPV5HEADER
constexpr uint32_t PALETTE_SIZE = 8;         // two entries of blue, green, red, reserved
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t LCS_SRGB = 0x73524742;    // 'sRGB'
constexpr uint32_t LCS_GM_GRAPHICS = 2;      // rendering intent: saturation
// Bounds the memory and the arithmetic: 4096 x 4096 is 16777216 pixels, and at 16 bits a pixel the
// data is 33554432 bytes, so the uint32_t sizes in encode_bmp cannot wrap for a parsed image.
constexpr int32_t MAX_SIDE = 4096;           // far above any picture of ours

// 1-5-5-5 masks: red, green, blue, alpha.
constexpr std::array<uint32_t, 4> MASKS_1555 = {0x7C00, 0x03E0, 0x001F, 0x8000};
// Mono images with a V5 header carry 5-6-5 masks in the mask slot; under
// BI_RGB every reader ignores them, they only fix the file's bytes.
constexpr std::array<uint32_t, 4> MASKS_MONO_V5 = {0xF800, 0x07E0, 0x001F, 0};

// ---- types -------------------------------------------------------------------------------

// Parser state between lines.
struct ParseState {
  // Each flag records that its directive was read, which the value alone cannot show: a resolution
  // of 0, for instance, is accepted. The flags refuse repeats and, at the end of the source,
  // reveal what is missing.
  bool has_format = false, has_header = false, has_size = false, has_resolution = false;
  bool has_fill = false;
  char fill = 0;
  // A width of 0 means that no `grid` line has been read, since `grid` itself refuses zero.
  int32_t grid_width = 0, grid_height = 0;
  // Wider than a pixel so that -1 stays distinct from all 16-bit values, 0xFFFF included. The
  // initialiser here gives zeros, which would read as defined colours, so parse_image_source fills
  // the table with -1 before the first line.
  std::array<int32_t, 256> legend{};         // pixel value per character, -1 undefined
  // Kept apart from the pixels because 0 is a legitimate pixel value and cannot mark an unset one.
  // Same indexing as ImageSource::pixels.
  std::vector<uint8_t> covered;              // 1 where a block has set the pixel
  // The block being read: rows still to come, its placement and next row.
  int32_t block_rows_left = 0;
  int32_t block_x = 0, block_y = 0, block_width = 0, block_row = 0;
  bool block_mirrored = false;               // rows stored right to left
};

// ---- functions ---------------------------------------------------------------------------

// Reads `count` decimal numbers from words[1..count] into `values`.
bool parse_numbers(const std::vector<std::string_view>& words, size_t count, int32_t* values,
                   int line, CompileError& error) {
  // The extra word is the directive's own name: `size 8 8` is three words for a count of 2.
  // Surplus words are refused here too, so callers need no check of their own.
  if (words.size() != count + 1)
    return fail(error, line, "'" + std::string(words[0]) + "' takes " + std::to_string(count) +
                                 " number(s)");
  for (size_t i = 0; i < count; ++i) {
    // Refusing negatives here lets callers test only for zero and for upper limits. On failure,
    // the values before the bad one have already been stored.
    if (!parse_int(words[i + 1], 10, values[i]) || values[i] < 0)
      return fail(error, line, "not a non-negative number: '" + std::string(words[i + 1]) + "'");
  }
  return true;
}

// Starts a block at (x, y) of size w x h, after checking that it fits.
bool begin_block(ParseState& state, const ImageSource& image, int32_t x, int32_t y, int32_t w,
                 int32_t h, bool mirrored, int line, CompileError& error) {
  // The size gives the limits and the coverage map that a block is checked against.
  if (!state.has_size || !state.has_format)
    return fail(error, line, "'format' and 'size' must come before the first block");
  // A block of height 0 would leave block_rows_left at 0, so the parser would never enter the
  // block.
  if (w == 0 || h == 0) return fail(error, line, "empty block");
  if (x + w > image.width || y + h > image.height)
    return fail(error, line, "block reaches outside the " + std::to_string(image.width) + "x" +
                                 std::to_string(image.height) + " picture");
  state.block_x = x;
  state.block_y = y;
  state.block_width = w;
  state.block_row = 0;
  // A non-zero count is what switches parse_image_source from directives to pixel rows, starting
  // with the next line.
  state.block_rows_left = h;
  state.block_mirrored = mirrored;
  return true;
}

// Takes one pixel row of the current block.
bool take_block_row(ParseState& state, ImageSource& image, std::string_view row, int line,
                    CompileError& error) {
  // Checked before any character is read, so the loop below cannot index past the row. A blank
  // line inside a block fails here as a row of length 0.
  if (static_cast<int32_t>(row.size()) != state.block_width)
    return fail(error, line, "pixel row is " + std::to_string(row.size()) +
                                 " characters long, the block is " +
                                 std::to_string(state.block_width) + " wide");
  const int32_t y = state.block_y + state.block_row;
  for (int32_t i = 0; i < state.block_width; ++i) {
    // Through unsigned char, bytes above 127 index the legend at 128 to 255 instead of at a
    // negative place.
    const unsigned char c = static_cast<unsigned char>(row[static_cast<size_t>(i)]);
    if (state.legend[c] < 0)
      return fail(error, line, std::string("character '") + static_cast<char>(c) +
                                   "' at column " + std::to_string(i + 1) + " has no colour");
    // With block_x 8 and block_width 4, a mirrored row puts character 0 at x 11 and character 3 at
    // x 8; unmirrored they go to 8 and 11.
    const int32_t x = state.block_x + (state.block_mirrored ? state.block_width - 1 - i : i);
    const size_t index =
        static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
    // An overlap is an error even when both blocks give the pixel the same value.
    if (state.covered[index])
      return fail(error, line, "pixel (" + std::to_string(x) + ", " +
                                   std::to_string(y) + ") is already set by another block");
    state.covered[index] = 1;
    image.pixels[index] = static_cast<uint16_t>(state.legend[c]);
  }
  // The two counters move together, so their sum stays the block's height; when block_rows_left
  // reaches 0, the next line is read as a directive again.
  ++state.block_row;
  --state.block_rows_left;
  return true;
}

// Picks the directive by its first word, and either updates the state and image or reports one
// error. Needs a line with at least one word, because words[0] is read unchecked;
// parse_image_source skips lines of nothing but spaces.
bool parse_directive(ParseState& state, ImageSource& image, std::string_view line_text, int line,
                     CompileError& error) {
  const std::vector<std::string_view> words = split_words(line_text);
  const std::string_view name = words[0];
  if (name == "format") {
    // A repeat is refused because colours already in the legend were checked against the first
    // format.
    if (state.has_format) return fail(error, line, "second 'format'");
    if (words.size() != 2) return fail(error, line, "'format' takes mono or argb1555");
    if (words[1] == "mono") image.format = PixelFormat::MONO;
    else if (words[1] == "argb1555") image.format = PixelFormat::ARGB1555;
    else return fail(error, line, "unknown format '" + std::string(words[1]) + "'");
    state.has_format = true;
    return true;
  }
  if (name == "header") {
    if (state.has_header) return fail(error, line, "second 'header'");
    if (words.size() != 2) return fail(error, line, "'header' takes info or v5");
    if (words[1] == "info") image.header = HeaderKind::INFO;
    else if (words[1] == "v5") image.header = HeaderKind::V5;
    else return fail(error, line, "unknown header '" + std::string(words[1]) + "'");
    state.has_header = true;
    return true;
  }
  if (name == "size") {
    // A second size would clear pixels that blocks had already set, as both arrays are assigned
    // afresh below.
    if (state.has_size) return fail(error, line, "second 'size'");
    int32_t values[2];
    if (!parse_numbers(words, 2, values, line, error)) return false;
    if (values[0] == 0 || values[1] == 0 || values[0] > MAX_SIDE || values[1] > MAX_SIDE)
      return fail(error, line, "size must be 1 to " + std::to_string(MAX_SIDE) + " each way");
    image.width = values[0];
    image.height = values[1];
    const size_t count = static_cast<size_t>(values[0]) * static_cast<size_t>(values[1]);
    image.pixels.assign(count, 0);
    state.covered.assign(count, 0);
    state.has_size = true;
    return true;
  }
  if (name == "resolution") {
    if (state.has_resolution) return fail(error, line, "second 'resolution'");
    int32_t value;
    if (!parse_numbers(words, 1, &value, line, error)) return false;
    image.resolution = value;
    state.has_resolution = true;
    return true;
  }
  if (name == "colour") {
    // The format decides how the value is read: decimal 0 or 1 for mono, hexadecimal for argb1555.
    if (!state.has_format) return fail(error, line, "'format' must come before 'colour'");
    if (words.size() != 3 || words[1].size() != 1)
      return fail(error, line, "'colour' takes one character and a value");
    const unsigned char c = static_cast<unsigned char>(words[1][0]);
    // A colour is fixed once given, so rows already read and the fill, which is looked up only at
    // the end, agree on it.
    if (state.legend[c] >= 0)
      return fail(error, line, std::string("character '") + words[1][0] + "' has a colour already");
    int32_t value;
    if (image.format == PixelFormat::MONO) {
      if (!parse_int(words[2], 10, value) || value < 0 || value > 1)
        return fail(error, line, "a mono colour is palette index 0 (black) or 1 (white)");
    } else {
      if (words[2].size() != 4 || !parse_int(words[2], 16, value))
        return fail(error, line, "an argb1555 colour is four hex digits");
    }
    state.legend[c] = value;
    return true;
  }
  if (name == "fill") {
    if (state.has_fill) return fail(error, line, "second 'fill'");
    if (words.size() != 2 || words[1].size() != 1)
      return fail(error, line, "'fill' takes one character");
    // The fill's colour line must come first. Only the character is kept; its value is applied
    // after the last line, when it is known which pixels no block covers.
    if (state.legend[static_cast<unsigned char>(words[1][0])] < 0)
      return fail(error, line, std::string("character '") + words[1][0] + "' has no colour");
    state.fill = words[1][0];
    state.has_fill = true;
    return true;
  }
  // Unlike most settings this one may be repeated; a new grid applies to the `cell` lines after
  // it.
  if (name == "grid") {
    int32_t values[2];
    if (!parse_numbers(words, 2, values, line, error)) return false;
    if (values[0] == 0 || values[1] == 0) return fail(error, line, "empty grid cell");
    state.grid_width = values[0];
    state.grid_height = values[1];
    return true;
  }
  if (name == "block") {
    // An optional last word: `mirrored`.
    std::vector<std::string_view> numbers = words;
    // Any other sixth word stays in the list, and the count check in parse_numbers then rejects
    // the line.
    const bool mirrored = words.size() == 6 && words[5] == "mirrored";
    if (mirrored) numbers.pop_back();
    int32_t v[4];
    if (!parse_numbers(numbers, 4, v, line, error)) return false;
    return begin_block(state, image, v[0], v[1], v[2], v[3], mirrored, line, error);
  }
  if (name == "cell") {
    int32_t n;
    if (!parse_numbers(words, 1, &n, line, error)) return false;
    // Also keeps the division by grid_width below from dividing by zero.
    if (state.grid_width == 0) return fail(error, line, "'grid' must come before 'cell'");
    if (!state.has_size) return fail(error, line, "'size' must come before the first block");
    const int32_t columns = image.width / state.grid_width;
    return begin_block(state, image, (n % columns) * state.grid_width,
                       (n / columns) * state.grid_height, state.grid_width, state.grid_height,
                       false, line, error);
  }
  return fail(error, line, "unknown directive '" + std::string(name) + "'");
}

// Low byte first whatever the host's order, as BMP requires. Bits above 15 are dropped.
void put_u16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Low half first, so LCS_SRGB, 0x73524742, becomes the bytes 42 47 52 73.
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}

}  // namespace

// Walks the text line by line, sending each line to take_block_row while a block is open and to
// parse_directive otherwise, then checks what can only be known at the end: missing directives,
// the format and header pair, and uncovered pixels. On failure, image may be left partly filled.
bool parse_image_source(std::string_view text, ImageSource& image, CompileError& error) {
  // Clears whatever the caller's image held. The format and header here are placeholders: success
  // requires both directives to have been read.
  image = ImageSource{PixelFormat::MONO, HeaderKind::V5, 0, 0, 0, {}};
  ParseState state;
  state.legend.fill(-1);
  int line = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line_text = text.substr(pos, end - pos);
    // Steps over the newline. A final newline therefore adds no extra line, and a last line
    // without one is still read.
    pos = end + 1;
    ++line;
    // For CRLF sources; a carriage return left in place would make each pixel row one character
    // too long.
    if (!line_text.empty() && line_text.back() == '\r') line_text.remove_suffix(1);
    // Comes before the blank and comment test, because in a block a space or '#' may be a pixel.
    if (state.block_rows_left > 0) {
      if (!take_block_row(state, image, line_text, line, error)) return false;
      continue;
    }
    // Only a '#' in the first column starts a comment; after leading spaces it is treated as a
    // directive.
    if (line_text.find_first_not_of(' ') == std::string_view::npos || line_text[0] == '#')
      continue;
    if (!parse_directive(state, image, line_text, line, error)) return false;
  }
  if (state.block_rows_left > 0)
    return fail(error, line, "source ends inside a block, " +
                                 std::to_string(state.block_rows_left) + " row(s) missing");
  if (!state.has_format) return fail(error, 0, "no 'format'");
  if (!state.has_header) return fail(error, 0, "no 'header'");
  if (!state.has_size) return fail(error, 0, "no 'size'");
  if (!state.has_resolution) return fail(error, 0, "no 'resolution'");
  if (image.format == PixelFormat::ARGB1555 && image.header == HeaderKind::INFO)
    return fail(error, 0, "argb1555 needs the v5 header (its masks carry the alpha bit)");
  // The index runs row by row, so in a picture 10 wide, i = 23 is pixel (3, 2).
  for (size_t i = 0; i < state.covered.size(); ++i) {
    if (state.covered[i]) continue;
    if (!state.has_fill) {
      const size_t w = static_cast<size_t>(image.width);
      return fail(error, 0, "pixel (" + std::to_string(i % w) + ", " + std::to_string(i / w) +
                                ") is covered by no block and there is no 'fill'");
    }
    image.pixels[i] = static_cast<uint16_t>(state.legend[static_cast<unsigned char>(state.fill)]);
  }
  return true;
}

// Relies on what parse_image_source has checked: positive sides within MAX_SIDE, width x height
// pixels, and the V5 header for argb1555. It checks none of this itself.
std::vector<uint8_t> encode_bmp(const ImageSource& image) {
  const bool mono = image.format == PixelFormat::MONO;
  const uint32_t bits = mono ? 1 : 16;
  const uint32_t width = static_cast<uint32_t>(image.width);
  const uint32_t height = static_cast<uint32_t>(image.height);
  // A mono row 10 wide takes (10 + 31) / 32 * 4 = 4 bytes; a 16-bit row 3 wide takes (48 + 31) /
  // 32 * 4 = 8, of which 6 are pixels and 2 padding.
  const uint32_t row_bytes = (width * bits + 31) / 32 * 4;  // rows padded to 4 bytes
  const uint32_t data_size = row_bytes * height;
  const uint32_t info_size = image.header == HeaderKind::V5 ? V5_HEADER_SIZE : INFO_HEADER_SIZE;
  // Where the pixels start: 62 for mono with the info header, 146 for mono with V5, 138 for
  // argb1555 with V5. It must match the bytes pushed before the rows.
  const uint32_t data_offset = FILE_HEADER_SIZE + info_size + (mono ? PALETTE_SIZE : 0);
  const uint32_t file_size = data_offset + data_size;

  std::vector<uint8_t> out;
  out.reserve(file_size);
  // File header.
  out.push_back('B');
  out.push_back('M');
  put_u32(out, file_size);
  put_u16(out, 0);
  put_u16(out, 0);
  put_u32(out, data_offset);
  // Info header; a positive height means bottom row first.
  put_u32(out, info_size);
  put_u32(out, width);
  put_u32(out, height);
  put_u16(out, 1);  // planes
  put_u16(out, bits);
  // Bitfields tell readers to take the channel layout from the masks, which are written only in
  // the V5 part below.
  put_u32(out, mono ? BI_RGB : BI_BITFIELDS);
  put_u32(out, data_size);
  put_u32(out, static_cast<uint32_t>(image.resolution));
  put_u32(out, static_cast<uint32_t>(image.resolution));
  put_u32(out, mono ? 2 : 0);  // colours used
  put_u32(out, mono ? 2 : 0);  // important colours
  // These fields must total 84 bytes, the difference between the two header sizes: masks 16,
  // colour space 4, end points 36, gamma 12, intent 4, profile and reserved 12.
  if (image.header == HeaderKind::V5) {
    for (uint32_t mask : mono ? MASKS_MONO_V5 : MASKS_1555) put_u32(out, mask);
    put_u32(out, LCS_SRGB);
    for (int i = 0; i < 9; ++i) put_u32(out, 0);  // colour-space end points
    for (int i = 0; i < 3; ++i) put_u32(out, 0);  // gamma red, green, blue
    put_u32(out, LCS_GM_GRAPHICS);
    for (int i = 0; i < 3; ++i) put_u32(out, 0);  // profile offset, size, reserved
  }
  if (mono) {
    put_u32(out, 0x00000000);  // index 0: black
    put_u32(out, 0x00FFFFFF);  // index 1: white (blue, green, red, reserved)
  }
  // Pixel rows, bottom row first; mono pixels most significant bit first.
  for (uint32_t row = height; row-- > 0;) {
    const uint16_t* src = image.pixels.data() + static_cast<size_t>(row) * width;
    // Padding is counted from the row's own start, because the pixel data does not begin at a
    // multiple of 4 in the file.
    const size_t row_start = out.size();
    if (mono) {
      for (uint32_t x = 0; x < width; x += 8) {
        uint32_t byte = 0;
        // The second test stops at the row's end and leaves the unused low bits 0: at width 10,
        // the second byte holds two pixels in bits 7 and 6. Pixels 1, 0, 1 at the start of a byte
        // give 0xA0 if the rest are 0.
        for (uint32_t b = 0; b < 8 && x + b < width; ++b)
          byte |= static_cast<uint32_t>(src[x + b] & 1) << (7 - b);
        out.push_back(static_cast<uint8_t>(byte));
      }
    } else {
      for (uint32_t x = 0; x < width; ++x) put_u16(out, src[x]);
    }
    while (out.size() - row_start < row_bytes) out.push_back(0);
  }
  return out;
}
