// The text pages: laid out around a fixed point right of the box, drawn in black glyphs
// 10 x 20 pixels, changed every ten seconds with a fade-out of the old page, the lines of
// the new one rising into place from below, each 0.1 s after the one above.
#include "scenes/text_pages.hpp"

#include <cmath>
#include <GL/gl.h>

#include "embedded.hpp"
#include "gfx/draw.hpp"
#include "scenes/scene_clock.hpp"

// ---- constants ---------------------------------------------------------------------------

// Layout: the widest measured line ends at x = 435.2; 8 pixels a cell at 0.625 of the
// layout's nominal scale, 5 pixels per measured character.
constexpr float PAGE_RIGHT = 435.2f;
constexpr float CELL_WIDTH = 8.0f;
constexpr float LAYOUT_SCALE = 0.625f;
// Vertically the page is centred in the frame as if each newline took 18 x 1.25 = 22.5
// pixels.
constexpr float LINE_ADVANCE = 18.0f;
constexpr float GLYPH_SCALE = 1.25f;  // 8 x 16 cells drawn at 10 x 20 pixels
// The pen: 10 pixels a character, 20 a line.
constexpr float PEN_STEP_X = 10.0f;
constexpr float PEN_STEP_Y = 20.0f;
// Cycle and fade-out: ten seconds per page; the opacity falls as cos(4 t), to 0 in pi/8 s.
constexpr float PAGE_SECONDS = 10.0f;
constexpr float FADE_RATE = 4.0f;
// Rise: a line hangs RISE_DROP + RISE_DROP x RISE_SWING x cos(...) pixels below its place;
// cos(2 t) swings it, and on a frame where the cosine is below RISE_SETTLE (within about
// 30 ms of its -1) the line stops at RISE_REST = RISE_SWING x RISE_SETTLE, which is 19.6
// pixels above its layout position.
constexpr float RISE_DROP = 200.0f;
constexpr float RISE_SWING = 1.1f;
constexpr float RISE_SETTLE = -0.9981818f;
constexpr float RISE_REST = -1.098f;
constexpr float RISE_RATE = 2.0f;
constexpr float LINE_DELAY = 0.1f;  // seconds between one line and the next

const char* const page_table[PAGE_COUNT] = {
    reinterpret_cast<const char*>(page_1_text),
    reinterpret_cast<const char*>(page_2_text),
    reinterpret_cast<const char*>(page_3_text),
    reinterpret_cast<const char*>(page_4_text),
};

// Program-wide state (main thread) ---------------------------------------------------------

static const PageScene PAGE_AT_START = {nullptr, nullptr, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0};
PageScene pages = PAGE_AT_START;

// ---- functions ---------------------------------------------------------------------------

void show_page(int index) { pages.current = page_table[index]; }

void reset_page() { pages = PAGE_AT_START; }

void layout_page() {
  if (!pages.current) return;
  pages.shown = pages.current;
  // A line that ends in a newline is measured with it, one longer than it is; the last
  // line at its own length.
  int running = 0;
  int longest = 0;
  int newlines = 0;
  for (const char* byte = pages.shown; *byte != '\0'; ++byte) {
    ++running;
    if (running > longest) longest = running;
    if (*byte == '\n') {
      ++newlines;
      running = 0;
    }
  }
  pages.origin_x = PAGE_RIGHT - static_cast<float>(longest) * CELL_WIDTH * LAYOUT_SCALE;
  pages.origin_y = (static_cast<float>(FRAME_HEIGHT) - static_cast<float>(newlines) * LINE_ADVANCE * GLYPH_SCALE) * 0.5f;
  pages.time = scene_time;
}

// How far line n still has to rise, as a multiple of RISE_DROP: from 1.1 (lowest) down to
// the resting value, where it then stays.
static float rise_of_line(int line) {
  const unsigned int bit = 1u << (static_cast<unsigned int>(line) % 32u);
  if (pages.settled_lines & bit) return RISE_REST;
  const float swing =
      std::cos((scene_time - pages.time - static_cast<float>(line) * LINE_DELAY) * RISE_RATE);
  if (swing < RISE_SETTLE) {
    pages.settled_lines |= bit;
    return RISE_REST;
  }
  return swing * RISE_SWING;
}

void text_step() {
  if (!pages.shown) layout_page();

  // Page cycle: ten seconds after its layout the next page is asked for. While a fade-out
  // runs pages.time follows the clock, so this fires once per change.
  if (scene_time - pages.time > PAGE_SECONDS) {
    pages.index = pages.index + 1 > PAGE_COUNT - 1 ? 0 : static_cast<unsigned char>(pages.index + 1);
    pages.current = page_table[pages.index];
  }

  glPushMatrix();

  // Page change: fade the shown page out; once it is gone, lay out the new one at full
  // opacity with all its lines back at the bottom.
  if (pages.shown != pages.current) {
    if (pages.fade <= 0.0f) {
      pages.fade_start = 0.0f;
      pages.settled_lines = 0;
      pages.fade = 1.0f;
      layout_page();
    } else {
      if (pages.fade_start == 0.0f) pages.fade_start = scene_time;
      pages.time = scene_time;
      pages.fade = std::cos((scene_time - pages.fade_start) * FADE_RATE);
    }
  }

  glColor4f(0.0f, 0.0f, 0.0f, pages.fade);

  // The pen walks the page; spaces move it without drawing. A line feed starts the next line;
  // a carriage return counts a line for the rise but leaves the pen where it is.
  // The whole page is one glyph run: its state is set once, each glyph only placed.
  begin_glyph_run();
  float pen_x = 0.0f;
  float pen_y = 0.0f;
  int line = 0;
  for (const char* byte = pages.shown; *byte != '\0'; ++byte) {
    const unsigned char code = static_cast<unsigned char>(*byte);
    if (code == '\n') {
      pen_y += PEN_STEP_Y;
      pen_x = 0.0f;
      ++line;
    } else if (code == '\r') {
      ++line;
    } else if (code == ' ') {
      pen_x += PEN_STEP_X;
    } else {
      const float rise = rise_of_line(line);
      draw_glyph(code, pages.origin_x + pen_x,
                 ((pen_y + pages.origin_y) + RISE_DROP) + RISE_DROP * rise, GLYPH_SCALE);
      pen_x += PEN_STEP_X;
    }
  }
  end_glyph_run();

  glPopMatrix();
}
