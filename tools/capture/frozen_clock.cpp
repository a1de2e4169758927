// The capture's scene clock: a second implementation of GLFW's two timer functions,
// linked into the capture tool in place of the library's. glfwSetTime sets the clock and
// glfwGetTime returns exactly that value until the next set, so that the scene time of a
// frame is its number over the frame rate, not that plus however long the set-up of the
// frame took. The library's own timer would add microseconds that differ from run to run,
// and with them the pixels of anything that moves.
#include <GLFW/glfw3.h>

static double capture_clock = 0.0;  // seconds

void glfwSetTime(double time) { capture_clock = time; }

double glfwGetTime(void) { return capture_clock; }
