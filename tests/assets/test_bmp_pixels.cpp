// The embedded BMPs as the program's decoder sees them: sizes, the properties
// the scenes rely on, and every pixel against the pixel-art source.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "asset_table.hpp"
#include "bmpc.hpp"

namespace {

constexpr int FONT_CELL_WIDTH = 8;
constexpr int FONT_CELL_HEIGHT = 16;
// The column of the one-pixel middle strokes of M, W, m and w.
constexpr int MIDDLE_STROKE_COLUMN = 3;

// A decoded picture, top row first (no flip), `components` bytes a pixel.
struct Decoded {
  int width = 0, height = 0, stored_components = 0, components = 0;
  unsigned char* pixels = nullptr;
  Decoded(const char* name, int wanted) : components(wanted) {
    const EmbeddedImage& image = embedded_image(name);
    stbi_set_flip_vertically_on_load(0);
    pixels = stbi_load_from_memory(image.bytes, *image.size, &width, &height,
                                   &stored_components, wanted);
  }
  ~Decoded() { stbi_image_free(pixels); }
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  const unsigned char* at(int x, int y) const {
    return pixels + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                        static_cast<size_t>(components);
  }
};

std::string read_source(const std::string& name) {
  std::ifstream in(std::string(IMAGE_SOURCE_DIR) + "/" + name + ".txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts the opaque pixels of the font cell of `code`; -1 if a pixel is
// neither opaque white nor fully transparent black.
int opaque_pixels_in_cell(const Decoded& font, int code) {
  const int left = (code & 31) * FONT_CELL_WIDTH;
  const int top = (code & 255) / 32 * FONT_CELL_HEIGHT;
  int opaque = 0;
  for (int y = top; y < top + FONT_CELL_HEIGHT; ++y)
    for (int x = left; x < left + FONT_CELL_WIDTH; ++x) {
      const unsigned char* p = font.at(x, y);
      const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
      const bool clear = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
      if (!white && !clear) return -1;
      opaque += white;
    }
  return opaque;
}

// Size and stored components of each picture as the decoder reads it.
TEST(AllImages, DecodeWithTheirSizesAndComponents) {
  struct Case {
    const char* name;
    int width, height, stored_components;
  };
  const Case cases[] = {{"font", 256, 128, 4},        {"banner", 64, 16, 3},
                        {"box", 192, 96, 3},          {"strip_tile_a", 16, 16, 4},
                        {"strip_tile_b", 16, 16, 4}};
  for (const Case& c : cases) {
    Decoded image(c.name, 4);
    ASSERT_NE(image.pixels, nullptr) << c.name << ": " << stbi_failure_reason();
    EXPECT_EQ(image.width, c.width) << c.name;
    EXPECT_EQ(image.height, c.height) << c.name;
    EXPECT_EQ(image.stored_components, c.stored_components) << c.name;
  }
}

TEST(FontImage, PrintableCellsHoldGlyphsAndAllOthersAreEmpty) {
  Decoded font("font", 4);
  ASSERT_NE(font.pixels, nullptr);
  for (int code = 0; code < 256; ++code) {
    const int opaque = opaque_pixels_in_cell(font, code);
    ASSERT_GE(opaque, 0) << "cell " << code << " has a pixel that is neither 0xFFFF nor 0x0000";
    if (code >= 33 && code <= 126)
      EXPECT_GT(opaque, 0) << "cell " << code << " ('" << static_cast<char>(code) << "') is empty";
    else
      EXPECT_EQ(opaque, 0) << "cell " << code << " should be empty";
  }
}

TEST(FontImage, CapitalAIsAnUprightAInItsCell) {
  // Cell of 'A' (65): column 1, row 2, so pixels x 8..15, y 32..47 from the top left.
  Decoded font("font", 4);
  ASSERT_NE(font.pixels, nullptr);
  EXPECT_GT(opaque_pixels_in_cell(font, 'A'), 10);
  // An A is narrow at its apex and wide at its feet: the topmost inked row
  // has fewer pixels than the lowest one, and the lowest has two separate legs.
  int first_row = -1, last_row = -1;
  for (int y = 32; y < 48; ++y)
    for (int x = 8; x < 16; ++x)
      if (font.at(x, y)[3] == 255) {
        if (first_row < 0) first_row = y;
        last_row = y;
      }
  ASSERT_GE(first_row, 0);
  // Per row: the inked width and the number of separate runs of ink.
  auto width_of_row = [&](int y) {
    int left = 16, right = -1, runs = 0;
    bool inked_before = false;
    for (int x = 8; x < 16; ++x) {
      const bool inked = font.at(x, y)[3] == 255;
      if (inked) {
        left = std::min(left, x);
        right = std::max(right, x);
        runs += !inked_before;
      }
      inked_before = inked;
    }
    return std::pair<int, int>(right - left + 1, runs);
  };
  EXPECT_LT(width_of_row(first_row).first, width_of_row(last_row).first);
  EXPECT_EQ(width_of_row(last_row).second, 2) << "two legs at the foot of the A";
  EXPECT_EQ(width_of_row(first_row).second, 1) << "one closed apex at the top of the A";
  // A crossbar joins the legs on some row in between.
  bool crossbar = false;
  for (int y = first_row + 1; y < last_row; ++y)
    crossbar = crossbar || (width_of_row(y).second == 1 &&
                            width_of_row(y).first == width_of_row(last_row).first);
  EXPECT_TRUE(crossbar) << "the legs of the A are joined by a bar";
}

TEST(FontImage, SCurlsAtBothEndsWhereAFiveIsSquare) {
  // Set square, an S reads as a 5 unless its ends turn: the S's top bar curls
  // down on the right and its bottom bar up on the left, so the third inked row
  // from the top and from the bottom both hold ink at the glyph's outer left and
  // right columns. The 5 keeps a flat top bar with no curl on its right.
  Decoded font("font", 4);
  ASSERT_NE(font.pixels, nullptr);
  struct Ends {
    bool top_curls, bottom_curls;
  };
  auto ends_of = [&](int code) {
    const int left = (code & 31) * FONT_CELL_WIDTH, top = code / 32 * FONT_CELL_HEIGHT;
    auto ink = [&](int x, int y) { return font.at(left + x, top + y)[3] == 255; };
    int first = -1, last = -1, outer_left = FONT_CELL_WIDTH, outer_right = -1;
    for (int y = 0; y < FONT_CELL_HEIGHT; ++y)
      for (int x = 0; x < FONT_CELL_WIDTH; ++x)
        if (ink(x, y)) {
          if (first < 0) first = y;
          last = y;
          outer_left = std::min(outer_left, x);
          outer_right = std::max(outer_right, x);
        }
    return Ends{ink(outer_left, first + 2) && ink(outer_right, first + 2),
                ink(outer_left, last - 2) && ink(outer_right, last - 2)};
  };
  EXPECT_TRUE(ends_of('S').top_curls) << "the S's top bar should turn down at the right";
  EXPECT_TRUE(ends_of('S').bottom_curls) << "the S's bottom bar should turn up at the left";
  EXPECT_FALSE(ends_of('5').top_curls) << "the 5's top bar should stay flat";
}

// Every stem of the font is at least two pixels wide and every bar at least two
// pixels high, so that no line of a glyph thins to one screen pixel at the pages'
// scale of 1.25 with linear filtering. Checked pixel by pixel: every inked pixel
// has ink beside it in its row (no one-pixel stem), and ink above or below it, or
// diagonally next to it where a slanted stroke steps on (no one-pixel bar). Only
// the few small details listed are exempt: the slash of the zero, the tilde,
// the tail of the ampersand and the inner ring of the at sign; and the middle
// stroke of M, W, m and w, which must stay out of the last column (see
// NoGlyphPicksUpInkFromTheCellBeforeIt) and so is one pixel wide in column 3,
// where the pen puts it on one whole screen pixel (MiddleStrokesLandOnWholeScreenPixels).
TEST(FontImage, StrokesAreTwoPixelsThick) {
  Decoded font("font", 4);
  ASSERT_NE(font.pixels, nullptr);
  auto ink = [&](int x, int y) { return font.at(x, y)[3] == 255; };
  for (int code = 33; code <= 126; ++code) {
    if (code == '0' || code == '~' || code == '&' || code == '@') continue;
    const int left = (code & 31) * FONT_CELL_WIDTH;
    const int top = code / 32 * FONT_CELL_HEIGHT;
    for (int y = top; y < top + FONT_CELL_HEIGHT; ++y)
      for (int x = left; x < left + FONT_CELL_WIDTH; ++x) {
        if (!ink(x, y)) continue;
        const bool middle_stroke = std::strchr("MWmw", code) != nullptr && x - left == MIDDLE_STROKE_COLUMN &&
                                   !ink(x - 1, y) && !ink(x + 1, y);
        const bool wide = middle_stroke || (x > left && ink(x - 1, y)) ||
                          (x + 1 < left + FONT_CELL_WIDTH && ink(x + 1, y));
        const bool up = y > top, down = y + 1 < top + FONT_CELL_HEIGHT;
        const bool tall = (up && ink(x, y - 1)) || (down && ink(x, y + 1));
        const bool slanted = (up && ((x > left && ink(x - 1, y - 1)) ||
                                     (x + 1 < left + FONT_CELL_WIDTH && ink(x + 1, y - 1)))) ||
                             (down && ((x > left && ink(x - 1, y + 1)) ||
                                       (x + 1 < left + FONT_CELL_WIDTH && ink(x + 1, y + 1))));
        EXPECT_TRUE(wide && (tall || slanted)) << "'" << static_cast<char>(code) << "' has a one-pixel line at "
                                  << x - left << "," << y - top;
      }
  }
}

// How the pages sample the font: each glyph's 8 x 16 cell is drawn as a 10 x 20
// quad with linear filtering, and every pen position is 0.2 pixels past a whole
// pixel across (the page origins are 435.2 less 5 pixels a measured character,
// and the pen steps 10 pixels a character). Down the screen the lines rise
// through every fraction of a pixel.
constexpr int FONT_WIDTH = 256, FONT_HEIGHT = 128;
constexpr double GLYPH_SCALE = 1.25;
constexpr int GLYPH_WIDTH = 10, GLYPH_HEIGHT = 20;
const double PEN_X_FRACTION = static_cast<double>(435.2f) - std::floor(static_cast<double>(435.2f));

// The alpha that linear filtering gives at texel coordinates (s, t) of the atlas,
// in texels from its top left; `only_cell` >= 0 leaves out every texel outside
// that cell. Outside the picture the clamped border is transparent.
double sampled_alpha(const Decoded& font, double s, double t, int only_cell) {
  const double x = s - 0.5, y = t - 0.5;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  auto alpha = [&](int tx, int ty) {
    if (tx < 0 || ty < 0 || tx >= FONT_WIDTH || ty >= FONT_HEIGHT) return 0.0;
    if (only_cell >= 0 && (tx / FONT_CELL_WIDTH != (only_cell & 31) ||
                           ty / FONT_CELL_HEIGHT != only_cell / 32))
      return 0.0;
    return font.at(tx, ty)[3] / 255.0;
  };
  return alpha(x0, y0) * (1 - fx) * (1 - fy) + alpha(x0 + 1, y0) * fx * (1 - fy) +
         alpha(x0, y0 + 1) * (1 - fx) * fy + alpha(x0 + 1, y0 + 1) * fx * fy;
}

// The coverage of each screen pixel of the glyph of `code` drawn with its top
// left corner at (x_fraction, y_fraction): pixel (i, j) of the 10 x 20 quad.
void draw_glyph_as_the_pages_do(const Decoded& font, int code, double x_fraction, double y_fraction,
                                bool only_its_cell, double coverage[GLYPH_HEIGHT][GLYPH_WIDTH + 1]) {
  const int left = (code & 31) * FONT_CELL_WIDTH, top = code / 32 * FONT_CELL_HEIGHT;
  for (int j = 0; j < GLYPH_HEIGHT; ++j)
    for (int i = 0; i <= GLYPH_WIDTH; ++i) {
      // Pixel i's centre lies at i + 0.5 from the whole pixel before the pen; it
      // is drawn when it falls inside the quad.
      const double u = i + 0.5 - x_fraction, v = j + 0.5 - y_fraction;
      coverage[j][i] = 0;
      if (u < 0 || u >= GLYPH_WIDTH || v < 0 || v >= GLYPH_HEIGHT) continue;
      coverage[j][i] = sampled_alpha(font, left + u / GLYPH_SCALE, top + v / GLYPH_SCALE,
                                     only_its_cell ? code : -1);
    }
}

TEST(FontImage, NoGlyphPicksUpInkFromTheCellBeforeIt) {
  // Filtering reaches half a texel past a cell's edge: a glyph drawn by the pages
  // must look the same as the glyph alone, or a line of grey from the cell beside
  // it in the atlas stands detached next to it (once seen left of every x).
  Decoded font("font", 4);
  ASSERT_NE(font.pixels, nullptr);
  double drawn[GLYPH_HEIGHT][GLYPH_WIDTH + 1], alone[GLYPH_HEIGHT][GLYPH_WIDTH + 1];
  for (int code = 33; code <= 126; ++code)
    for (int step = 0; step < 20; ++step) {
      const double y_fraction = step / 20.0;
      draw_glyph_as_the_pages_do(font, code, PEN_X_FRACTION, y_fraction, false, drawn);
      draw_glyph_as_the_pages_do(font, code, PEN_X_FRACTION, y_fraction, true, alone);
      for (int j = 0; j < GLYPH_HEIGHT; ++j)
        for (int i = 0; i <= GLYPH_WIDTH; ++i)
          ASSERT_NEAR(drawn[j][i], alone[j][i], 1e-9)
              << "'" << static_cast<char>(code) << "' picks up ink from a neighbouring cell at screen pixel "
              << i << "," << j << " (line " << y_fraction << " px past a whole pixel)";
    }
}

TEST(FontImage, XHasNoInkColumnDetachedFromTheGlyph) {
  // As drawn on a page, every screen column of x and X that holds ink joins the
  // ink of the columns beside it: no column of grey with paper between it and
  // the letter.
  Decoded font("font", 4);
  ASSERT_NE(font.pixels, nullptr);
  double drawn[GLYPH_HEIGHT][GLYPH_WIDTH + 1];
  for (int code : {'x', 'X'}) {
    draw_glyph_as_the_pages_do(font, code, PEN_X_FRACTION, 0.4, false, drawn);
    for (int j = 0; j < GLYPH_HEIGHT; ++j)
      for (int i = 0; i <= GLYPH_WIDTH; ++i) {
        if (drawn[j][i] < 0.1) continue;
        const bool joined = (i > 0 && drawn[j][i - 1] >= 0.1) || (i < GLYPH_WIDTH && drawn[j][i + 1] >= 0.1);
        EXPECT_TRUE(joined) << "'" << static_cast<char>(code) << "' has a detached column of ink at screen pixel "
                            << i << "," << j;
      }
  }
}

TEST(FontImage, MiddleStrokesLandOnWholeScreenPixels) {
  // The one-pixel middle strokes of M, W, m and w lie in the texel column that the
  // pen puts almost wholly onto one screen pixel, so they stay as dark as a stem.
  Decoded font("font", 4);
  ASSERT_NE(font.pixels, nullptr);
  for (int code : {'M', 'W', 'm', 'w'}) {
    const int left = (code & 31) * FONT_CELL_WIDTH, top = code / 32 * FONT_CELL_HEIGHT;
    int stroke_rows = 0;
    for (int y = 0; y < FONT_CELL_HEIGHT; ++y) {
      const auto ink = [&](int x) { return font.at(left + x, top + y)[3] == 255; };
      if (!ink(MIDDLE_STROKE_COLUMN) || ink(MIDDLE_STROKE_COLUMN - 1) || ink(MIDDLE_STROKE_COLUMN + 1)) continue;
      ++stroke_rows;
      // Across texel row y (sampled through the middle of the row, so only the
      // filtering across counts), the darkest of the screen pixels whose centres
      // fall in the stroke's texel column is nearly solid.
      double darkest = 0;
      for (int i = 0; i <= GLYPH_WIDTH; ++i) {
        const double texel = (i + 0.5 - PEN_X_FRACTION) / GLYPH_SCALE;
        if (texel >= MIDDLE_STROKE_COLUMN && texel < MIDDLE_STROKE_COLUMN + 1)
          darkest = std::max(darkest, sampled_alpha(font, left + texel, top + y + 0.5, code));
      }
      EXPECT_GE(darkest, 0.9) << "'" << static_cast<char>(code) << "' row " << y;
    }
    EXPECT_GE(stroke_rows, 2) << "'" << static_cast<char>(code) << "' has a middle stroke";
  }
}

TEST(BannerImage, DecodesFullyOpaqueWithInkAndBackground) {
  Decoded banner("banner", 4);
  ASSERT_NE(banner.pixels, nullptr) << stbi_failure_reason();
  int white = 0, black = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) {
      const unsigned char* p = banner.at(x, y);
      ASSERT_EQ(p[3], 255) << "pixel " << x << "," << y;
      white += p[0] == 255 && p[1] == 255 && p[2] == 255;
      black += p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
  EXPECT_EQ(white + black, 64 * 16);
  EXPECT_GT(white, 100);
  EXPECT_GT(black, 100);
}

TEST(BannerImage, EightUprightLettersAndAVThatNarrowsToAPoint) {
  // The logotype reads at a glance: its eight capitals stand upright, each in
  // columns of its own with blank columns between them on every row (letters
  // stepped sideways to lean would run into each other's columns); and the V,
  // the fourth, narrows row by row to a point with its two arms apart over
  // most of its height (not a U, whose arms stay apart to the foot, nor a Y
  // with a stem under its fork).
  Decoded banner("banner", 4);
  ASSERT_NE(banner.pixels, nullptr);
  auto ink = [&](int x, int y) { return banner.at(x, y)[0] == 255; };
  // The letters' rows: every inked row but the underline's, one run of 40 or more.
  std::vector<int> rows;
  for (int y = 0; y < 16; ++y) {
    int inked = 0, run = 0, longest_run = 0;
    for (int x = 0; x < 64; ++x) {
      inked += ink(x, y);
      run = ink(x, y) ? run + 1 : 0;
      longest_run = std::max(longest_run, run);
    }
    if (inked > 0 && longest_run < 40) rows.push_back(y);
  }
  ASSERT_GE(rows.size(), 8u);
  // The letters: runs of columns that hold ink on any of those rows.
  std::vector<std::pair<int, int>> letters;
  for (int x = 0; x < 64; ++x) {
    bool inked = false;
    for (int y : rows) inked = inked || ink(x, y);
    if (!inked) continue;
    if (letters.empty() || letters.back().second != x - 1) letters.push_back({x, x});
    letters.back().second = x;
  }
  ASSERT_EQ(letters.size(), 8u) << "MORVANTA in eight separate upright letters";
  const auto [v_left, v_right] = letters[3];
  int previous_width = v_right - v_left + 1, open_rows = 0;
  for (int y : rows) {
    int left = -1, right = -1, runs = 0;
    for (int x = v_left; x <= v_right; ++x)
      if (ink(x, y)) {
        if (left < 0) left = x;
        runs += right != x - 1;
        right = x;
      }
    ASSERT_GE(left, 0) << "the V has a gap at row " << y;
    const int width = right - left + 1;
    EXPECT_LE(width, previous_width) << "the V widens again at row " << y;
    previous_width = width;
    open_rows += runs == 2;
  }
  EXPECT_LE(previous_width, 2) << "the V should end in a point";
  EXPECT_GE(open_rows * 3, static_cast<int>(rows.size()) * 2) << "the V's arms should stay apart over most of it";
}

TEST(BoxImage, SideFaceSamplePointsAreDarkCasingEdge) {
  // The side faces show the colour at the bottom-left corner, the top-left
  // corner and the top edge at x = 64 (between pixels 63 and 64).
  Decoded image("box", 3);
  ASSERT_NE(image.pixels, nullptr);
  const int points[][2] = {{0, 95}, {0, 0}, {63, 0}, {64, 0}};
  for (const auto& point : points) {
    const unsigned char* p = image.at(point[0], point[1]);
    EXPECT_EQ(p[0] + p[1] + p[2], 0) << "pixel " << point[0] << "," << point[1];
  }
}

TEST(BoxImage, TheTwoFrontPicturesDifferAndTheBackDiffersFromBoth) {
  Decoded image("box", 3);
  ASSERT_NE(image.pixels, nullptr);
  auto differing = [&](int picture_a, int picture_b) {
    int count = 0;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 64; ++x)
        count += image.at(picture_a * 64 + x, y)[0] != image.at(picture_b * 64 + x, y)[0];
    return count;
  };
  EXPECT_GT(differing(0, 1), 20) << "the screen should show two visibly different states";
  EXPECT_GT(differing(0, 2), 200);
  EXPECT_GT(differing(1, 2), 200);
}

// The box's pictures, 64 x 96 each: the front in its two states, then the back.
constexpr int BOX_PICTURE_WIDTH = 64;
constexpr int BOX_HEIGHT = 96;
// The device's screen in the front pictures (columns, rows; inclusive): the walking
// figure is the only thing that changes between the two front pictures.
constexpr int SCREEN_LEFT = 13, SCREEN_RIGHT = 50, SCREEN_TOP = 13, SCREEN_BOTTOM = 47;

bool box_ink(const Decoded& image, int picture, int x, int y) {
  return image.at(picture * BOX_PICTURE_WIDTH + x, y)[0] == 0;
}

TEST(BoxImage, FrontPicturesDifferOnlyOnTheScreenSoTheLedAndCasingNeverBlink) {
  Decoded image("box", 3);
  ASSERT_NE(image.pixels, nullptr);
  int on_screen = 0;
  for (int y = 0; y < BOX_HEIGHT; ++y)
    for (int x = 0; x < BOX_PICTURE_WIDTH; ++x) {
      if (box_ink(image, 0, x, y) == box_ink(image, 1, x, y)) continue;
      const bool inside = x >= SCREEN_LEFT && x <= SCREEN_RIGHT && y >= SCREEN_TOP &&
                          y <= SCREEN_BOTTOM;
      EXPECT_TRUE(inside) << "the front pictures differ off the screen at " << x << "," << y;
      on_screen += inside;
    }
  EXPECT_GT(on_screen, 20);
}

// Where the walking figure stands on the screen (columns, rows; inclusive): left
// of the hill, its feet on the screen's lower edge.
constexpr int FIGURE_LEFT = 13, FIGURE_RIGHT = 34, FIGURE_TOP = 16, FIGURE_GROUND = 39;
// Its head and neck: the rows from its topmost ink down.
constexpr int FIGURE_HEAD_ROWS = 6;
// Its legs: the rows up from the ground.
constexpr int FIGURE_LEG_ROWS = 8;

// The runs of ink along one row of the figure in a front picture: first and last column.
std::vector<std::pair<int, int>> figure_runs(const Decoded& image, int picture, int y) {
  std::vector<std::pair<int, int>> runs;
  for (int x = FIGURE_LEFT; x <= FIGURE_RIGHT; ++x) {
    if (!box_ink(image, picture, x, y)) continue;
    if (runs.empty() || runs.back().second != x - 1) runs.push_back({x, x});
    runs.back().second = x;
  }
  return runs;
}

double mean_column(const Decoded& image, int picture, int first_row, int last_row) {
  double sum = 0;
  int count = 0;
  for (int y = first_row; y <= last_row; ++y)
    for (int x = FIGURE_LEFT; x <= FIGURE_RIGHT; ++x)
      if (box_ink(image, picture, x, y)) {
        sum += x;
        ++count;
      }
  return count ? sum / count : -1;
}

TEST(BoxImage, FigureWalksInProfileWithItsBodyOverOneSpot) {
  // The two front pictures are a walk seen from the side, not a figure that
  // jumps, jitters or stands square to the viewer: the head stays where it is
  // while the legs change; the first pose strides with both feet on the ground
  // well apart, the second passes on one foot with the other lifted; and the
  // figure leans into its walk, its head ahead of its waist.
  Decoded image("box", 3);
  ASSERT_NE(image.pixels, nullptr);
  int top[2] = {-1, -1};
  for (int picture = 0; picture < 2; ++picture)
    for (int y = FIGURE_TOP; y <= FIGURE_GROUND && top[picture] < 0; ++y)
      if (!figure_runs(image, picture, y).empty()) top[picture] = y;
  ASSERT_GE(top[0], 0);
  ASSERT_EQ(top[0], top[1]) << "the head bobs or jumps";
  for (int y = top[0]; y < top[0] + FIGURE_HEAD_ROWS; ++y)
    for (int x = FIGURE_LEFT; x <= FIGURE_RIGHT; ++x)
      EXPECT_EQ(box_ink(image, 0, x, y), box_ink(image, 1, x, y)) << "the head moves at " << x << "," << y;

  int leg_changes = 0;
  for (int y = FIGURE_GROUND - FIGURE_LEG_ROWS + 1; y <= FIGURE_GROUND; ++y)
    for (int x = FIGURE_LEFT; x <= FIGURE_RIGHT; ++x)
      leg_changes += box_ink(image, 0, x, y) != box_ink(image, 1, x, y);
  EXPECT_GE(leg_changes, 16) << "the legs should move between the poses";

  const auto stride = figure_runs(image, 0, FIGURE_GROUND);
  ASSERT_EQ(stride.size(), 2u) << "the striding pose has both feet on the ground";
  EXPECT_GE(stride[1].first - stride[0].second, 8) << "the feet of the stride are close together";
  EXPECT_EQ(figure_runs(image, 1, FIGURE_GROUND).size(), 1u) << "the passing pose stands on one foot";

  // The waist: the lowest row above the stride's two legs where the figure is one run.
  int waist = FIGURE_GROUND;
  while (waist > top[0] && figure_runs(image, 0, waist).size() != 1) --waist;
  ASSERT_GT(waist, top[0] + FIGURE_HEAD_ROWS) << "the stride's legs should part below the body";
  for (int picture = 0; picture < 2; ++picture)
    EXPECT_GE(mean_column(image, picture, top[0], top[0] + FIGURE_HEAD_ROWS - 1) -
                  mean_column(image, picture, waist, waist),
              1.0)
        << "picture " << picture << ": the head should lean ahead of the waist";
}

TEST(BoxImage, TheSunIsARoundDiscNotAWindow) {
  // The sun over the hill, an 8 x 8 square of the screen: inked at its centre and
  // across its middle, paper at its four corners, so it reads round and solid
  // rather than as a square frame.
  constexpr int SUN_LEFT = 40, SUN_TOP = 16, SUN_SIZE = 8;
  Decoded image("box", 3);
  ASSERT_NE(image.pixels, nullptr);
  for (int picture = 0; picture < 2; ++picture) {
    for (int corner_x : {0, SUN_SIZE - 1})
      for (int corner_y : {0, SUN_SIZE - 1})
        EXPECT_FALSE(box_ink(image, picture, SUN_LEFT + corner_x, SUN_TOP + corner_y))
            << "picture " << picture << ": the sun has a square corner";
    for (int x = 0; x < SUN_SIZE; ++x)
      for (int y : {SUN_SIZE / 2 - 1, SUN_SIZE / 2})
        EXPECT_TRUE(box_ink(image, picture, SUN_LEFT + x, SUN_TOP + y))
            << "picture " << picture << ": the sun is hollow or narrow at " << x << "," << y;
    for (int x = -1; x <= SUN_SIZE; ++x)
      for (int y : {-1, SUN_SIZE})
        EXPECT_FALSE(box_ink(image, picture, SUN_LEFT + x, SUN_TOP + y)) << "picture " << picture << ": the sun spills over";
  }
}

TEST(BoxImage, BackIsStoredMirroredSoItsCutCornerStaysOnOneEdgeOfTheBox) {
  // The front has its cut corner at the bottom right. The back face shows its
  // picture right to left, so a back drawn as it is seen from behind (corner at
  // the bottom left, writing from left to right) is stored with the corner at the
  // bottom right too: as the box turns, the corner stays on the same edge.
  Decoded image("box", 3);
  ASSERT_NE(image.pixels, nullptr);
  for (int picture : {0, 1, 2}) {
    int right = 0, left = 0;
    for (int y = 88; y < 94; ++y)
      for (int x = 0; x < 4; ++x) {
        right += box_ink(image, picture, 59 + x, y);
        left += box_ink(image, picture, 2 + x, y);
      }
    EXPECT_GE(right, 16) << "picture " << picture << ": no cut corner at the bottom right";
    EXPECT_LE(left, 2) << "picture " << picture << ": ink at the bottom left";
  }
}

TEST(BoxImage, EveryLineIsAtLeastTwoPixelsThick) {
  // Shown at about three times its size with linear filtering, a one-pixel line
  // of the box would go soft: every pixel, ink or paper, has its own colour beside
  // it in its row, and above or below it or diagonally next to it.
  Decoded image("box", 3);
  ASSERT_NE(image.pixels, nullptr);
  for (int picture = 0; picture < 3; ++picture)
    for (int y = 0; y < BOX_HEIGHT; ++y)
      for (int x = 0; x < BOX_PICTURE_WIDTH; ++x) {
        const bool ink = box_ink(image, picture, x, y);
        auto same = [&](int dx, int dy) {
          const int nx = x + dx, ny = y + dy;
          return nx >= 0 && nx < BOX_PICTURE_WIDTH && ny >= 0 && ny < BOX_HEIGHT &&
                 box_ink(image, picture, nx, ny) == ink;
        };
        const bool wide = same(-1, 0) || same(1, 0);
        const bool tall = same(0, -1) || same(0, 1) || same(-1, -1) || same(1, -1) ||
                          same(-1, 1) || same(1, 1);
        EXPECT_TRUE(wide && tall) << "picture " << picture << ": a one-pixel line at " << x << ","
                                  << y;
      }
}

// How the strips lie on screen: the lower pair, tile A in front from y 432 at 4
// pixels a tile row, tile B behind it from y 416 at 3 pixels a row, both cut by
// the frame's lower edge at y 480; the upper pair is the same turned by half a turn.
constexpr int STRIP_A_TOP = 432, STRIP_A_ROW = 4;
constexpr int STRIP_B_TOP = 416, STRIP_B_ROW = 3;
constexpr int FRAME_BOTTOM = 480;

TEST(TileImages, BelowTheCapsTheStripsHideWhatLiesBehindThem) {
  // A page's lines rise from below the frame, behind the lower strips. Wherever
  // tile A leaves a gap on screen, the rows of tile B behind it are opaque all
  // across (the two strips slide against each other, so any column may be behind
  // the gap); under tile B, tile A itself is opaque down to the frame's edge.
  Decoded a("strip_tile_a", 4);
  Decoded b("strip_tile_b", 4);
  ASSERT_NE(a.pixels, nullptr);
  ASSERT_NE(b.pixels, nullptr);
  auto b_row_opaque = [&](int row) {
    for (int x = 0; x < 16; ++x)
      if (b.at(x, row)[3] != 255) return false;
    return true;
  };
  for (int row = 0; row < 16 && STRIP_A_TOP + row * STRIP_A_ROW < FRAME_BOTTOM; ++row)
    for (int x = 0; x < 16; ++x) {
      if (a.at(x, row)[3] == 255) continue;
      for (int y = STRIP_A_TOP + row * STRIP_A_ROW; y < STRIP_A_TOP + (row + 1) * STRIP_A_ROW;
           ++y) {
        const int b_row = (y - STRIP_B_TOP) / STRIP_B_ROW;
        EXPECT_TRUE(b_row < 16 && b_row_opaque(b_row))
            << "tile A's gap at " << x << "," << row << " shows the page at y " << y;
      }
    }
}

TEST(TileImages, TileBShowsWholeRowsThroughTheGapsAndNoDetailThatCrawls) {
  // Tile B is drawn 3.75 screen pixels to a texel across, so a one-texel detail
  // would be 3 or 4 pixels wide as the strip moves: every change of colour along
  // a row lies on an even column, and runs are two or more texels long. Below the
  // caps that rise past tile A, each row is a single colour, so what tile A's gaps
  // let through is always whole rows, never a cut piece of a cap.
  Decoded b("strip_tile_b", 4);
  ASSERT_NE(b.pixels, nullptr);
  auto same = [&](int x0, int x1, int y) { return std::memcmp(b.at(x0, y), b.at(x1, y), 4) == 0; };
  const int first_hidden_row = (STRIP_A_TOP - STRIP_B_TOP) / STRIP_B_ROW + 1;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int next = (x + 1) % 16;
      if (!same(x, next, y)) {
        EXPECT_EQ(next % 2, 0) << "colour changes at an odd column, row " << y;
      }
      if (y >= first_hidden_row) {
        EXPECT_TRUE(same(x, 0, y)) << "row " << y << " of tile B is not one colour";
        EXPECT_EQ(b.at(x, y)[3], 255) << "row " << y << " of tile B has a gap";
      }
    }
}

TEST(TileImages, HaveTransparentAndOpaquePixels) {
  for (const char* name : {"strip_tile_a", "strip_tile_b"}) {
    Decoded tile(name, 4);
    ASSERT_NE(tile.pixels, nullptr) << name << ": " << stbi_failure_reason();
    int transparent = 0, opaque = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const unsigned char alpha = tile.at(x, y)[3];
        ASSERT_TRUE(alpha == 0 || alpha == 255) << name << " " << x << "," << y;
        transparent += alpha == 0;
        opaque += alpha == 255;
      }
    EXPECT_GT(transparent, 0) << name;
    EXPECT_GT(opaque, 0) << name;
  }
}

