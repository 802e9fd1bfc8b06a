/*
 * Runs a rig script as a child process for each step: the constructor parses what `start` prints
 * into env_ and state_, and state_ is then the handle given to `kill`, `revive` and `stop`. It
 * stays empty when no state line was printed, and the destructor then has nothing to stop.
 */
#include "tests/support/sound_server_rig.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <utility>

#include "tests/support/process.h"

using namespace std::chrono_literals;

SoundServerRig::SoundServerRig(std::string script, const std::vector<std::string>& options)
    : script_(std::move(script)) {
  std::vector<std::string> argv = {script_, "start"};
  argv.insert(argv.end(), options.begin(), options.end());
  const ProcessResult r = runProcess(argv, 30s);
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // One line may carry several entries: "export A=1 B=2" gives "A=1" and "B=2", so values cannot
    // contain spaces.
    if (line.rfind("export ", 0) == 0) {
      std::istringstream words(line.substr(7));
      for (std::string w; words >> w;) env_.push_back(w);
    }
    if (line.rfind("VOKARI_PULSE_STATE=", 0) == 0) state_ = line.substr(19);
  }
  if (state_.empty()) std::fprintf(stderr, "%s", r.err.c_str());
}

SoundServerRig::~SoundServerRig() {
  if (!state_.empty()) runProcess({script_, "stop", state_}, 30s);
}

bool SoundServerRig::kill() { return runProcess({script_, "kill", state_}, 20s).exitStatus == 0; }

bool SoundServerRig::revive() { return runProcess({script_, "revive", state_}, 30s).exitStatus == 0; }
