// The text pages as a viewer reads them: where each page stands, where its lines come to
// rest, how a page fades out and hands over, and the order of the page cycle.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "gfx/draw.hpp"
#include "scene_rig.hpp"
#include "scenes/text_pages.hpp"
#include "scenes/timeline.hpp"

namespace {

constexpr double FRAME = 1.0 / 60.0;
constexpr int INK = 96;  // a pixel at most this bright in all three channels is glyph ink

class TextPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_scene_rig()) << "no display or no font texture";
    reset_scenes();
    // The background has faded already: the pages stand on white, nothing else runs.
    timeline.entered_state = 0;
    timeline.background_level = 1.0f;
  }
};

// Shows a page from time t on (as a state entry would) and draws frames until `until`.
double show_page(const char* page, double t, double until) {
  pages.current = page;
  frame_at(t);
  while (t + FRAME <= until) {
    t += FRAME;
    frame_at(t);
  }
  return t;
}

struct OriginCase {
  int page;
  float x, y;
};

TEST_F(TextPages, EachPageLaysOutAtItsOrigin) {
  for (const OriginCase c : {OriginCase{0, 255.2f, 172.5f}, OriginCase{1, 285.2f, 195.0f},
                             OriginCase{2, 260.2f, 150.0f}, OriginCase{3, 280.2f, 195.0f}}) {
    SCOPED_TRACE(c.page);
    scene_time = 7.5f;
    pages.current = page_table[c.page];
    layout_page();
    EXPECT_EQ(pages.shown, page_table[c.page]);
    // Single-precision arithmetic: 435.2f - 180 is a few units of the last place off 255.2f.
    EXPECT_FLOAT_EQ(pages.origin_x, c.x);
    EXPECT_EQ(pages.origin_y, c.y);
    EXPECT_EQ(pages.time, 7.5f);
  }
}

TEST_F(TextPages, MeasuredWidthCountsTheNewlineOfEveryLineButTheLast) {
  struct Case {
    const char* page;
    float x, y;
  } cases[] = {
      {"", 435.2f, 240.0f},
      {"abc", 435.2f - 15.0f, 240.0f},
      {"abc\nde", 435.2f - 20.0f, 228.75f},       // "abc" plus its newline
      {"ab\nabcde", 435.2f - 25.0f, 228.75f},     // the last line alone
      {"\n\n\n", 435.2f - 5.0f, 206.25f},         // empty lines still measure one
      {"  x \n", 435.2f - 25.0f, 228.75f},        // spaces count like any character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    pages.current = c.page;
    layout_page();
    EXPECT_FLOAT_EQ(pages.origin_x, c.x);
    EXPECT_FLOAT_EQ(pages.origin_y, c.y);
  }
}

TEST_F(TextPages, LayoutWithoutACurrentPageDoesNothing) {
  pages.current = nullptr;
  pages.origin_x = 12.0f;
  layout_page();
  EXPECT_EQ(pages.shown, nullptr);
  EXPECT_EQ(pages.origin_x, 12.0f);
}

TEST_F(TextPages, EmptyPageDrawsNothing) {
  show_page("", 3.0, 6.0);
  EXPECT_EQ(pages.shown, pages.current);
  EXPECT_EQ(pages.origin_x, 435.2f);
  EXPECT_EQ(pages.origin_y, 240.0f);
  EXPECT_TRUE(frame_is_uniform(grab_frame(), 255));
}

// Draws page 1 as it should look with every line at rest: each glyph with its top at
// origin_y + 20 n - 19.6, ten pixels a character, spaces left blank.
void draw_settled_reference(const char* page) {
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  set_projection_2d(640, 480);
  glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
  int line = 0;
  int column = 0;
  for (const char* byte = page; *byte; ++byte) {
    if (*byte == '\n') {
      ++line;
      column = 0;
      continue;
    }
    if (*byte != ' ')
      draw_glyph(static_cast<unsigned char>(*byte), pages.origin_x + 10.0f * static_cast<float>(column),
                 pages.origin_y + 20.0f * static_cast<float>(line) - 19.6f, 1.25f);
    ++column;
  }
}

