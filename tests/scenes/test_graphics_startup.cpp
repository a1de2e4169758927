// The graphics part of start-up as one sequence: its steps in order, and where it stops
// when one fails (the program's exit status depends on which).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string>

#include "frame/graphics_startup.hpp"
#include "gl_context.hpp"
#include "scenes/strips.hpp"

namespace {

std::string steps_run;  // one letter a step: w(indow), t(extures)
bool window_made = true;
bool font_made = true;

GLFWwindow* window_step() {
  steps_run += 'w';
  return window_made ? test_context_window() : nullptr;
}

bool texture_step() {
  steps_run += 't';
  return font_made;
}

}  // namespace

TEST(GraphicsStartup, RunsItsStepsInOrderAndStopsAtTheFirstThatFails) {
  struct Case {
    const char* what;
    bool window, font;
    GraphicsStart result;
    const char* steps;
    bool strip_lists_built;
  };
  const Case cases[] = {
      {"no window: nothing else is made", false, true, GraphicsStart::NO_WINDOW, "w", false},
      {"no font: no strip lists", true, false, GraphicsStart::NO_FONT, "wt", false},
      {"all made: the strip lists last", true, true, GraphicsStart::READY, "wt", true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(open_test_context()) << c.what;
    for (unsigned int& list : strip_lists) {
      if (list != 0) glDeleteLists(list, 1);
      list = 0;
    }
    steps_run.clear();
    window_made = c.window;
    font_made = c.font;
    EXPECT_EQ(init_graphics(window_step, texture_step), c.result) << c.what;
    EXPECT_EQ(steps_run, c.steps) << c.what;
    for (unsigned int list : strip_lists) {
      EXPECT_EQ(list != 0, c.strip_lists_built) << c.what;
      EXPECT_EQ(glIsList(list) == GL_TRUE, c.strip_lists_built) << c.what;
    }
  }
}
