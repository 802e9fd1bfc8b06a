// Keyboard, mouse and the picture timer: what each key and button does to the shared
// state, and the engine parameters the keys steer.
#pragma once

#include "engine/engine_parameters.h"
#include "engine/playing_parameters.h"

struct AppState;

// What the controls ask of the window system: GLUT's once useGlutWindowActions ran;
// tests put recorders here.
struct WindowActions {
  void (*postRedisplay)();
  void (*fullScreen)();
  void (*reshapeWindow)(int width, int height);
  void (*reshapeView)(int width, int height);  // onReshape: re-runs the camera
  void (*exitProcess)(int status);
};
extern WindowActions windowActions;
// Puts GLUT's actions in windowActions (display/controls_glut.cpp); until then they do
// nothing but the exit. GUI thread, once the window exists.
void useGlutWindowActions();

// Writes the help text (39 lines, each by its own write) to standard error: one line per
// key of pressKey below. Any thread.
void printHelp();

// The effect of `key` on the shared state and the line it prints (standard error); then
// a redisplay, except after 'q', which ends the process with status 0 (its exit stops the
// audio stream first). Keys not listed in the help (and upper case) change nothing. GUI thread.
void pressKey(unsigned char key);

// Mouse button `button` (GLUT codes: left 0, middle 1, right 2) pressed (state 0) or
// released (1): changes spinSpeed, then a redisplay. GUI thread.
void pressMouse(int button, int state);

// The pointer moved to window pixel (x, y) (y down), or left the window (inside false):
// the spectrum's readout follows it, then a redisplay. GUI thread.
void movePointer(int x, int y, bool inside);

// The engine settings `state` holds (order, pitch factor, excitation, emphasis, voices,
// gain, level matching, carrier, MIDI).
EngineSettings engineSettingsOf(const AppState& state);

// The parameters the keys steer from now on (null: none), given app's settings at once.
// GUI thread.
void attachEngineParameters(EngineParameters* parameters);
// app's engine settings to the attached parameters (pressKey does it after every key).
void pushEngineSettings();

// The player's settings the keys steer from now on ('y' the synth, '{' '}' the formant
// shift), starting from `initial` (stored there at once); null: none. GUI thread.
void attachPlayingParameters(PlayingParameters* parameters, const PlayingSettings& initial);
// The player's settings as the keys left them.
const PlayingSettings& playingSettings();

// GLUT callbacks: thin wrappers of the above. onPictureTimer asks for a picture when a
// frame not drawn yet has come and the window can be seen (display/picture_pacer.h), and
// sets itself again; onWindowStatus follows whether the window can be seen.
void onKeyboard(unsigned char key, int x, int y);
void onMouse(int button, int state, int x, int y);
void onPointerMotion(int x, int y);
void onPointerEntry(int state);
void onPictureTimer(int value);
void onWindowStatus(int state);