TEST_F(TextPages, SettledLinesStandAtTheirPlaces) {
  static Rgba shown[FRAME_PIXELS];
  for (int page = 0; page < PAGE_COUNT; ++page) {
    SCOPED_TRACE(page);
    reset_scenes();
    timeline.entered_state = 0;
    timeline.background_level = 1.0f;
    // Frames at 60 a second land within the 30 ms window of every line's rest.
    show_page(page_table[page], 20.0, 20.0 + 3.0);
    // Every line that holds a glyph has settled; an empty line has nothing to rise.
    const char* end = page_table[page] + std::strlen(page_table[page]);
    const int lines = 1 + static_cast<int>(std::count(page_table[page], end, '\n'));
    unsigned int lines_with_glyphs = 0;
    int counted = 0;
    for (const char* byte = page_table[page]; byte < end; ++byte) {
      if (*byte == '\n') ++counted;
      else if (*byte != ' ') lines_with_glyphs |= 1u << counted;
    }
    ASSERT_EQ(pages.settled_lines, lines_with_glyphs);
    std::memcpy(shown, grab_frame(), sizeof shown);

    // What the viewer sees equals the glyphs drawn at their resting places.
    draw_settled_reference(page_table[page]);
    const Rgba* reference = grab_frame();
    int differing = 0;
    for (int i = 0; i < FRAME_PIXELS; ++i)
      if (std::abs(shown[i].r - reference[i].r) > 2) ++differing;
    EXPECT_EQ(differing, 0);

    // And in the viewer's terms: every letter cell holds ink, every space cell none, and
    // nothing is drawn above the first line's top or below the last line's bottom.
    int line = 0;
    int column = 0;
    for (const char* byte = page_table[page]; *byte; ++byte) {
      if (*byte == '\n') {
        ++line;
        column = 0;
        continue;
      }
      const int x0 = static_cast<int>(std::ceil(pages.origin_x + 10.0f * static_cast<float>(column) - 0.5f));
      const int y0 = static_cast<int>(std::ceil(pages.origin_y + 20.0f * static_cast<float>(line) - 19.6f - 0.5f));
      const int ink = count_dark(shown, x0, y0, x0 + 10, y0 + 20, INK);
      if (*byte == ' ')
        EXPECT_EQ(ink, 0) << "line " << line << " column " << column;
      else
        EXPECT_GT(ink, 0) << "line " << line << " column " << column << " '" << *byte << "'";
      ++column;
    }
    const int top = static_cast<int>(std::ceil(pages.origin_y - 19.6f - 0.5f));
    const int bottom = static_cast<int>(std::ceil(pages.origin_y + 20.0f * static_cast<float>(lines) - 19.6f - 0.5f));
    EXPECT_TRUE(no_dark_in(shown, 0, 0, 640, top, 250));
    EXPECT_TRUE(no_dark_in(shown, 0, bottom, 640, 480, 250));
    EXPECT_TRUE(no_dark_in(shown, 0, 0, static_cast<int>(pages.origin_x), 480, 250));
  }
}

TEST_F(TextPages, LinesRiseFromBelowOneAfterAnother) {
  // A page of four one-letter lines, laid out at (425.2, 206.25).
  const char* page = "A\nB\nC\nD";
  const double start = 30.0;
  pages.current = page;
  frame_at(start);
  // At layout line n sits 200 + 220 cos(0.2 n) pixels below its place: below the frame.
  EXPECT_TRUE(frame_is_uniform(grab_frame(), 255));
  EXPECT_EQ(pages.settled_lines, 0u);
  ASSERT_EQ(pages.origin_x, 425.2f);
  ASSERT_EQ(pages.origin_y, 206.25f);
  // One second in, the lines stand in order on their way up: line n at
  // 20 n + 406.25 + 220 cos(2 - 0.2 n), so lines 0 to 2 are on screen, line 3 not yet.
  frame_at(start + 1.0);
  const Rgba* frame = grab_frame();
  int ink_in_boxes = 0;
  for (int n = 0; n < 3; ++n) {
    const float top = 20.0f * static_cast<float>(n) + 406.25f + 220.0f * std::cos(2.0f - 0.2f * static_cast<float>(n));
    const int y0 = static_cast<int>(std::ceil(top - 0.5f));
    const int ink = count_dark(frame, 425, y0, 435, y0 + 20, 250);
    EXPECT_GT(ink, 10) << "line " << n << " at " << top;
    ink_in_boxes += ink;
  }
  EXPECT_EQ(count_dark(frame, 0, 0, 640, 480, 250), ink_in_boxes);  // nothing elsewhere
  EXPECT_EQ(pages.settled_lines, 0u);
  // Each line comes to rest within 30 ms of pi/2 + 0.1 n seconds.
  double t = start + 1.0;
  double rested[4] = {0, 0, 0, 0};
  while (t < start + 3.0) {
    t += FRAME;
    frame_at(t);
    for (int n = 0; n < 4; ++n)
      if ((pages.settled_lines >> n & 1u) && rested[n] == 0) rested[n] = t - start;
  }
  for (int n = 0; n < 4; ++n)
    EXPECT_NEAR(rested[n], M_PI / 2 + 0.1 * n, 0.031) << "line " << n;
}

TEST_F(TextPages, LineMissingItsRestWindowSwingsOnceMore) {
  // Frames that straddle the first line's rest moment by 40 ms either side miss the window.
  const double start = 70.0;
  pages.current = "A";
  frame_at(start);
  frame_at(start + M_PI / 2 - 0.04);
  frame_at(start + M_PI / 2 + 0.04);
  EXPECT_EQ(pages.settled_lines, 0u);
  // Half a swing later it is low again, off the screen...
  frame_at(start + M_PI);
  EXPECT_TRUE(frame_is_uniform(grab_frame(), 255));
  // ...and rests on the next swing, pi seconds after the first.
  frame_at(start + 3 * M_PI / 2);
  EXPECT_EQ(pages.settled_lines, 1u);
}

