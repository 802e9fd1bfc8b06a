// A private JACK server (and display) of a test's own choosing, started with
// tests/env/headless: for tests that need a rate or period other than the default one, or
// no server at all.
#pragma once

#include <string>
#include <vector>

class HeadlessEnv {
 public:
  // `options`: headless's own, for example {"--rate", "48000"} or {"--period", "2048"} or
  // {"--no-jack"}. Throws when it cannot start.
  explicit HeadlessEnv(const std::vector<std::string>& options);
  ~HeadlessEnv();  // stops what it started; keeps the servers' logs when the test failed
  HeadlessEnv(const HeadlessEnv&) = delete;
  HeadlessEnv& operator=(const HeadlessEnv&) = delete;

  // "NAME=value" entries for RunningProcess / runProcess (DISPLAY, JACK_DEFAULT_SERVER, ...).
  // With --no-jack the JACK variables are emptied.
  const std::vector<std::string>& env() const { return env_; }

 private:
  std::vector<std::string> env_;
  std::string state_;
};

// Puts `env`'s entries into this process's own environment, so that its children
// (xdotool included) find the display and the server.
void enter(const HeadlessEnv& env);

// A display and no audio device at all: no JACK server, no PulseAudio or PipeWire server
// (PULSE_SERVER empty, XDG_RUNTIME_DIR an empty folder of its own, removed at the end).
// ALSA devices are the machine's; tests that need none check for a sound card themselves.
class NoAudioDeviceEnv {
 public:
  NoAudioDeviceEnv();  // throws when the display cannot start
  ~NoAudioDeviceEnv();
  NoAudioDeviceEnv(const NoAudioDeviceEnv&) = delete;
  NoAudioDeviceEnv& operator=(const NoAudioDeviceEnv&) = delete;

  // The display's entries and the two above, for a program started by the test.
  const std::vector<std::string>& env() const { return env_; }
  // The display alone (for enter(): xdotool and the screen grabs).
  const HeadlessEnv& display() const { return display_; }

 private:
  HeadlessEnv display_;
  std::string runtime_;
  std::vector<std::string> env_;
};
