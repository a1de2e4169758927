#pragma once
// The graphics part of start-up, one sequence for the program and for everything that
// draws as it does (the capture, the scene test rigs, the frame benchmark): the window and
// its OpenGL context, then the textures, then the tile strips' display lists, which
// capture the tile textures and so come after them.
//   window step: makes the window and makes its context current; null when it cannot.
//     The program's is create_window; a test rig's opens its hidden test context.
//   texture step: makes the scene textures; false when the font, the one texture the
//     program cannot do without, cannot be made. The program's is load_textures; the
//     effects rig makes small pictures of its own.
#include <GLFW/glfw3.h>
#include "frame/window.hpp"
#include "gfx/texture.hpp"

// How the graphics part of start-up ended.
enum class GraphicsStart { READY, NO_WINDOW, NO_FONT };

using WindowStep = GLFWwindow* (*)();
using TextureStep = bool (*)();

// Runs the window step, the texture step and then draw_strip(BUILD_STRIP_LISTS), which
// builds the strip lists and draws nothing; stops at the first step that fails. Needs
// glfwInit to have succeeded.
GraphicsStart init_graphics(WindowStep make_window = create_window,
                            TextureStep make_textures = load_textures);