TEST_F(TextPages, FirstPageShowsAtFullOpacityWithoutAFade) {
  show_page(page_table[0], 5.0, 5.0 + 2.5);
  EXPECT_EQ(pages.fade, 1.0f);
  EXPECT_EQ(pages.fade_start, 0.0f);
  EXPECT_EQ(pages.index, 0);
  EXPECT_GT(count_dark(grab_frame(), 0, 0, 640, 480, 64), 500);  // black ink
}

TEST_F(TextPages, FadeOutTakesAboutPiOverEightAndThenTheNextPageComes) {
  const double start = 40.0;
  double t = show_page(page_table[0], start, start + 9.9);
  EXPECT_EQ(pages.current, page_table[0]);
  // Run until the cycle asks for page 2.
  while (pages.current == page_table[0]) {
    t += FRAME;
    frame_at(t);
    ASSERT_LT(t, start + 10.2);
  }
  const double fade_began = t;
  EXPECT_GT(fade_began - start, 10.0);
  EXPECT_NEAR(pages.fade_start, static_cast<float>(fade_began), 1e-3f);
  bool sampled_half = false;
  while (pages.shown == page_table[0]) {
    EXPECT_NEAR(pages.time, scene_time, 1e-6f);  // the cycle holds still during the fade
    const float expected = std::cos((scene_time - pages.fade_start) * 4.0f);
    EXPECT_FLOAT_EQ(pages.fade, expected);
    if (!sampled_half && pages.fade > 0.4f && pages.fade < 0.6f) {
      // Half-faded text is grey, not black: its darkest pixel sits near 1 - fade.
      const Rgba* frame = grab_frame();
      EXPECT_TRUE(no_dark_in(frame, 0, 0, 640, 480, 80));
      EXPECT_GT(count_dark(frame, 0, 0, 640, 480, 180), 50);
      sampled_half = true;
    }
    t += FRAME;
    frame_at(t);
    ASSERT_LT(t, fade_began + 1.0);
  }
  EXPECT_TRUE(sampled_half);
  // The new page arrives on the frame after the opacity reached 0: about 0.39 s.
  EXPECT_GE(t - fade_began, M_PI / 8);
  EXPECT_LE(t - fade_began, M_PI / 8 + 2 * FRAME + 1e-4);
  EXPECT_EQ(pages.shown, page_table[1]);
  EXPECT_EQ(pages.fade, 1.0f);
  EXPECT_EQ(pages.fade_start, 0.0f);
  EXPECT_EQ(pages.settled_lines, 0u);
  EXPECT_NEAR(pages.time, static_cast<float>(t), 1e-3f);
  EXPECT_EQ(pages.origin_x, 285.2f);
}

TEST_F(TextPages, CycleRunsOneTwoThreeFourOne) {
  const double start = 50.0;
  pages.current = page_table[0];
  double t = start;
  frame_at(t);
  const char* order[8];
  double shown_at[8];
  int count = 0;
  order[count] = pages.shown;
  shown_at[count++] = t;
  const double step = 1.0 / 30.0;
  while (count < 6) {
    t += step;
    frame_at(t);
    if (pages.shown != order[count - 1]) {
      order[count] = pages.shown;
      shown_at[count++] = t;
    }
    ASSERT_LT(t, start + 60.0);
  }
  const char* expected[6] = {page_table[0], page_table[1], page_table[2],
                             page_table[3], page_table[0], page_table[1]};
  for (int n = 0; n < 6; ++n) EXPECT_EQ(order[n], expected[n]) << "change " << n;
  // Each page stays ten seconds from its layout plus the fade-out.
  for (int n = 1; n < 6; ++n)
    EXPECT_NEAR(shown_at[n] - shown_at[n - 1], 10.0 + M_PI / 8 + 2 * step, 1.01 * step)
        << "change " << n;
}

TEST_F(TextPages, PageTwoShownFirstIsSelectedAgainThenStepsOnToThree) {
  const double start = 60.0;
  pages.current = page_table[1];  // as state 4 sets it
  double t = show_page(page_table[1], start, start + 9.99);
  ASSERT_EQ(pages.index, 0);
  t = start + 10.01;
  frame_at(t);  // the cycle's first step selects page 2, the page already shown
  EXPECT_EQ(pages.index, 1);
  EXPECT_EQ(pages.current, page_table[1]);
  EXPECT_EQ(pages.fade, 1.0f);
  EXPECT_EQ(pages.fade_start, 0.0f);
  EXPECT_NEAR(pages.time, static_cast<float>(start), 1e-3f);  // not restarted
  t += FRAME;
  frame_at(t);  // so the next frame steps on to page 3, and the fade begins
  EXPECT_EQ(pages.index, 2);
  EXPECT_EQ(pages.current, page_table[2]);
  EXPECT_EQ(pages.shown, page_table[1]);
  EXPECT_NEAR(pages.fade_start, static_cast<float>(t), 1e-3f);
  EXPECT_EQ(pages.fade, 1.0f);  // cos 0 on the fade's first frame
  t += FRAME;
  frame_at(t);
  EXPECT_EQ(pages.shown, page_table[1]);
  EXPECT_LT(pages.fade, 1.0f);
  EXPECT_GT(pages.fade, 0.9f);
}

}  // namespace
