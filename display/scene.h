// The picture: one frame cycle and the drawing of every view.
#pragma once

// GLUT display callback: runs processFrame, then draws the scene. GUI thread.
void onDisplay();
