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
