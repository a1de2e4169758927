// is_double_click: the second press of the primary button against the first, by the gap
// between them and how far the pointer went.
#include <gtest/gtest.h>
#include "frame/window.hpp"

namespace {

struct Case {
  const char* what;
  double first_time, first_x, first_y;  // first_time < 0: no press opens a double click
  double time, x, y;
  bool double_click;
};

const Case CASES[] = {
    {"a quick second press in place", 10.0, 320, 240, 10.15, 320, 240, true},
    {"at the 0.4 s limit", 0.5, 320, 240, 0.9, 320, 240, true},
    {"just past it", 0.5, 320, 240, 0.901, 320, 240, false},
    {"a slow second tap", 10.0, 320, 240, 10.6, 320, 240, false},
    {"a finger's wobble of 5 units", 10.0, 320, 240, 10.1, 325, 235, true},
    {"6 units across", 10.0, 320, 240, 10.1, 326, 240, false},
    {"6 units down", 10.0, 320, 240, 10.1, 320, 246, false},
    {"after a drag of 120 units", 10.0, 200, 240, 10.1, 320, 240, false},
    {"no first press (the one before closed a double click)", -1.0, 320, 240, 10.1, 320, 240,
     false},
};

TEST(DoubleClick, SecondPressCountsWithinTimeAndDistance) {
  for (const Case& c : CASES) {
    EXPECT_EQ(is_double_click(c.first_time, c.first_x, c.first_y, c.time, c.x, c.y),
              c.double_click)
        << c.what;
  }
}

}  // namespace
