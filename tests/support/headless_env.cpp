/*
 * Runs the headless script's start command, turns the lines it prints into a state string and a
 * list of NAME=value entries, and hands the state back to the stop command on destruction. enter()
 * copies such entries into the test process itself. NoAudioDeviceEnv builds on a start without
 * JACK and adds entries of its own for the sound servers.
 */
#include "tests/support/headless_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"
#include "tests/support/speech.h"

HeadlessEnv::HeadlessEnv(const std::vector<std::string>& options) {
  std::vector<std::string> argv = {std::string(VOKARI_SOURCE_DIR) + "/tests/env/headless", "start"};
  argv.insert(argv.end(), options.begin(), options.end());
  ProcessResult r = runProcess(argv, std::chrono::seconds(60));
  if (r.exitStatus != 0) throw std::runtime_error("headless start failed: " + r.err);
  bool jack = false;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("VOKARI_HEADLESS_STATE=", 0) == 0) {
      state_ = line.substr(line.find('=') + 1);
      continue;
    }
    if (line.rfind("export ", 0) != 0) continue;
    // One export line may carry several entries: "export A=1 B=2" yields "A=1" and "B=2".
    // Splitting at blanks means that a value cannot contain one.
    std::istringstream words(line.substr(7));
    std::string word;
    while (words >> word) {
      if (word.rfind("JACK_DEFAULT_SERVER=", 0) == 0) jack = true;
      env_.push_back(word);
    }
  }
  if (state_.empty()) throw std::runtime_error("headless start printed no state: " + r.out);
  // Inherited from a surrounding headless run, these would lead to its server.
  if (!jack) {
    env_.push_back("JACK_DEFAULT_SERVER=vokari-no-server");
    env_.push_back("JACK_NO_START_SERVER=1");
  }
}

HeadlessEnv::~HeadlessEnv() {
  // A test that failed keeps the servers' logs; headless says where they are.
  const bool failed = ::testing::Test::HasFailure();
  std::vector<std::string> argv = {std::string(VOKARI_SOURCE_DIR) + "/tests/env/headless", "stop"};
  if (failed) argv.push_back("--keep-logs");
  argv.push_back(state_);
  ProcessResult r = runProcess(argv, std::chrono::seconds(30));
  if (failed || r.exitStatus != 0) std::cerr << r.err;
}

void enter(const HeadlessEnv& env) {
  for (const auto& entry : env.env()) {
    const auto eq = entry.find('=');
    // Cuts at the first '=', so a value may itself contain one; the 1 overwrites a variable
    // already set.
    setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
}

NoAudioDeviceEnv::NoAudioDeviceEnv() : display_({"--no-jack"}), runtime_(scratchPath("-runtime")) {
  std::filesystem::create_directories(runtime_);
  env_ = display_.env();
  env_.push_back("PULSE_SERVER=");
  env_.push_back("XDG_RUNTIME_DIR=" + runtime_);
}

// This body runs before display_ is destroyed, so the folder goes first and the display is stopped
// after it. A failed removal is ignored.
NoAudioDeviceEnv::~NoAudioDeviceEnv() {
  std::error_code ignored;
  std::filesystem::remove_all(runtime_, ignored);
}
