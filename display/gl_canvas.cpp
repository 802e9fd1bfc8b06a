// The canvas that sends the scene to OpenGL: one call (or one strip) per operation.
#include <GL/freeglut.h>
#include <GL/glu.h>

#include "display/canvas.h"
#include "display/graphics.h"

namespace {

class GlCanvas final : public Canvas {
 public:
  void clear() override { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }
  void setColour(float r, float g, float b) override { glColor3f(r, g, b); }
  void lineStrip(const float* xy, int count, float z) override {
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < count; ++i) glVertex3f(xy[2 * i], xy[2 * i + 1], z);
    glEnd();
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
    glFlush();
    glutSwapBuffers();
  }
};

}  // namespace

Canvas& glCanvas() {
  static GlCanvas canvas;
  return canvas;
}
