/*
 * Turns keys, mouse buttons and pointer moves into changes of app, view and the player's settings.
 * A key first changes the shared state; the tail of pressKey then sends app's engine settings to
 * the attached parameters and asks for a redisplay. The player's settings take a separate path:
 * they are kept here and sent by the two functions that change them. Window requests go through
 * windowActions, so nothing here calls the window system directly.
 */
#include "display/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "display/frame_keeper.h"
#include "display/freeze.h"
#include "engine/engine_parameters.h"
#include "midi/midi_toggle.h"
#include "display/view_state.h"
#include "state/app_state.h"

namespace {

// These stand in until real actions are installed, so the callers need no null check.
void noRedisplay() {}
void noFullScreen() {}
void noResize(int, int) {}
void exitNow(int status) { std::exit(status); }

// Not owned, and null until attachEngineParameters; pushEngineSettings then sends nothing, while
// the keys still change app.
EngineParameters* steered = nullptr;  // the engine the keys steer
PlayingParameters* playingSteered = nullptr;
// A copy held apart from the attached parameters, so playingSettings has an answer even when none
// are attached.
PlayingSettings playing;                // the player's settings, as the keys leave them

// 'y': off, then each wave in turn, then off again.
void nextSynth() {
  // The modulus is Supersaw's value plus one, so the step after Supersaw gives 0. This relies on
  // Supersaw being the last enumerator: a wave placed after it would not be reached by the key.
  const int next = (static_cast<int>(playing.synth) + 1) % (static_cast<int>(SynthWave::Supersaw) + 1);
  playing.synth = static_cast<SynthWave>(next);
  if (playing.synth == SynthWave::None)
    std::fputs("using the built-in synth: off\n", stderr);
  else
    std::fprintf(stderr, "using the built-in synth: %s\n", synthWaveName(playing.synth));
  if (playingSteered != nullptr) playingSteered->setSynth(playing.synth);
}

// '{' '}': a semitone down or up, within -12 ... 12.
void shiftFormants(int by) {
  // Rounding comes before the step, so a fractional start lands on whole semitones: 2.4 becomes 2,
  // then 3 for '}' or 1 for '{'. At 12 a further '}' gives 13, clamped back to 12, and the line is
  // printed all the same.
  playing.formantShift = std::clamp(std::round(playing.formantShift) + static_cast<float>(by), -12.0f, 12.0f);
  std::fprintf(stderr, "formant shift %+.0f semitones\n", static_cast<double>(playing.formantShift));
  if (playingSteered != nullptr) playingSteered->setFormantShift(playing.formantShift);
}

void toggleFullScreen() {
  if (!view.fullscreen) {
    // The windowed size has to be stored before the switch, because the way back reads it from
    // here.
    view.savedWindowWidth = view.windowWidth;
    view.savedWindowHeight = view.windowHeight;
    windowActions.fullScreen();
    view.fullscreen = true;
  } else {
    windowActions.reshapeWindow(view.savedWindowWidth, view.savedWindowHeight);
    view.fullscreen = false;
  }
}

}  // namespace

// Until the window system's are installed (useGlutWindowActions): nothing but the exit.
WindowActions windowActions = {noRedisplay, noFullScreen, noResize, noResize, exitNow};

void printHelp() {
  static const char* const lines[] = {
      "----------------------------------------------------\n",
      "VOKARI <srate>\n",
      "vokari - real-time LPC voice analysis and resynthesis\n",
      "see README.md in the vokari source tree\n",
      "----------------------------------------------------\n",
      "'s' - toggle fullscreen\n",
      "'=' - increase pitch factor\n",
      "'-' - decrease pitch factor\n",
      "'p' - increase order\n",
      "'o' - decrease order\n",
      "'t' - toggle vocal tract\n",
      "'v' - select vocal tract rendering mode\n",
      "'g' - toggle using impulse train / glottal pulse\n",
      "'b' - toggle preemphasis and deemphasis filter\n",
      "'k' - (OLA only) clear buffer queue (0 delay)\n",
      "'m' - use MIDI input as pitch\n",
      "'w' - toggle wutrfall plot\n",
      "'d' - toggle dB plot for spectrum\n",
      "'f' - move spectrum + z\n",
      "'j' - move spectrum - z\n",
      "'e' - spacing more!\n",
      "'i' - spacing less!\n",
      "'x' - toggle instrument / classic excitation\n",
      "'c' - toggle carrier input / built-in excitation\n",
      "'y' - built-in synth: off, saw, square, pulse, supersaw\n",
      "'{' '}' - formant shift down / up a semitone\n",
      "space - freeze the picture (the sound goes on) / back to live\n",
      "',' '.' - (frozen) one frame back / forward, over the last 10 s\n",
      "'r' - toggle readouts (F0, formants, modes) and axes\n",
      "'l' - toggle LPC envelope over the spectrum\n",
      "'a' - toggle spectrogram of the last 10 s with F0 and formant tracks\n",
      "'n' - toggle vowel chart (F1 against F2, cardinal vowels)\n",
      "'z' - save the window (PNG) and the frame's numbers (a CSV line)\n",
      "mouse over the spectrum - frequency and level under the pointer\n",
      "L, R mouse button - rotate left or right\n",
      "'h' - print this help message\n",
      "'q' - quit\n",
      "----------------------------------------------------\n",
      "\n",
  };
  for (const char* line : lines) std::fputs(line, stderr);
}

