#pragma once
// The four text pages: shown one at a time, changed every ten seconds with a fade-out,
// their lines rising into place one after another.

constexpr int PAGE_COUNT = 4;
extern const char* const page_table[PAGE_COUNT];  // zero-terminated, lines split by '\n'

extern const char* current_page;  // the page that should be on screen, or null
extern const char* shown_page;    // the page last laid out, the one drawn
extern unsigned char page_index;  // position of the page cycle, 0 to 3
extern float page_time;           // scene time at which shown_page was laid out
extern float page_origin_x;       // origin of the laid-out page, pixels
extern float page_origin_y;
extern float page_fade;           // opacity of the text
extern float page_fade_start;     // scene time the running fade-out began; 0: none
extern unsigned int settled_lines;  // bit n: line n (mod 32) has risen into place

// Asks for page index of page_table (0 to 3): the timeline's entry action for states 3
// and 4. The page on screen changes at the next text step.
void show_page(int index);
// Measures current_page and makes it the shown page.
void layout_page();
// The text page, in the 2D pass; leaves the colour set to the text colour.
void text_step();
