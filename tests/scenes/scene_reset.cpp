/*
 * Puts the variables the scenes share back at their start values, nearly all by plain assignment.
 * The table cube_tex_coords has no values written out here: the first call saves it, and every
 * call, the first included, copies the saved table back.
 */
#include "scene_reset.hpp"

#include <cstring>
#include "scenes/banner.hpp"
#include "scenes/cube.hpp"
#include "scenes/strips.hpp"
#include "scenes/text_pages.hpp"
#include "scenes/timeline.hpp"

// cube_tex_coords as the program starts with it, kept from the first reset (which runs
// before anything has been drawn).
static float start_tex_coords[24][2];
static bool start_tex_coords_kept = false;

void reset_scene_variables() {
  // Has to come before the copy back further down, which would otherwise fill the table with zeros
  // on the first call.
  if (!start_tex_coords_kept) {
    std::memcpy(start_tex_coords, cube_tex_coords, sizeof start_tex_coords);
    start_tex_coords_kept = true;
  }

  scene_time = 0.0f;
  song_position = SongPosition{0, 0, 0};
  previous_order = 0;
  scene_state = 0;
  entered_state = -1;
  background_fading = false;
  background_start = 0.0f;
  background_level = 0.0f;

  current_page = nullptr;
  shown_page = nullptr;
  page_index = 0;
  page_time = 0.0f;
  page_origin_x = 0.0f;
  page_origin_y = 0.0f;
  page_fade = 1.0f;
  page_fade_start = 0.0f;
  settled_lines = 0;

  cube_started = false;
  cube_start = 0.0f;
  cube_alpha = 0.0f;
  cube_frame = 0;
  cube_flip_time = 0.0f;
  std::memcpy(cube_tex_coords, start_tex_coords, sizeof start_tex_coords);

  strips_started = false;
  strips_start = 0.0f;
  strips_alpha = 0.0f;

  banner_started = false;
  banner_sliding = false;
  banner_start = 0.0f;
}
