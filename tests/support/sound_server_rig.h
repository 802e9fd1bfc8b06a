// A sound server of a test's own, started by one of the rig scripts in tests/env (pulse,
// pipewire: `start [OPTIONS]` prints the environment and a state line; `kill`, `revive`
// and `stop` take the state), stopped when the object goes.
#pragma once

#include <string>
#include <vector>

class SoundServerRig {
 public:
  // `script`: the rig's path; `options`: its start options. Reports a failed start on
  // standard error; ok() tells.
  SoundServerRig(std::string script, const std::vector<std::string>& options);
  ~SoundServerRig();
  SoundServerRig(const SoundServerRig&) = delete;
  SoundServerRig& operator=(const SoundServerRig&) = delete;

  bool ok() const { return !state_.empty(); }
  // "NAME=value" entries that reach the server (HOME, XDG_RUNTIME_DIR, ...).
  const std::vector<std::string>& env() const { return env_; }
  bool kill();    // the servers killed (SIGKILL) and gone
  bool revive();  // started again, the same rig

 private:
  std::string script_;
  std::vector<std::string> env_;
  std::string state_;
};
