// A real GLUT window on the private display for the GL canvas's tests, and its back buffer
// read back. Header-only: each GL test is its own program.
#pragma once

#include <GL/freeglut.h>

#include <cstddef>
#include <vector>

#include "display/canvas.h"
#include "display/graphics.h"

// Opens a double-buffered RGB window with depth of width x height pixels named `title`
// (GLUT initialised for a program named `program`) and makes it current. Once per program.
inline void openGlWindow(const char* program, const char* title, int width, int height) {
  int argc = 1;
  char name[64] = {};
  for (std::size_t i = 0; program[i] && i + 1 < sizeof name; ++i) name[i] = program[i];
  char* argv[] = {name, nullptr};
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(width, height);
  glutCreateWindow(title);
}

// The picture of `draw` on the GL canvas (cleared first, the camera's matrix kept), read
// back from the back buffer: width x height RGB pixels, bottom row first.
template <typename Draw>
std::vector<unsigned char> glPicture(int width, int height, Draw draw) {
  Canvas& c = glCanvas();
  c.clear();
  c.pushMatrix();
  draw(c);
  c.popMatrix();
  glFinish();
  std::vector<unsigned char> pixels(std::size_t(width) * height * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}
