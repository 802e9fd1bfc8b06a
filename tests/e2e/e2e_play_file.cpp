// vokari --play=FILE: recorded speech in the live view. With no JACK server and no other
// audio device it draws the speech (the same regions light up as with live input) at
// real-time pace and 'q' exits 0; under JACK the resynthesis goes to its output port; a
// file that cannot be read ends the run at once with status 2 and one line naming it,
// display or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/screen_image.h"
#include "tests/support/headless_env.h"
#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/wait_for.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool isBlue(int r, int g, int b) { return b > 60 && g < 0.7 * b && r < 0.7 * b; }
bool isCyan(int r, int g, int b) { return b > 60 && g > 0.7 * b && r < 0.65 * b; }
bool isGreen(int r, int g, int b) { return g > 12 && r < 0.6 * g && b < 0.6 * g; }

// Speech at 16 kHz (vokari resamples it to 22050), 8 s.
std::string speechFile() {
  std::vector<float> all;
  for (const char* name : {"hts1a", "kristoff", "forig"}) {
    const std::vector<float> part = loadSpeech(name, 16000);
    all.insert(all.end(), part.begin(), part.end());
  }
  float peak = 0;
  for (float x : all) peak = std::max(peak, std::fabs(x));
  for (float& x : all) x *= 0.9f / peak;
  const std::string path = scratchPath(".wav");
  writeWav(path, all, 16000);
  return path;
}

struct Lit {
  int original = 0, predicted = 0, spectrum = 0;
};

// The most each view lit over a few pictures (speech has its pauses).
Lit busiest(int pictures) {
  Lit most;
  for (int i = 0; i < pictures; ++i) {
    const ScreenImage s = grabScreen();
    most.original = std::max(most.original, countPixels(s, -1.7, 0.7, 0.3, 1.3, isBlue));
    most.predicted = std::max(most.predicted, countPixels(s, -1.7, 0.28, 0.3, 0.72, isCyan));
    most.spectrum = std::max(most.spectrum, countPixels(s, -1.8, -0.62, 1.8, -1.5, isGreen));
    std::this_thread::sleep_for(150ms);
  }
  return most;
}

TEST(PlayFile, WithoutAnyAudioDeviceTheSpeechIsDrawnAndQExits) {
  const std::string speech = speechFile();
  NoAudioDeviceEnv none;
  std::vector<std::string> env = none.env();
  for (const auto& e : drawingProgramEnv()) env.push_back(e);
  enter(none.display());
  RunningProcess vokari({builtProgram("vokari"), "--play=" + speech}, env);
  ASSERT_TRUE(vokari.waitForErr("vokari: no audio output device; playing the file silently at real-time pace\n", 20s))
      << vokari.errSoFar();
  // The first picture that shows the speech, then the most of a few.
  waitFor([] { return countPixels(grabScreen(), -1.7, 0.7, 0.3, 1.3, isBlue) > 600; }, 10s);
  const Lit lit = busiest(10);
  std::fprintf(stderr, "lit without a device: original %d predicted %d spectrum %d\n", lit.original, lit.predicted,
               lit.spectrum);
  // As e2e_display asks of live speech: curves longer than a flat line, a full spectrum.
  EXPECT_GT(lit.original, 600);
  EXPECT_GT(lit.predicted, 600);
  EXPECT_GT(lit.spectrum, 5000);
  if (const char* dir = std::getenv("VOKARI_SCREENSHOT_DIR")) saveWindowPng(std::string(dir) + "/play.png");
  ASSERT_TRUE(sendKeysToVokari({"q"}));
  const ProcessResult r = vokari.finish(10s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.out, "");
  fs::remove(speech);
}

TEST(PlayFile, UnderJackTheResynthesisGoesToTheOutputPort) {
  const std::string speech = speechFile();
  HeadlessEnv servers({});
  enter(servers);
  std::vector<std::string> env = servers.env();
  for (const auto& e : drawingProgramEnv()) env.push_back(e);
  RunningProcess vokari({builtProgram("vokari"), "--play=" + speech}, env);
  ASSERT_TRUE(vokari.waitForErr("'q' - quit\n", 15s)) << vokari.errSoFar();
  // The output port once vokari has registered it with the server.
  ProcessResult ports;
  waitFor([&] {
    ports = runProcess({"/usr/bin/jack_lsp"}, 10s, servers.env());
    return ports.out.find("vokari:outport 0") != std::string::npos;
  }, 10s);
  EXPECT_NE(ports.out.find("vokari:outport 0"), std::string::npos) << ports.out;
  EXPECT_EQ(ports.out.find("vokari:inport 0"), std::string::npos) << "the file replaces the capture port";
  const Lit lit = busiest(8);
  EXPECT_GT(lit.original, 600);
  EXPECT_GT(lit.spectrum, 5000);
  ASSERT_TRUE(sendKeysToVokari({"q"}));
  const ProcessResult r = vokari.finish(10s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err.find("no audio output device"), std::string::npos) << r.err;
  fs::remove(speech);
}

TEST(PlayFile, AFileThatCannotBeReadEndsTheRunAtOnce) {
  const std::string words = scratchPath(".wav");
  std::ofstream(words) << "these are words, not sound";
  for (const std::string& file : {std::string("/nonexistent/speech.wav"), words, std::string("")}) {
    // No display at all: the file is read before anything else starts.
    const ProcessResult r = runProcess({builtProgram("vokari"), "--play=" + file}, 20s, {"DISPLAY="});
    EXPECT_EQ(r.exitStatus, 2) << file << "\n" << r.err;
    const std::string start = "vokari: cannot play '" + file + "': ";
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    EXPECT_GT(r.err.size(), start.size() + 1) << "the reason is missing: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  fs::remove(words);
}

}  // namespace
