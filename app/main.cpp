// vokari: real-time LPC voice analysis and resynthesis.
#include <GL/freeglut.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/live_app.h"
#include "app/playing_command_line.h"
#include "engine/preset_file.h"
#include "audio/audio_device.h"
#include "audio/audio_options.h"
#include "audio/file_input.h"
#include "audio/file_playback.h"
#include "audio/quiet_libraries.h"
#include "audio/recorder.h"
#include "display/controls.h"
#include "display/frame_feed.h"
#include "display/freeze.h"
#include "display/graphics.h"
#include "display/picture_pacer.h"
#include "display/readouts.h"
#include "display/renderer_threads.h"
#include "display/scene.h"
#include "display/view_state.h"
#include "midi/midi_toggle.h"
#include "state/app_state.h"
#include "state/idle_options.h"

namespace {

// The sound side; it lives until the process ends (a callback may run until the stream's
// stop at exit).
LiveApp* live = nullptr;

void onSupervisorTimer(int) {
  live->supervisor().tick();
  glutTimerFunc(kSupervisorTickMilliseconds, onSupervisorTimer, 0);
}

// What the stream is and the delay to expect: vokari's own (two blocks with overlap-add,
// one in direct mode, none with a window: each block is answered in its own callback) and
// what the interface itself holds. With a window, a path that holds anything (PulseAudio,
// vokari's ALSA client) was measured to hold two of its blocks; JACK holds none.
void printStreamLine(const AudioBackend& stream, unsigned granted, int window) {
  if (window > 0) {
    const unsigned path = stream.interfaceDelay(granted, false) > 0 ? 2 * granted : 0;
    const double ms = 1000.0 * path / app.sampleRate;
    std::fprintf(stderr, "vokari: %s at %u Hz, blocks of %u samples, a window of %d samples; input to output %.1f ms\n",
                 stream.name(), app.sampleRate, granted, window, ms);
    return;
  }
  const unsigned own = app.olaEnabled ? 2 * granted : granted;
  const double ms = 1000.0 * (own + stream.interfaceDelay(granted, app.olaEnabled)) / app.sampleRate;
  std::fprintf(stderr, "vokari: %s at %u Hz, blocks of %u samples; input to output %.1f ms\n", stream.name(),
               app.sampleRate, granted, ms);
}

// The end of a start that failed: nothing plays, nothing is kept.
int audioFailed() {
  stopAudio();
  discardRecording();
  std::fputs("vokari: error initializing audio, exiting...\n", stderr);
  return kExitAudioError;
}

}  // namespace

