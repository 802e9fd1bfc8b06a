/*
 * Sets up the GL state once, then rebuilds projection, camera and light positions on each reshape.
 * initGraphics needs a current GL context and creates the shared quadric before it installs the
 * canvas that draws with it. onReshape takes the camera from view.cameraAngle through cameraPose,
 * so a new angle shows only after it runs again.
 */
#include "display/graphics.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cmath>

#include "display/canvas.h"
#include "display/controls.h"
#include "display/heap_trim.h"
#include "display/waterfall.h"
#include "display/view_state.h"
#include "state/app_state.h"

GLUquadric* quadric = nullptr;

namespace {
// The heap trim, on the GUI thread between pictures, every kHeapTrimMilliseconds.
void onHeapTrimTimer(int) {
  trimHeap();
  // A GLUT timer fires once, so each call arms the next.
  glutTimerFunc(kHeapTrimMilliseconds, onHeapTrimTimer, 0);
}
}  // namespace

CameraPose cameraPose(float angle) {
  const double s = std::sin(static_cast<double>(angle));
  const double c = std::cos(static_cast<double>(angle));
  // Angle 0 puts the eye at (0, 0, 3.5) with y up; without the sign change the picture would flip
  // as the camera passes over a pole.
  CameraPose pose{{0.0, 3.5 * s, 3.5 * c}, {0.0, c >= 0.0 ? 1.0 : -1.0, 0.0}};
  return pose;
}

double perspectiveAspect(int width, int height) {
  const double w = width > 0 ? width : 1;
  const double h = height > 0 ? height : 1;
  return w / h;
}

void initGraphics() {
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_DEPTH_TEST);
  glFrontFace(GL_CCW);
  glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(view.polygonMode));
  glEnable(GL_LIGHTING);
  // Set before the enable, which at once copies the current colour into the tracked material.
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_LIGHT0);
  glLightfv(GL_LIGHT1, GL_AMBIENT, view.light1Ambient);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, view.light1Diffuse);
  glLightfv(GL_LIGHT1, GL_SPECULAR, view.light1Specular);
  glEnable(GL_LIGHT1);

  allocateWaterfall();

  quadric = gluNewQuadric();
  gluQuadricDrawStyle(quadric, GLU_FILL);
  gluQuadricNormals(quadric, GLU_FLAT);

  setCanvas(&glCanvas());
  glutTimerFunc(kHeapTrimMilliseconds, onHeapTrimTimer, 0);
  printHelp();
}

void onReshape(int width, int height) {
  view.windowWidth = width;
  view.windowHeight = height;
  glViewport(0, 0, width, height);

  glMatrixMode(GL_PROJECTION);
  // gluPerspective multiplies onto the current matrix: without the identity, each reshape would
  // compound the last.
  glLoadIdentity();
  gluPerspective(45.0, perspectiveAspect(width, height), 1.0, 300.0);

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const CameraPose pose = cameraPose(view.cameraAngle);
  gluLookAt(pose.eye[0], pose.eye[1], pose.eye[2], 0.0, 0.0, 0.0, pose.up[0], pose.up[1],
            pose.up[2]);

  // Set after the look-at, so the lights stay put in the world as the camera moves.
  glLightfv(GL_LIGHT0, GL_POSITION, view.light0Position);
  glLightfv(GL_LIGHT1, GL_POSITION, view.light1Position);
}