// Every decoded pixel against the committed source: row order, bit order,
// palette and the 1-5-5-5 channels all land where the source drew them.
TEST(AllImages, DecodedPixelsEqualTheirSources) {
  for (const EmbeddedImage& embedded : EMBEDDED_IMAGES) {
    ImageSource source;
    CompileError error;
    ASSERT_TRUE(parse_image_source(read_source(embedded.name), source, error))
        << embedded.name << ":" << error.line << ": " << error.message;
    Decoded image(embedded.name, 4);
    ASSERT_NE(image.pixels, nullptr) << embedded.name;
    ASSERT_EQ(image.width, source.width);
    ASSERT_EQ(image.height, source.height);
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x) {
        const uint16_t value = source.pixels[static_cast<size_t>(y * source.width + x)];
        const unsigned char* p = image.at(x, y);
        if (source.format == PixelFormat::MONO) {
          const int level = value ? 255 : 0;
          ASSERT_TRUE(p[0] == level && p[1] == level && p[2] == level && p[3] == 255)
              << embedded.name << " pixel " << x << "," << y;
        } else {
          ASSERT_EQ(p[3], (value & 0x8000) ? 255 : 0) << embedded.name << " " << x << "," << y;
          ASSERT_EQ(p[0] >> 3, (value >> 10) & 31) << embedded.name << " red " << x << "," << y;
          ASSERT_EQ(p[1] >> 3, (value >> 5) & 31) << embedded.name << " green " << x << "," << y;
          ASSERT_EQ(p[2] >> 3, value & 31) << embedded.name << " blue " << x << "," << y;
        }
      }
  }
}

}  // namespace
