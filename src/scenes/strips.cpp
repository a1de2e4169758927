// Four strips of repeated tiles swaying along the bottom and top edges, under a white veil
// that fades away.
#include "scenes/strips.hpp"

#include <cmath>
#include <GL/gl.h>
#include "gfx/draw.hpp"
#include "gfx/texture.hpp"
#include "scenes/scene_clock.hpp"

// ---- constants and tables ----------------------------------------------------------------

// One strip in its own units: x from -1 to 1, y from 0 to 1, the tile repeated 64 times
// across. t = 0 is the tile's bottom row (images are flipped on load), at y = 1, the lower
// edge under the y-down 2D projection, so the tile stands upright.
struct StripVertex {
  float s, t, x, y;
};
static const StripVertex STRIP_VERTICES[6] = {
    {0, 0, -1, 1}, {64, 0, 1, 1}, {64, 1, 1, 0}, {64, 1, 1, 0}, {0, 1, -1, 0}, {0, 0, -1, 1},
};

// Where the four strips go: translate (x offset sign, y), rotate, scale, list. The offset
// is |sin(t + phase) x 256|, so each strip bounces off 0 every pi seconds.
struct StripPlacement {
  float phase;      // radians added to the scene time
  float direction;  // +1: sways to the right, -1: to the left
  float y;          // pixels
  float angle;      // degrees about the z axis
  float width;      // half width in pixels: the list reaches this far to both sides
  float height;     // pixels
  int list;
};
static const StripPlacement STRIP_PLACEMENTS[4] = {
    {3.0f, 1.0f, 416.0f, 0.0f, 1920.0f, 48.0f, 1},     // bottom, 60 x 48 tiles
    {0.0f, 1.0f, 432.0f, 0.0f, 2560.0f, 64.0f, 0},     // bottom, over it, 80 x 64 tiles
    {3.0f, -1.0f, 64.0f, 180.0f, 1920.0f, 48.0f, 1},   // top, turned by half a turn
    {0.0f, -1.0f, 48.0f, 180.0f, 2560.0f, 64.0f, 0},   // top, over it
};
static constexpr float SWAY = 256.0f;      // pixels
static constexpr float FADE_GAIN = 1.2f;   // strips.alpha = sin(elapsed) x 1.2

// ---- program-wide state ------------------------------------------------------------------

unsigned int strip_lists[2] = {0, 0};
static const StripScene STRIPS_AT_START = {false, 0.0f, 0.0f};
StripScene strips = STRIPS_AT_START;

// ---- functions ---------------------------------------------------------------------------

void start_strips(float now) {
  strips.started = true;
  strips.start = now;
}

void reset_strips() { strips = STRIPS_AT_START; }

// Compiles one strip list with the tile's texture name in it. A tile whose image failed to
// load has no texture: its list is still made (so it is never rebuilt) but left empty, and
// that strip is simply not drawn; the other strips, the veil and the timing stay.
static unsigned int build_strip_list(const TextureInfo* tile) {
  const unsigned int name = glGenLists(1);
  glNewList(name, GL_COMPILE);
  if (tile) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tile->gl_name);
    glBegin(GL_TRIANGLES);
    for (const StripVertex& v : STRIP_VERTICES) {
      glTexCoord2f(v.s, v.t);
      glVertex2f(v.x, v.y);
    }
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
  }
  glEndList();
  return name;
}

void draw_strip(int index) {
  // The lists hold the tiles' texture names, so they are built only once the textures exist.
  if (strip_lists[0] == 0) {
    strip_lists[0] = build_strip_list(strip_tile_a);
    strip_lists[1] = build_strip_list(strip_tile_b);
  }
  if (index == 0 || index == 1) glCallList(strip_lists[index]);
}

void strips_step() {
  const float t = scene_time;
  if (strips.alpha <= 1.0f) strips.alpha = std::sin(t - strips.start) * FADE_GAIN;

  // Translate, rotate, scale: the strip's own x runs +-width around its offset, its y
  // from 0 to height below (or, turned, above) the placement's y.
  for (const StripPlacement& p : STRIP_PLACEMENTS) {
    glPushMatrix();
    glTranslatef(p.direction * std::fabs(std::sin(t + p.phase) * SWAY), p.y, 0.0f);
    if (p.angle != 0.0f) glRotatef(p.angle, 0.0f, 0.0f, 1.0f);
    glScalef(p.width, p.height, 0.0f);
    draw_strip(p.list);
    glPopMatrix();
  }

  // The veil over everything drawn so far: opaque white on the first frame, gone once
  // strips.alpha passes 1. Its alpha is then 0 or below, which OpenGL clamps to 0, and a
  // blend with alpha 0 gives back every pixel beneath unchanged, so from then on it is not
  // drawn at all: a full-screen blend less in every frame, the same pixels.
  const float veil = 1 - strips.alpha;
  if (veil > 0) {
    glColor4f(1, 1, 1, veil);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    draw_rect(FRAME_WIDTH, FRAME_HEIGHT);
    glDisable(GL_BLEND);
  }
  glColor4f(1, 1, 1, 1);
}