// Each case only changes state and breaks to the shared tail, so a new key needs no push or
// redisplay of its own. A case that returned early would leave the engine with the old settings.
void pressKey(unsigned char key) {
  switch (key) {
    case '+':
    case '=':
      app.pitchFactor += 0.02f;
      break;
    case '-':
    case '_':
      // Smaller steps near the bottom keep the factor above zero: the frame cycle
      // divides the pitch period by it.
      if (app.pitchFactor > 0.1f) {
        // This step starts above 0.1 and so ends above about 0.08. The finer one below starts
        // above 0.01 and ends above about 0.008, where the key stops having an effect.
        app.pitchFactor -= 0.02f;
      } else if (app.pitchFactor > 0.01f) {
        app.pitchFactor -= 0.002f;
      }
      break;
    case '[':
      view.cameraAngle -= 0.01f;
      // The size passed is the current one: the call is made to run the camera again with the new
      // angle, not to resize anything.
      windowActions.reshapeView(view.windowWidth, view.windowHeight);
      break;
    case ']':
      view.cameraAngle += 0.01f;
      windowActions.reshapeView(view.windowWidth, view.windowHeight);
      break;
    case 'b':
      app.emphasisEnabled = !app.emphasisEnabled;
      std::fprintf(stderr, "%susing preemphasis/deemphasis filter\n",
                   app.emphasisEnabled ? "" : "NOT ");
      break;
    case 'd':
      view.dbSpectrum = !view.dbSpectrum;
      break;
    case 'e':
      // Spacing changes by a ratio, so it keeps its sign and never steps past zero. 'e' then 'i'
      // gives 1.02 * 0.98 = 0.9996 of the start, not exactly the old value.
      view.waterfallSpacing *= 1.02f;
      break;
    case 'f':
      view.waterfallZ += 0.1f;
      break;
    case 'g':
      app.impulseTrain = !app.impulseTrain;
      std::fprintf(stderr, "using %s as pitch source\n",
                   app.impulseTrain ? "impulse train" : "glottal pulses");
      break;
    case 'h':
      printHelp();
      break;
    case 'i':
      view.waterfallSpacing *= 0.98f;
      break;
    case 'j':
      view.waterfallZ -= 0.1f;
      break;
    case 'k':
      // Each block is answered on the next: there is no backlog to drop.
      std::fputs("vokari: kaboom!\n", stderr);
      break;
    case 'm':
      toggleMidiPitch();
      break;
    case 'o':
      app.lpcOrder -= 1;
      // The order is brought back into 1 ... kMaxLpcOrder before the push below, so the engine is
      // not handed the value one step outside.
      if (app.lpcOrder < 1) app.lpcOrder = 1;
      break;
    case 'p':
      app.lpcOrder += 1;
      if (app.lpcOrder > kMaxLpcOrder) app.lpcOrder = kMaxLpcOrder;
      break;
    case 'q':
      // The exit stops the stream first (the program registered that with atexit once the
      // stream ran), before anything the callback uses goes away.
      windowActions.exitProcess(0);
      // Reached only when exitProcess comes back, as a recorder in a test does; the push and the
      // redisplay are then skipped.
      return;
    case 's':
      toggleFullScreen();
      break;
    case 't':
      view.tractVisible = !view.tractVisible;
      break;
    case 'v':
      // Cycles through modes 0 to 3: after 3, (3 + 1) % 4 is 0 again.
      view.tractMode = (view.tractMode + 1) % 4;
      break;
    case 'w':
      view.waterfallVisible = !view.waterfallVisible;
      break;
    case 'c':
      // The carrier comes in on the second input channel, so with fewer than two the flag stays as
      // it was and only the message appears.
      if (app.inputChannels < 2) {
        std::fputs("vokari: no carrier input (start vokari with --carrier)\n", stderr);
      } else {
        app.carrierEnabled = !app.carrierEnabled;
        std::fprintf(stderr, "using the %s\n",
                     app.carrierEnabled ? "carrier on the second input" : "built-in excitation");
      }
      break;
    case 'x':
      app.instrumentExcitation = !app.instrumentExcitation;
      std::fprintf(stderr, "using the %s excitation\n",
                   app.instrumentExcitation ? "instrument" : "classic");
      break;
    case 'y':
      nextSynth();
      break;
    case '{':
      shiftFormants(-1);
      break;
    case '}':
      shiftFormants(1);
      break;
    case ' ':
      toggleFreeze();
      break;
    case ',':
      stepFrozen(-1);
      break;
    case '.':
      stepFrozen(1);
      break;
    case 'r':
      view.readoutsVisible = !view.readoutsVisible;
      break;
    case 'l':
      view.envelopeVisible = !view.envelopeVisible;
      break;
    case 'a':
      view.spectrogramVisible = !view.spectrogramVisible;
      break;
    case 'n':
      view.vowelChartVisible = !view.vowelChartVisible;
      break;
    case 'z':
      requestKeep();
      break;
    default:
      break;
  }
  // Runs after every key that gets here, even one that changed only the view, which spares each
  // case from knowing whether the engine is concerned.
  pushEngineSettings();
  windowActions.postRedisplay();
}

