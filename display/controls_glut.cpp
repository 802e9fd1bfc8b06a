// The GLUT side of the controls: the callbacks and the window actions they lead to.
#include <GL/freeglut.h>

#include <cstdlib>

#include "display/controls.h"
#include "display/graphics.h"

namespace {
void postRedisplay() { glutPostRedisplay(); }
void fullScreen() { glutFullScreen(); }
void reshapeWindow(int width, int height) { glutReshapeWindow(width, height); }
void exitProcess(int status) { std::exit(status); }
}  // namespace

WindowActions windowActions = {postRedisplay, fullScreen, reshapeWindow, onReshape, exitProcess};

void onKeyboard(unsigned char key, int, int) { pressKey(key); }

void onMouse(int button, int state, int, int) { pressMouse(button, state); }

void onIdle() { glutPostRedisplay(); }
