// vokari: real-time LPC voice analysis and resynthesis.
#include <GL/freeglut.h>

#include <cstdio>

#include "app/command_line.h"
#include "audio/audio_device.h"
#include "audio/quiet_libraries.h"
#include "cycle/frame_cycle.h"
#include "display/controls.h"
#include "display/graphics.h"
#include "display/scene.h"
#include "state/app_state.h"

namespace {

// What the stream is and the delay to expect: vokari's own (two blocks with overlap-add,
// one in direct mode) and what the interface itself holds.
void printStreamLine(unsigned granted) {
  const unsigned own = app.olaEnabled ? 2 * granted : granted;
  const double ms = 1000.0 * (own + interfaceDelaySamples(granted)) / app.sampleRate;
  std::fprintf(stderr, "vokari: %s at %u Hz, blocks of %u samples; input to output %.1f ms\n",
               audioInterfaceName(), app.sampleRate, granted, ms);
}

}  // namespace

int main(int argc, char** argv) {
  // Users try --help first, often where there is no display: answer it before GLUT.
  if (wantsHelp(argc, argv)) {
    printUsage();
    printHelp();
    return 0;
  }
  // Before any audio or MIDI object exists, so the user reads vokari's lines, not ALSA's.
  quietAudioLibraries();
  // The device list needs no display either: a listing the user asked for, on standard
  // output.
  if (wantsDeviceList(argc, argv)) {
    listAudioDevices(stdout);
    return 0;
  }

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

  const CommandLineResult line = readCommandLine(argc, argv);
  if (line != CommandLineResult::Run) return 1;

  initGraphics();
  // Open, adopt the granted block size, then start: no callback runs before the frame
  // cycle is ready for its blocks.
  unsigned granted = 0;
  if (!openAudio(granted) || !initFrameCycle(granted) || !startAudio()) {
    stopAudio();
    std::fputs("vokari: error initializing audio, exiting...\n", stderr);
    return kExitAudioError;
  }
  frameCycleStreamStarted();
  printStreamLine(granted);

  glutMainLoop();
  stopAudio();
  return 0;
}