// The one place where app's fields are mapped to the engine's. A new setting has to be copied here
// too, or a key that changes it in app has no effect on the engine.
EngineSettings engineSettingsOf(const AppState& state) {
  EngineSettings s;
  s.order = state.lpcOrder;
  s.pitchFactor = state.pitchFactor;
  s.impulseTrain = state.impulseTrain;
  s.emphasis = state.emphasisEnabled;
  s.instrument = state.instrumentExcitation;
  s.voices = state.voices;
  s.consonants = state.consonants;
  s.gainDb = state.outputGainDb;
  s.matchLevel = state.matchLevel;
  s.carrier = state.carrierEnabled;
  s.midiPitch = state.midiPitchEnabled;
  s.midiPort = state.midiPort;
  return s;
}

void attachEngineParameters(EngineParameters* parameters) {
  steered = parameters;
  pushEngineSettings();
}

void pushEngineSettings() {
  // The whole set is stored each time, not just the field that changed.
  if (steered != nullptr) steered->store(engineSettingsOf(app));
}

void attachPlayingParameters(PlayingParameters* parameters, const PlayingSettings& initial) {
  // Taken over before the null check, so with null parameters the keys still start from `initial`
  // and playingSettings returns it.
  playing = initial;
  playingSteered = parameters;
  if (playingSteered != nullptr) playingSteered->store(playing);
}

// The reference is to the live settings, so a caller that keeps it sees later key presses; copy it
// for a snapshot.
const PlayingSettings& playingSettings() { return playing; }

void movePointer(int x, int y, bool inside) {
  // The position is stored even when the pointer has left, so pointerX and pointerY mean something
  // only while pointerInside is true.
  view.pointerInside = inside;
  view.pointerX = x;
  view.pointerY = y;
  windowActions.postRedisplay();
}

void pressMouse(int button, int state) {
  const bool pressed = state == 0;
  switch (button) {
    case 0:  // left
      // A press adds a turn and the release takes it back, so the spin lasts while the button is
      // held. Left held gives -1, right pressed as well gives 0, and left released then leaves +1.
      view.spinSpeed += pressed ? -1.0f : 1.0f;
      break;
    case 2:  // right
      view.spinSpeed += pressed ? 1.0f : -1.0f;
      break;
    default:  // middle (and any other): stop
      // Set outright on press and release alike, instead of added to.
      view.spinSpeed = 0.0f;
      break;
  }
  windowActions.postRedisplay();
}
