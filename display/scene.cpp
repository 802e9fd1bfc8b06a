#include "scene.h"
#include <GL/freeglut.h>
// placeholder until the display lands
void onDisplay() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glutSwapBuffers();
}
