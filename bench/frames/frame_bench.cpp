// frame_bench: two frame figures of the intro's graphics.
//   frame_bench floor
//     The least a frame can cost on this renderer with the pixels the pages need: in the
//     intro's window with its textures, a frame that only clears, and frames that clear
//     and draw 1 glyph and as many glyphs as the fullest page holds, each glyph its own
//     draw in one glyph run, as the pages draw them. Prints per case the medians of the
//     calling thread's CPU time and of the wall time with glFinish, in microseconds, and
//     the frames per second of a loop of such frames with buffer swaps.
//   frame_bench draw T1 [T2 ...]
//     The intro's start-up on a hidden window with the offline audio stand-in, the song
//     played on in 0.1 s steps (a frame drawn at every step, so the scenes start as they
//     do in the program), and at each chosen scene time T (seconds, rising) draw_frame
//     called FRAMES_PER_TIME times: prints per time the scene state and the medians of
//     the calling thread's CPU time in draw_frame and of the wall time of draw_frame plus
//     glFinish (the renderer's own threads finishing the frame), in microseconds, and the
//     glyphs of the page shown.
#include <GLFW/glfw3.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/graphics_startup.hpp"
#include "frame/window.hpp"
#include "gfx/draw.hpp"
#include "music/audio_output.hpp"
#include "music/mixer.hpp"
#include "music/module.hpp"
#include "scenes/text_pages.hpp"
#include "scenes/timeline.hpp"

constexpr int FRAMES_PER_TIME = 300;
constexpr double FLOOR_LOOP_SECONDS = 2.0;
constexpr double STEP_SECONDS = 0.1;
constexpr uint32_t STEP_FRAMES = 4800;  // 0.1 s of music at 48 kHz

static double seconds_of(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

static double median(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The glyphs a page draws: every byte but the spaces and line breaks.
static int glyphs_of(const char* page) {
  int glyphs = 0;
  for (const char* byte = page; page && *byte; ++byte) glyphs += *byte != ' ' && *byte != '\n';
  return glyphs;
}

// A frame of only a clear and n glyphs in one run, ten pixels apart in lines of 34.
static void draw_floor_frame(int glyphs) {
  clear_picture(1.0f, FRAME_WIDTH, FRAME_HEIGHT);
  set_projection_2d(FRAME_WIDTH, FRAME_HEIGHT);
  glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
  if (glyphs == 0) return;
  begin_glyph_run();
  for (int g = 0; g < glyphs; ++g)
    draw_glyph(65u + static_cast<uint32_t>(g % 26), 100.0f + 10.0f * static_cast<float>(g % 34),
               100.0f + 20.0f * static_cast<float>(g / 34), 1.25f);
  end_glyph_run();
}

// Frames of only a clear and n glyphs: the renderer's own cost of a page.
static int run_floor() {
  if (init_graphics() != GraphicsStart::READY) return 1;
  // No glyph, one, and as many as each page holds, fewest first.
  std::vector<int> cases = {0, 1};
  for (const char* page : page_table) cases.push_back(glyphs_of(page));
  std::sort(cases.begin(), cases.end());
  cases.erase(std::unique(cases.begin(), cases.end()), cases.end());
  std::vector<double> cpu(FRAMES_PER_TIME), wall(FRAMES_PER_TIME);
  for (int glyphs : cases) {
    for (int f = 0; f < FRAMES_PER_TIME; ++f) {
      double cpu_start = seconds_of(CLOCK_THREAD_CPUTIME_ID);
      double wall_start = seconds_of(CLOCK_MONOTONIC);
      draw_floor_frame(glyphs);
      double cpu_end = seconds_of(CLOCK_THREAD_CPUTIME_ID);
      glFinish();
      double wall_end = seconds_of(CLOCK_MONOTONIC);
      glfwSwapBuffers(main_window);
      cpu[static_cast<size_t>(f)] = (cpu_end - cpu_start) * 1e6;
      wall[static_cast<size_t>(f)] = (wall_end - wall_start) * 1e6;
    }
    long frames = 0;
    const double start = glfwGetTime();
    while (glfwGetTime() - start < FLOOR_LOOP_SECONDS) {
      draw_floor_frame(glyphs);
      glfwSwapBuffers(main_window);
      glfwPollEvents();
      ++frames;
    }
    const double fps = static_cast<double>(frames) / (glfwGetTime() - start);
    std::printf("floor glyphs=%d cpu_us=%.2f finish_us=%.2f fps=%.1f\n", glyphs, median(cpu),
                median(wall), fps);
  }
  return 0;
}

static int run_draw(int count, char** times) {
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  if (init_graphics() != GraphicsStart::READY) return 1;
  open_audio();
  if (!load_module()) return 1;
  std::vector<int16_t> out(2 * STEP_FRAMES);
  std::vector<double> cpu(FRAMES_PER_TIME), wall(FRAMES_PER_TIME);
  double music = 0.0;  // seconds of music made
  glfwSetTime(0.0);
  draw_frame();  // the first frame starts the music
  for (int i = 0; i < count; ++i) {
    double target = std::atof(times[i]);
    while (music + STEP_SECONDS <= target) {
      make_frames(out.data(), STEP_FRAMES);
      music += STEP_SECONDS;
      glfwSetTime(music);
      draw_frame();
    }
    for (int f = 0; f < FRAMES_PER_TIME; ++f) {
      glfwSetTime(music);
      double cpu_start = seconds_of(CLOCK_THREAD_CPUTIME_ID);
      double wall_start = seconds_of(CLOCK_MONOTONIC);
      draw_frame();
      double cpu_end = seconds_of(CLOCK_THREAD_CPUTIME_ID);
      glFinish();
      double wall_end = seconds_of(CLOCK_MONOTONIC);
      cpu[static_cast<size_t>(f)] = (cpu_end - cpu_start) * 1e6;
      wall[static_cast<size_t>(f)] = (wall_end - wall_start) * 1e6;
    }
    std::printf("draw t=%.1f state=%d glyphs=%d cpu_us=%.2f finish_us=%.2f\n", music,
                timeline.scene_state, glyphs_of(pages.shown), median(cpu), median(wall));
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2 || !glfwInit()) {
    std::fprintf(stderr, "usage: frame_bench floor | frame_bench draw T1 [T2 ...]\n");
    return 2;
  }
  if (std::strcmp(argv[1], "floor") == 0) return run_floor();
  if (std::strcmp(argv[1], "draw") == 0) return run_draw(argc - 2, argv + 2);
  return 2;
}
