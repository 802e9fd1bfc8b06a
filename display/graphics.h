// Graphics set-up, the spectrum history's storage and the camera.
#pragma once

// One-time GL state, lights, waterfall rows, quadric; prints the help text. GUI thread,
// once, after the window exists.
void initGraphics();

// GLUT reshape callback; also called after the camera angle changes. GUI thread.
void onReshape(int width, int height);
