#include "scene.h"
#include <GL/freeglut.h>
#include "app/app_state.h"
#include "audio/frame_cycle.h"
// placeholder until the display lands: the frame cycle and the two clears of frameReady
void onDisplay() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  processFrame();
  app.frameReady.store(false, std::memory_order_release);  // after the tract: play it
  app.frameReady.store(false, std::memory_order_release);  // before the swap
  glutSwapBuffers();
}
