// The banner that slides in from beyond the right edge and rests in the bottom-right corner.
#include "scenes/banner.hpp"

#include <cmath>
#include <GL/gl.h>
#include "gfx/draw.hpp"
#include "gfx/texture.hpp"
#include "scenes/scene_clock.hpp"

// ---- constants and tables ----------------------------------------------------------------

static constexpr float BANNER_REACH = 136.0f;          // pixels the cosine moves it left
static constexpr float BANNER_REST = -0.99926466f;     // the cosine below which it rests
static constexpr float BANNER_SPEED = 2.0f;            // radians of the cosine per second
static constexpr float BANNER_Y = 440.0f;
static constexpr int32_t BANNER_WIDTH = 128;           // twice the 64 x 16 picture
static constexpr int32_t BANNER_HEIGHT = 32;

// ---- program-wide state ------------------------------------------------------------------

static const BannerScene BANNER_AT_START = {false, false, 0.0f};
BannerScene banner = BANNER_AT_START;

// ---- functions ---------------------------------------------------------------------------

void start_banner(float now) {
  banner.started = true;
  banner.sliding = true;
  banner.start = now;
}

void reset_banner() { banner = BANNER_AT_START; }

void banner_step() {
  // Without its texture the banner is left out; its slide still runs to rest.
  float d = -BANNER_REACH;
  if (banner.sliding) {
    const float w = std::cos((scene_time - banner.start) * BANNER_SPEED);
    // It rests only on a frame within about 19 ms of the cosine's minimum; otherwise it
    // swings back out and tries again on the next pass.
    if (w < BANNER_REST) {
      banner.sliding = false;
      d = -BANNER_REACH;
    } else {
      d = w * BANNER_REACH;
    }
  }
  if (!banner_texture) return;
  glPushMatrix();
  draw_texture_region(banner_texture, 0, 0, 16, 64, static_cast<float>(FRAME_WIDTH) + d, BANNER_Y, BANNER_WIDTH,
                      BANNER_HEIGHT, 0, 0);
  glPopMatrix();
}
