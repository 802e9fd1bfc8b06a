// The GLUT side of the controls: the callbacks and the window actions they lead to.
#include <GL/freeglut.h>

#include <cstdlib>

#include "display/controls.h"
#include "display/frame_feed.h"
#include "display/graphics.h"
#include "display/picture_pacer.h"

namespace {
void askGlutForPicture() { glutPostRedisplay(); }
void glutWholeScreen() { glutFullScreen(); }
void glutWindowSize(int width, int height) { glutReshapeWindow(width, height); }
void endWithStatus(int status) { std::exit(status); }
}  // namespace

void useGlutWindowActions() {
  windowActions = {askGlutForPicture, glutWholeScreen, glutWindowSize, onReshape, endWithStatus};
}

void onKeyboard(unsigned char key, int, int) { pressKey(key); }

void onMouse(int button, int state, int x, int y) {
  pressMouse(button, state);
  movePointer(x, y, true);
}

void onPointerMotion(int x, int y) { movePointer(x, y, true); }

void onPointerEntry(int state) {
  if (state == GLUT_LEFT) movePointer(0, 0, false);
}

namespace {
PicturePacer pacer;
}  // namespace

void onPictureTimer(int) {
  const auto now = PicturePacer::Clock::now();
  const std::int64_t newest = frameFeed.published();
  const std::uint32_t generation = frameFeed.publishedGeneration();
  if (pacer.due(newest, generation, now)) glutPostRedisplay();
  glutTimerFunc(static_cast<unsigned>(pacer.nextLookMilliseconds(newest, generation, now)), onPictureTimer, 0);
}

void onWindowStatus(int state) {
  // Hidden or fully covered: no pictures until it can be seen again (then the window
  // system asks for one itself).
  pacer.setVisible(state != GLUT_HIDDEN && state != GLUT_FULLY_COVERED);
}
