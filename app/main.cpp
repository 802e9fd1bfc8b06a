// vokari: real-time LPC voice analysis and resynthesis.
#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>

#include "app_state.h"
#include "audio/audio_stream.h"
#include "audio/quiet_libraries.h"
#include "command_line.h"
#include "display/controls.h"
#include "display/graphics.h"
#include "display/scene.h"
#include "dsp/lpc.h"

int main(int argc, char** argv) {
  // Users try --help first, often where there is no display: answer it before GLUT.
  if (wantsHelp(argc, argv)) {
    printUsage();
    printHelp();
    return 0;
  }
  // Before any audio or MIDI object exists, so the user reads vokari's lines, not ALSA's.
  quietAudioLibraries();

  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(app.windowWidth, app.windowHeight);
  glutInitWindowPosition(100, 100);
  glutCreateWindow("vokari");
  // Closing the window ends the event loop, so the stream is stopped as on 'q'.
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);

  glutIdleFunc(onIdle);
  glutDisplayFunc(onDisplay);
  glutReshapeFunc(onReshape);
  glutKeyboardFunc(onKeyboard);
  glutMouseFunc(onMouse);

  switch (readCommandLine(argc, argv)) {
    case CommandLineResult::Run:
      break;
    case CommandLineResult::ExitInvalidSampleRate:
      return 1;
    case CommandLineResult::ExitHelp:
      return 0;
  }

  initGraphics();
  if (!initAudio()) {
    std::fputs("vokari: error initializing audio, exiting...\n", stderr);
    return -3;
  }
  app.lpc = Lpc::create();

  glutMainLoop();
  stopAudio();
  return 0;
}
