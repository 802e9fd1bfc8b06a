#include "controls.h"
#include <GL/freeglut.h>
#include <cstdlib>
#include "audio/audio_stream.h"
// placeholder until the controls land
void onKeyboard(unsigned char key, int, int) {
  if (key == 'q') { stopAudio(); std::exit(0); }
}
void onMouse(int, int, int, int) { glutPostRedisplay(); }
void onIdle() { glutPostRedisplay(); }
