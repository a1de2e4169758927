// bare_window: the least a GLFW program that shows a picture does, as the anchor for the
// intro's frame rate, start-up and memory: a plain 640 x 480 window with the same context
// request (OpenGL 1.1, not resizable), and a loop that clears colour and depth, swaps and
// polls, with no swap interval set, until it is killed or its window is closed. It prints
// nothing.
//   bare_window        clear and swap only
//   bare_window quad   also one alpha-blended quad of a 2 x 2 texture a frame: the least a
//                      program that draws textures does, so that llvmpipe compiles a
//                      textured shader (its floor of memory: the compiler's code paged in)
#include <cstring>

#include <GLFW/glfw3.h>

int main(int argc, char** argv) {
  const bool quad = argc > 1 && std::strcmp(argv[1], "quad") == 0;
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(640, 480, "bare", nullptr, nullptr);
  if (!window) return 1;
  glfwMakeContextCurrent(window);
  if (quad) {
    static const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 128,
                                             0, 0, 255, 128, 255, 255, 255, 255};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  }
  while (!glfwWindowShouldClose(window)) {
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (quad) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glEnable(GL_TEXTURE_2D);
      glBegin(GL_TRIANGLES);
      glTexCoord2f(0, 0);
      glVertex2f(-0.5f, -0.5f);
      glTexCoord2f(1, 0);
      glVertex2f(0.5f, -0.5f);
      glTexCoord2f(1, 1);
      glVertex2f(0.5f, 0.5f);
      glEnd();
      glDisable(GL_TEXTURE_2D);
      glDisable(GL_BLEND);
    }
    glfwSwapBuffers(window);
    glfwPollEvents();
  }
  return 0;
}
