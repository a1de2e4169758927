// frame_bench: two frame figures of the intro's graphics.
//   frame_bench bare SECONDS
//     The intro's window and context (create_window, apply_window_mode), and a loop that
//     only clears, swaps and polls: prints the frames per second it reaches.
//   frame_bench draw T1 [T2 ...]
//     The intro's start-up on a hidden window with the offline audio stand-in, the song
//     played on in 0.1 s steps (a frame drawn at every step, so the scenes start as they
//     do in the program), and at each chosen scene time T (seconds, rising) draw_frame
//     called FRAMES_PER_TIME times: prints per time the scene state and the medians of
//     the calling thread's CPU time in draw_frame and of the wall time of draw_frame plus
//     glFinish (the renderer's own threads finishing the frame), in microseconds.
#include <GLFW/glfw3.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/window.hpp"
#include "gfx/texture.hpp"
#include "music/audio_output.hpp"
#include "music/mixer.hpp"
#include "music/module.hpp"
#include "scenes/strips.hpp"
#include "scenes/timeline.hpp"

constexpr int FRAMES_PER_TIME = 300;
constexpr double STEP_SECONDS = 0.1;
constexpr uint32_t STEP_FRAMES = 4800;  // 0.1 s of music at 48 kHz
constexpr int BUILD_STRIP_LISTS = 10;   // names neither strip: only builds the lists

static double seconds_of(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

static double median(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

static int run_bare(double seconds) {
  if (!create_window()) return 1;
  apply_window_mode();
  long frames = 0;
  double start = glfwGetTime();
  while (glfwGetTime() - start < seconds && !glfwWindowShouldClose(main_window)) {
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glfwSwapBuffers(main_window);
    glfwPollEvents();
    ++frames;
  }
  double elapsed = glfwGetTime() - start;
  std::printf("bare %.2f fps (%ld frames in %.2f s)\n", static_cast<double>(frames) / elapsed,
              frames, elapsed);
  return 0;
}

static int run_draw(int count, char** times) {
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  if (!create_window() || !load_textures()) return 1;
  draw_strip(BUILD_STRIP_LISTS);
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
    std::printf("draw t=%.1f state=%d cpu_us=%.2f finish_us=%.2f\n", music, scene_state,
                median(cpu), median(wall));
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3 || !glfwInit()) {
    std::fprintf(stderr, "usage: frame_bench bare SECONDS | frame_bench draw T1 [T2 ...]\n");
    return 2;
  }
  if (std::strcmp(argv[1], "bare") == 0) return run_bare(std::atof(argv[2]));
  if (std::strcmp(argv[1], "draw") == 0) return run_draw(argc - 2, argv + 2);
  return 2;
}