int main(int argc, char** argv) {
  // While no other thread runs, long before the GL context: Mesa's software renderer
  // reads its thread count when the context is made.
  chooseRendererThreads();
  // Users try --help first, often where there is no display: answer it before GLUT.
  if (wantsHelp(argc, argv)) {
    printUsage();
    printOptions();
    printHelp();
    return 0;
  }
  // A preset's options go before the command line's, which win over them.
  std::string presetError;
  std::vector<std::string> expanded;
  if (!expandPresets(argc, argv, expanded, presetError)) {
    std::fprintf(stderr, "vokari: %s\n", presetError.c_str());
    return 1;
  }
  std::vector<char*> expandedArgv;
  for (std::string& a : expanded) expandedArgv.push_back(a.data());
  expandedArgv.push_back(nullptr);
  argc = static_cast<int>(expanded.size());
  argv = expandedArgv.data();
  // A file to play that cannot be read ends the run before anything starts.
  if (const int status = preparePlayFile(argc, argv)) return status;
  const bool playing = playFileArgument(argc, argv) != nullptr;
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
  glutInitWindowSize(view.windowWidth, view.windowHeight);
  glutInitWindowPosition(100, 100);
  glutCreateWindow("vokari");
  useGlutWindowActions();
  // Closing the window ends the event loop, so the stream is stopped as on 'q'.
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);

  glutDisplayFunc(onDisplay);
  glutWindowStatusFunc(onWindowStatus);
  glutReshapeFunc(onReshape);
  glutKeyboardFunc(onKeyboard);
  glutMouseFunc(onMouse);
  glutPassiveMotionFunc(onPointerMotion);
  glutMotionFunc(onPointerMotion);
  glutEntryFunc(onPointerEntry);

  AudioOptions audio;
  if (readCommandLine(argc, argv, audio) != CommandLineResult::Run) return 1;
  PlayingSettings playingOptions;
  if (!readPlayingCommandLine(argc, argv, playingOptions)) return 1;
  {
    OptionFacts facts;  // the keyboard may play at any time: only the carrier leaves notes idle
    facts.instrument = app.instrumentExcitation;
    facts.carrier = app.carrierEnabled;
    facts.voices = app.voices;
    for (const std::string& line : idleOptionLines(facts)) std::fprintf(stderr, "vokari: %s\n", line.c_str());
  }
  // A recording that cannot be written is refused before any sound, not found mid-run.
  if (app.recordPath != nullptr) {
    std::string error;
    if (!startRecording(app.recordPath, static_cast<int>(app.sampleRate), error)) {
      std::fprintf(stderr, "vokari: cannot record to '%s': %s\n", app.recordPath, error.c_str());
      return 1;
    }
  }

  initGraphics();
  live = new LiveApp(audio);
  // Open, prepare the engine for the granted block size, then start: no callback runs
  // before the engine is ready for its blocks. With --play the file's blocks go to the
  // output device or to none instead of the microphone's.
  AudioGrant grant;
  std::string error;
  if (!live->open(playing, grant, error)) {
    std::fputs(error.c_str(), stderr);
    std::fputs("error: cannot open audio device for capture/playback...\n", stderr);
    return audioFailed();
  }
  std::fputs(grant.notice.c_str(), stderr);
  if (grant.rate != app.sampleRate) {
    // The server's own rate was adopted: the recording is made again at that rate, so its
    // header tells the truth.
    app.sampleRate = grant.rate;
    if (app.recordPath != nullptr) {
      discardRecording();
      if (!startRecording(app.recordPath, static_cast<int>(app.sampleRate), error)) {
        std::fprintf(stderr, "vokari: cannot record to '%s': %s\n", app.recordPath, error.c_str());
        return audioFailed();
      }
    }
  }
  if (!live->start(grant.block)) return audioFailed();
  error.clear();
  if (!live->startStream(error)) {
    std::fputs(error.c_str(), stderr);
    std::fputs("error: cannot start the audio stream...\n", stderr);
    return audioFailed();
  }
  live->supervisor().streamStarted();
  if (!playing) printStreamLine(live->stream(), grant.block, live->engine().window());
  // The picture reads the engine's frames and the keys steer its parameters; the
  // accurate tracker of the readouts runs on this thread, over the frames.
  // The readouts measure with the command line's settings; a played file's own rate caps
  // their formant ceiling.
  view.speech = speechSettingsOf(app);
  if (playing) {
    view.playedFileRate = static_cast<std::uint32_t>(playInput.fileRate());
    view.playedFileLength = static_cast<std::int64_t>(playInput.samples().size());
  }
  frameFeed.attach(&live->engine().snapshots(), view.speech, app.trackerDrivesSynthesis);
  attachEngineParameters(&live->engine().parameters());
  attachPlayingParameters(&live->engine().playing(), playingOptions);
  // The synth plays from the keyboard: MIDI input on from the start.
  if (playingOptions.synth != SynthWave::None && !app.midiPitchEnabled) {
    toggleMidiPitch();
    pushEngineSettings();
  }
  initFreeze();
  initReadouts();
  glutTimerFunc(PicturePacer::kTimerMilliseconds, onPictureTimer, 0);
  glutTimerFunc(kSupervisorTickMilliseconds, onSupervisorTimer, 0);

  glutMainLoop();
  stopAudio();
  return 0;
}
