// A canvas that takes everything and keeps nothing, for tests that drive the scene for its
// side effects; a test derives from it to count only what it looks at.
#pragma once

#include "display/canvas.h"

class NullCanvas : public Canvas {
 public:
  void clear() override {}
  void setColour(float, float, float) override {}
  void lineStrip(const float*, int, float) override {}
  void pushMatrix() override {}
  void popMatrix() override {}
  void translate(float, float, float) override {}
  void rotate(float, float, float, float) override {}
  void scale(float) override {}
  void setTubeStyle(bool) override {}
  void cylinder(float, float) override {}
  void solidSphere(float) override {}
  void strokeCharacter(char) override {}
  void finishPicture() override {}
};
