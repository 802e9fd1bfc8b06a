// The GL state and camera that initGraphics and onReshape leave, in a real window on the
// private display.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>

#include "display/view_state.h"
#include "state/app_state.h"
#include "display/canvas.h"
#include "display/graphics.h"
#include "display/waterfall.h"
#include "tests/display/gl_window.h"
#include "tests/support/capture_stderr.h"

namespace {

class GraphicsGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    openGlWindow("test_graphics_gl", "graphics test", 800, 600);
    CaptureStderr capture;
    initGraphics();
    help = capture.text();
  }
  static std::string help;
};
std::string GraphicsGl::help;

void matrix(GLenum which, double m[16]) { glGetDoublev(which, m); }

TEST_F(GraphicsGl, InitSetsTheFixedStateAndPrintsTheHelp) {
  EXPECT_EQ(help.rfind(std::string(52, '-') + "\nVOKARI <srate>\n", 0), 0u);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
  EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
  EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
  GLint v = 0;
  glGetIntegerv(GL_SHADE_MODEL, &v);
  EXPECT_EQ(v, GL_SMOOTH);
  glGetIntegerv(GL_FRONT_FACE, &v);
  EXPECT_EQ(v, GL_CCW);
  glGetIntegerv(GL_COLOR_MATERIAL_FACE, &v);
  EXPECT_EQ(v, GL_FRONT);
  glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &v);
  EXPECT_EQ(v, GL_AMBIENT_AND_DIFFUSE);
  GLint modes[2] = {};
  glGetIntegerv(GL_POLYGON_MODE, modes);
  EXPECT_EQ(modes[0], GL_FILL);
  EXPECT_EQ(modes[1], GL_FILL);
  GLfloat c[4];
  glGetLightfv(GL_LIGHT1, GL_AMBIENT, c);
  EXPECT_FLOAT_EQ(c[0], 0.2f);
  EXPECT_FLOAT_EQ(c[3], 1.0f);
  glGetLightfv(GL_LIGHT1, GL_DIFFUSE, c);
  EXPECT_FLOAT_EQ(c[1], 1.0f);
  glGetLightfv(GL_LIGHT0, GL_AMBIENT, c);  // light 0 keeps its defaults
  EXPECT_FLOAT_EQ(c[0], 0.0f);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, c);
  EXPECT_EQ(c[0] + c[1] + c[2], 0.0f);
  EXPECT_NE(quadric, nullptr);
  EXPECT_NE(waterfallRows, nullptr);
  EXPECT_EQ(activeCanvas(), &glCanvas());
}

TEST_F(GraphicsGl, ReshapeSetsProjectionCameraAndLights) {
  view.cameraAngle = 0.0f;
  onReshape(640, 480);
  EXPECT_EQ(view.windowWidth, 640);
  EXPECT_EQ(view.windowHeight, 480);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], 640);
  EXPECT_EQ(vp[3], 480);
  double p[16], m[16];
  matrix(GL_PROJECTION_MATRIX, p);
  const double f = 1.0 / std::tan(22.5 * M_PI / 180.0);
  EXPECT_NEAR(p[5], f, 1e-6);
  EXPECT_NEAR(p[0], f / (640.0 / 480.0), 1e-6);
  EXPECT_NEAR(p[10], -(300.0 + 1.0) / (300.0 - 1.0), 1e-6);
  matrix(GL_MODELVIEW_MATRIX, m);
  // Eye at (0, 0, 3.5) looking down -z: a pure translation by -3.5.
  EXPECT_NEAR(m[14], -3.5, 1e-6);
  EXPECT_NEAR(m[0], 1.0, 1e-6);
  EXPECT_NEAR(m[5], 1.0, 1e-6);
  // Light positions are stored in eye coordinates: light 0 at (2, 1.2, 4) - (0, 0, 3.5).
  GLfloat l[4];
  glGetLightfv(GL_LIGHT0, GL_POSITION, l);
  EXPECT_NEAR(l[0], 2.0f, 1e-5f);
  EXPECT_NEAR(l[2], 0.5f, 1e-5f);
  EXPECT_NEAR(l[3], 1.0f, 1e-6f);
  glGetLightfv(GL_LIGHT1, GL_POSITION, l);
  EXPECT_NEAR(l[0], -2.0f, 1e-5f);
  EXPECT_NEAR(l[2], -7.5f, 1e-5f);
}

TEST_F(GraphicsGl, UpVectorFlipKeepsThePictureUprightPastAQuarterTurn) {
  // Just below and just above a quarter turn the camera looks almost straight down; the
  // flip of the up vector keeps the screen's up along world -z on both sides.
  for (float angle : {1.56f, 1.58f}) {
    SCOPED_TRACE(angle);
    view.cameraAngle = angle;
    onReshape(800, 600);
    double m[16];
    matrix(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[14], -3.5, 1e-5);  // the origin 3.5 in front of the eye
    EXPECT_LT(m[9], -0.99);          // world +z points down the screen
    EXPECT_NEAR(m[0], 1.0, 1e-3);    // world +x to the right
  }
  view.cameraAngle = 0.0f;
}

TEST_F(GraphicsGl, AWindowOfHeightZeroGetsAFiniteProjection) {
  for (auto [w, h] : {std::pair{800, 0}, std::pair{0, 600}, std::pair{0, 0}}) {
    onReshape(w, h);
    EXPECT_EQ(view.windowWidth, w);
    EXPECT_EQ(view.windowHeight, h);
    double p[16];
    matrix(GL_PROJECTION_MATRIX, p);
    for (double v : p) EXPECT_TRUE(std::isfinite(v)) << w << "x" << h;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  onReshape(800, 600);
}

}  // namespace
