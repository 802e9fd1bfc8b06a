// A first run where vokari cannot run live: ./run's reasons for running the demonstration
// instead, and what vokari itself prints when there is no audio device at all.
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/headless_env.h"
#include "tests/support/process.h"
#include "tests/support/speech.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kSource = VOKARI_SOURCE_DIR;

bool hasSoundCard() {
  bool found = false;
  if (DIR* snd = opendir("/dev/snd")) {
    while (dirent* e = readdir(snd)) found |= std::string(e->d_name).rfind("pcm", 0) == 0;
    closedir(snd);
  }
  return found;
}

// With a display but no audio device at all, the user reads vokari's lines and RtAudio's
// own message, not the dozens of configuration lines ALSA and libjack print by default.
TEST(NoAudioDevice, OnlyTheProgramsLinesAndRtAudiosMessage) {
  if (hasSoundCard()) GTEST_SKIP() << "this machine has a sound card";
  const NoAudioDeviceEnv none;
  std::vector<std::string> env = none.env();
  for (const auto& e : drawingProgramEnv()) env.push_back(e);
  ProcessResult r = runProcess({builtProgram("vokari")}, 60s, env);
  EXPECT_EQ(r.exitStatus, 253);
  const std::string ending =
      "error: cannot open audio device for capture/playback...\n"
      "vokari: error initializing audio, exiting...\n";
  ASSERT_GE(r.err.size(), ending.size());
  EXPECT_EQ(r.err.substr(r.err.size() - ending.size()), ending) << r.err;
  const std::string help = vokariHelpText();
  ASSERT_EQ(r.err.rfind(help, 0), 0u) << r.err;
  // After the help text: blank lines, RtAudio's warnings and error, the two lines above.
  std::istringstream rest(r.err.substr(help.size()));
  std::string line;
  int fromRtAudio = 0;
  while (std::getline(rest, line)) {
    if (line.empty() || ending.find(line + "\n") != std::string::npos) continue;
    EXPECT_EQ(line.rfind("RtApi", 0), 0u) << "not vokari's or RtAudio's: " << line;
    ++fromRtAudio;
  }
  EXPECT_GE(fromRtAudio, 1) << "RtAudio's own message is missing:\n" << r.err;
}

// The reasons ./run gives before it runs the demonstration instead of vokari.
TEST(LiveCheck, SaysWhyVokariCannotRunLive) {
  const std::string check = kSource + "/scripts/live-check";
  const std::string headless = kSource + "/tests/env/headless";
  const std::string emptyRuntime = fs::temp_directory_path() / "vokari-no-runtime-dir";
  fs::create_directories(emptyRuntime);
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    int status;
    std::string reason;
  };
  std::vector<Case> cases = {
      {{check}, {"DISPLAY="}, 1, "no display (DISPLAY is not set)"},
      {{check}, {"DISPLAY=:4711"}, 1, "cannot open the display :4711"},
      {{headless, "run", "--", check}, {}, 0, ""},
  };
  if (!hasSoundCard())  // a display but neither JACK, PulseAudio nor an ALSA card
    cases.push_back({{headless, "run", "--no-jack", "--", check},
                     {"PULSE_SERVER=", "XDG_RUNTIME_DIR=" + emptyRuntime},
                     1,
                     "no audio device (no JACK server, no ALSA capture device, no PulseAudio or "
                     "PipeWire server)"});
  for (const auto& c : cases) {
    ProcessResult r = runProcess(c.argv, 60s, c.env);
    EXPECT_EQ(r.exitStatus, c.status) << c.reason << r.err;
    if (c.reason.empty())
      EXPECT_EQ(r.out, "");
    else  // one line, the display's reason first; the audio's may follow on this machine
      EXPECT_TRUE(r.out.rfind(c.reason, 0) == 0 && r.out.find('\n') == r.out.size() - 1) << r.out;
  }
  fs::remove_all(emptyRuntime);
}

}  // namespace
