// Keyboard, mouse and idle: what each key and button does to the shared state.
#pragma once

// What the controls ask of the window system. GLUT by default; tests put recorders here.
struct WindowActions {
  void (*postRedisplay)();
  void (*fullScreen)();
  void (*reshapeWindow)(int width, int height);
  void (*reshapeView)(int width, int height);  // onReshape: re-runs the camera
  void (*exitProcess)(int status);
};
extern WindowActions windowActions;

// Writes the help text (33 lines, each by its own write) to standard error: one line per
// key of pressKey below. Any thread.
void printHelp();

// The effect of `key` on the shared state and the line it prints (standard error); then
// a redisplay, except after 'q', which stops the audio stream and ends the process with
// status 0. Keys not listed in the help (and upper case) change nothing. GUI thread.
void pressKey(unsigned char key);

// Mouse button `button` (GLUT codes: left 0, middle 1, right 2) pressed (state 0) or
// released (1): changes spinSpeed, then a redisplay. GUI thread.
void pressMouse(int button, int state);

// GLUT callbacks: thin wrappers of the above; onIdle requests a redisplay.
void onKeyboard(unsigned char key, int x, int y);
void onMouse(int button, int state, int x, int y);
void onIdle();
