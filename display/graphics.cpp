#include "graphics.h"
#include <GL/freeglut.h>
#include "app/app_state.h"
// placeholder until the display lands
void initGraphics() { printHelp(); }
void onReshape(int width, int height) {
  app.windowWidth = width;
  app.windowHeight = height;
  glViewport(0, 0, width, height);
}
