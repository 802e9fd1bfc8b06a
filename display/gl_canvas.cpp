// The canvas that sends the scene to OpenGL: one call (or one strip) per operation. A line
// strip goes as one vertex array (one call, not one per vertex), thinned to what the
// window's pixel columns can show (display/strip_thinning.h).
#include <GL/freeglut.h>
#include <GL/glu.h>

#include "display/canvas.h"
#include "display/graphics.h"
#include "display/strip_thinning.h"
#include "state/limits.h"

namespace {

// The thinned (x, y) pairs and the (x, y, z) vertices of the strip being drawn: the
// largest strip the scene draws is a waveform of kMaxFrameSize points. Fixed, so a picture
// allocates nothing.
float thinned[2 * kMaxFrameSize];
float vertices[3 * kMaxFrameSize];

// Projection * model-view and the viewport, as the strips' thinning needs them.
StripView currentView() {
  StripView v{};
  double projection[16], modelView[16];
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += projection[k * 4 + r] * modelView[c * 4 + k];
      v.clip[c * 4 + r] = sum;
    }
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  v.viewportWidth = viewport[2];
  v.viewportHeight = viewport[3];
  return v;
}

class GlCanvas final : public Canvas {
 public:
  void clear() override { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }
  void setColour(float r, float g, float b) override { glColor3f(r, g, b); }
  void lineStrip(const float* xy, int count, float z) override {
    if (count > kMaxFrameSize) count = kMaxFrameSize;
    if (count < 1) return;
    const int n = thinStrip(xy, count, z, currentView(), thinned);
    for (int i = 0; i < n; ++i) {
      vertices[3 * i] = thinned[2 * i];
      vertices[3 * i + 1] = thinned[2 * i + 1];
      vertices[3 * i + 2] = z;
    }
    // The library's own solids switch client arrays on and off as they please: say what
    // this draw needs each time.
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glDrawArrays(GL_LINE_STRIP, 0, n);
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  void pushMatrix() override { glPushMatrix(); }
  void popMatrix() override { glPopMatrix(); }
  void translate(float x, float y, float z) override { glTranslatef(x, y, z); }
  void rotate(float degrees, float x, float y, float z) override { glRotatef(degrees, x, y, z); }
  void scale(float factor) override { glScalef(factor, factor, factor); }
  void setTubeStyle(bool silhouette) override {
    gluQuadricDrawStyle(quadric, silhouette ? GLU_SILHOUETTE : GLU_FILL);
  }
  void cylinder(float radius, float height) override {
    gluCylinder(quadric, radius, radius, height, 10, 10);
  }
  void solidSphere(float radius) override { glutSolidSphere(radius, 10, 10); }
  void strokeCharacter(char c) override {
    glutStrokeCharacter(GLUT_STROKE_ROMAN, static_cast<unsigned char>(c));
  }
  void finishPicture() override {
    // The swap flushes: a glFlush before it would hand the driver the picture twice.
    glutSwapBuffers();
  }
};

}  // namespace

Canvas& glCanvas() {
  static GlCanvas canvas;
  return canvas;
}
