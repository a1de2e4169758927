#pragma once
// The four text pages: shown one at a time, changed every ten seconds with a fade-out,
// their lines rising into place one after another.

constexpr int PAGE_COUNT = 4;
extern const char* const page_table[PAGE_COUNT];  // zero-terminated, lines split by '\n'

// The text page's record, every variable of the scene.
struct PageScene {
  const char* current;         // the page that should be on screen, or null
  const char* shown;           // the page last laid out, the one drawn
  unsigned char index;         // position of the page cycle, 0 to 3
  float time;                  // scene time at which the shown page was laid out
  float origin_x;              // origin of the laid-out page, pixels
  float origin_y;
  float fade;                  // opacity of the text
  float fade_start;            // scene time the running fade-out began; 0: none
  unsigned int settled_lines;  // bit n: line n (mod 32) has risen into place
};
extern PageScene pages;

// Asks for page index of page_table (0 to 3): the timeline's entry action for states 3
// and 4. The page on screen changes at the next text step.
void show_page(int index);
// Measures the current page and makes it the shown page.
void layout_page();
// Puts the page record back at its start values, the ones the program starts with.
void reset_page();
// The text page, in the 2D pass; leaves the colour set to the text colour.
void text_step();
