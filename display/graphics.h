// Graphics set-up and the camera.
#pragma once

class GLUquadric;

// The one quadric of the tube rendering; created by initGraphics, never destroyed.
extern GLUquadric* quadric;

// Where the camera stands for an elevation `angle` (radians): on the circle of radius
// 3.5 in the y-z plane, looking at the origin; up is -y once cos(angle) < 0.
struct CameraPose {
  double eye[3];
  double up[3];
};
CameraPose cameraPose(float angle);

// Aspect ratio of the perspective projection of a width x height window. A side of 0
// (a minimised window) counts as one pixel, so the projection stays finite.
double perspectiveAspect(int width, int height);

// One-time GL state, lights, waterfall rows, quadric, the heap trim timer
// (display/heap_trim.h); makes the GL canvas current and
// prints the help text. GUI thread, once, after the window exists.
void initGraphics();

// GLUT reshape callback; also called after the camera angle changes. Stores the size in
// view.windowWidth / windowHeight, sets viewport, projection, camera and the lights.
// GUI thread.
void onReshape(int width, int height);
