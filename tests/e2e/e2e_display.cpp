// vokari at work under the private display and JACK server, with real speech playing into
// its input: the picture read back from the X server shows each view in its colour in its
// place, keys reach the program and change the picture or print their lines, 'q' ends it
// with status 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/screen_image.h"
#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;

// Lit colours: the lights scale and may clip each colour, so classes go by proportions.
bool isBlue(int r, int g, int b) { return b > 60 && g < 0.7 * b && r < 0.7 * b; }             // 0.4 0.4 1
bool isCyan(int r, int g, int b) { return b > 60 && g > 0.7 * b && r < 0.65 * b; }            // 0.4 0.8 1
bool isYellow(int r, int g, int b) { return r > 60 && g > 0.8 * r && b < 0.65 * r; }          // 0.8 0.8 0.4
bool isRed(int r, int g, int b) { return r > 60 && g < 0.6 * r && b < 0.6 * r; }              // 1 0.4 0.4
bool isGreen(int r, int g, int b) { return g > 12 && r < 0.6 * g && b < 0.6 * g; }            // 0.4 1 0.4, faded
bool isWarm(int r, int g, int b) { return r > 60 && b < 0.7 * r && g <= r + 10 && r >= b; }  // the sphere

std::string playerPath() { return builtProgram("tests/jack_play_record"); }

// Several recordings one after another, 12 s: speech for the whole run. The player must
// end by itself before the JACK server stops: a player killed while it runs keeps the
// server from shutting down.
std::vector<float> longSpeech() {
  std::vector<float> all;
  for (const char* name : {"hts1a", "kristoff", "hts2a", "big_dog", "forig", "morig"}) {
    const std::vector<float> part = loadSpeech(name, 22050);
    all.insert(all.end(), part.begin(), part.end());
  }
  // At the level of a voice close to the microphone: peaks at 0.9.
  float peak = 0;
  for (float x : all) peak = std::max(peak, std::fabs(x));
  for (float& x : all) x *= 0.9f / peak;
  all.resize(22050 * 12);
  return all;
}

struct Views {
  int original, predicted, residue, tract, spectrum, sphere;
};

Views countViews(const ScreenImage& s) {
  Views v{};
  v.original = countPixels(s, -1.7, 0.7, 0.3, 1.3, isBlue);
  v.predicted = countPixels(s, -1.7, 0.28, 0.3, 0.72, isCyan);
  v.residue = countPixels(s, 0.5, -0.1, 1.7, 0.1, isYellow);
  v.tract = countPixels(s, -1.45, -0.6, 0.35, 0.6, isRed);
  v.spectrum = countPixels(s, -1.8, -0.62, 1.8, -1.5, isGreen);
  v.sphere = countPixels(s, 1.15, -0.5, 1.7, -0.4, isWarm);
  return v;
}

// The largest count of each view over a few pictures: speech has its pauses.
Views busiestViews(int screenshots) {
  Views most{};
  for (int i = 0; i < screenshots; ++i) {
    const ScreenImage image = grabScreen();
    EXPECT_FALSE(image.empty());
    if (const char* dir = std::getenv("VOKARI_SCREENSHOT_DIR"))
      saveWindowPng(std::string(dir) + "/start" + std::to_string(i) + ".png");
    const Views v = countViews(image);
    most.original = std::max(most.original, v.original);
    most.predicted = std::max(most.predicted, v.predicted);
    most.residue = std::max(most.residue, v.residue);
    most.tract = std::max(most.tract, v.tract);
    most.spectrum = std::max(most.spectrum, v.spectrum);
    most.sphere = std::max(most.sphere, v.sphere);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return most;
}

std::string describe(const Views& v) {
  return "original " + std::to_string(v.original) + " predicted " + std::to_string(v.predicted) +
         " residue " + std::to_string(v.residue) + " tract " + std::to_string(v.tract) +
         " spectrum " + std::to_string(v.spectrum) + " sphere " + std::to_string(v.sphere);
}

// Mean screen row of the green pixels: the spectrum's height on the screen.
double meanGreenRow(const ScreenImage& s) {
  const ScreenPoint a = projectToScreen(-1.8, 0.9, 0), b = projectToScreen(1.8, -1.5, 0);
  double sum = 0;
  int n = 0;
  for (int y = a.y; y <= b.y; ++y)
    for (int x = a.x; x <= b.x; ++x) {
      const auto* p = s.at(x, y);
      if (isGreen(p[0], p[1], p[2])) sum += y, ++n;
    }
  return n ? sum / n : 0;
}

class DisplayAtWork : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = playerPath();
    ASSERT_EQ(access(player_.c_str(), X_OK), 0) << "the JACK player is not built: " << player_;
    speechPath_ = scratchPath(".f32");
    recordPath_ = scratchPath(".f32");
    const std::vector<float> speech = longSpeech();

    writeFloatFile(speechPath_, speech);
    vokari_ = std::make_unique<RunningProcess>(std::vector<std::string>{builtProgram("vokari")},
                                               drawingProgramEnv());
    ASSERT_TRUE(vokari_->waitForErr("'q' - quit\n", 15s)) << vokari_->errSoFar();
    speaker_ = std::make_unique<RunningProcess>(std::vector<std::string>{
        player_, speechPath_, recordPath_, std::to_string(speech.size())});
  }
  void TearDown() override {
    if (speaker_) speaker_->finish(30s);
    vokari_.reset();
    std::filesystem::remove(speechPath_);
    std::filesystem::remove(recordPath_);
  }
  // The first screen (within `limit`) on which `shows` holds; the last one grabbed when
  // none did, for the test's own checks to report.
  static ScreenImage screenWhere(const std::function<bool(const ScreenImage&)>& shows,
                                 std::chrono::milliseconds limit = 10s) {
    ScreenImage s;
    waitFor([&] {
      s = grabScreen();
      return !s.empty() && shows(s);
    }, limit);
    return s;
  }
  std::string player_, speechPath_, recordPath_;
  std::unique_ptr<RunningProcess> vokari_, speaker_;
};

TEST_F(DisplayAtWork, SpeechShowsEveryViewAndKeysChangeThePicture) {
  // Speech reaches the program about 0.3 s after the player connects: the first picture
  // that shows the analysed frame.
  const ScreenImage first = screenWhere([](const ScreenImage& s) { return countViews(s).original > 600; });
  ASSERT_FALSE(first.empty());
  const Views v = busiestViews(8);
  std::fprintf(stderr, "at start: %s\n", describe(v).c_str());
  SCOPED_TRACE(describe(v));
  // A flat line across a waveform's band is about 415 pixels (250 in the residue's);
  // speech makes the curves longer.
  EXPECT_GT(v.original, 600);
  EXPECT_GT(v.predicted, 600);
  EXPECT_GT(v.residue, 240);
  EXPECT_GT(v.tract, 100);
  EXPECT_GT(v.spectrum, 5000);
  EXPECT_GT(v.sphere, 10);
  // Outside the scene the window stays black.
  EXPECT_EQ(countPixels(first, -2.5, 1.85, 2.5, 1.7, [](int r, int g, int b) { return r + g + b > 0; }), 0);
  if (const char* keep = std::getenv("VOKARI_SCREENSHOT")) saveWindowPng(keep);

  // 'w': the history drains to the current row within 32 pictures (1.5 s).
  ASSERT_TRUE(sendKeysToVokari({"w"}));
  const ScreenImage drained =
      screenWhere([&](const ScreenImage& s) { return countViews(s).spectrum < v.spectrum / 4; });
  const Views w = countViews(drained);
  std::fprintf(stderr, "after w: %s\n", describe(w).c_str());
  SCOPED_TRACE("after w: " + describe(w));
  EXPECT_LT(w.spectrum, v.spectrum / 4);
  EXPECT_GT(w.spectrum, 200);

  // 'd': on the dB scale the spectrum moves into its band, whose floor (-120 dB full scale,
  // where the bins above the voice lie) is below the linear spectrum's foot.
  ASSERT_TRUE(sendKeysToVokari({"d"}));
  const double linearRow = meanGreenRow(drained);
  const ScreenImage db = screenWhere([&](const ScreenImage& s) { return meanGreenRow(s) > linearRow + 15; });
  std::fprintf(stderr, "green rows: linear %.1f dB %.1f\n", meanGreenRow(drained), meanGreenRow(db));
  EXPECT_GT(meanGreenRow(db), meanGreenRow(drained) + 15);

  // 't': the tract goes away.
  ASSERT_TRUE(sendKeysToVokari({"t"}));
  const Views t = countViews(screenWhere([](const ScreenImage& s) { return countViews(s).tract < 5; }));
  SCOPED_TRACE("after t: " + describe(t));
  EXPECT_LT(t.tract, 5);
  EXPECT_GT(t.original, 300);

  // 't' again and 'v' twice: filled tubes cover far more than the outline.
  ASSERT_TRUE(sendKeysToVokari({"t", "v", "v"}));
  const Views tubes =
      countViews(screenWhere([&](const ScreenImage& s) { return countViews(s).tract > 3 * v.tract; }));
  std::fprintf(stderr, "tubes: %s\n", describe(tubes).c_str());
  SCOPED_TRACE("tubes: " + describe(tubes));
  EXPECT_GT(tubes.tract, 3 * v.tract);

  // The keys that print, then quit.
  ASSERT_TRUE(sendKeysToVokari({"b", "g", "k", "h"}));
  EXPECT_TRUE(vokari_->waitForErr("vokari: kaboom!\n", 5s));
  // 'h' follows: the help text a second time.
  EXPECT_TRUE(waitFor([&] { return count(vokari_->errSoFar(), vokariHelpText()) >= 2; }, 5s)) << vokari_->errSoFar();
  // The speech has played to its end: the player records as long as it plays.
  const ProcessResult played = speaker_->finish(30s);
  EXPECT_EQ(played.exitStatus, 0) << played.err;
  ASSERT_TRUE(sendKeysToVokari({"q"}));
  const ProcessResult r = vokari_->finish(10s);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.out, "");
  const std::string help = vokariHelpText();
  const std::string lines = "using preemphasis/deemphasis filter\n"
                            "using impulse train as pitch source\n"
                            "vokari: kaboom!\n" + help;
  EXPECT_NE(r.err.find(lines), std::string::npos) << r.err;
  // The help text at start and once more for 'h'.
  EXPECT_EQ(r.err.rfind(help), r.err.size() - help.size());
}

}  // namespace

namespace {

// The window's size as the X server has it, "WxH".
std::string windowSize() {
  ProcessResult found = runProcess({"/usr/bin/xdotool", "search", "--name", "^vokari$"}, 5s);
  const std::string window = found.out.substr(0, found.out.find('\n'));
  ProcessResult r = runProcess({"/usr/bin/xdotool", "getwindowgeometry", window}, 5s);
  const size_t at = r.out.find("Geometry: ");
  return at == std::string::npos ? "" : r.out.substr(at + 10, r.out.find('\n', at) - at - 10);
}

// Leftmost and rightmost column of the analysed frame's colour on its row band.
std::pair<int, int> originalSpan(const ScreenImage& s) {
  const ScreenPoint a = projectToScreen(-2.4, 1.3, 0), b = projectToScreen(2.4, 0.7, 0);
  int left = s.width, right = -1;
  for (int y = a.y; y <= b.y; ++y)
    for (int x = std::max(a.x, 0); x <= std::min(b.x, s.width - 1); ++x) {
      const auto* p = s.at(x, y);
      if (isBlue(p[0], p[1], p[2])) left = std::min(left, x), right = std::max(right, x);
    }
  return {left, right};
}

void mouse(const char* action, const char* button) {
  ProcessResult found = runProcess({"/usr/bin/xdotool", "search", "--name", "^vokari$"}, 5s);
  const std::string window = found.out.substr(0, found.out.find('\n'));
  runProcess({"/usr/bin/xdotool", "mousemove", "--window", window, "400", "300"}, 5s);
  runProcess({"/usr/bin/xdotool", action, button}, 5s);
}

// Full screen and back, and the mouse turning the scene, on a silent input.
TEST(DisplayWindow, FullScreenTwiceRestoresTheSizeAndTheMouseTurnsTheScene) {
  RunningProcess vokari({builtProgram("vokari")}, drawingProgramEnv());
  ASSERT_TRUE(vokari.waitForErr("'q' - quit\n", 15s)) << vokari.errSoFar();
  // Facing the camera the analysed frame spans x = -1.8 ... 1.8: the first picture drawn.
  std::pair<int, int> facing;
  waitFor([&] {
    facing = originalSpan(grabScreen());
    return std::abs(facing.first - projectToScreen(-1.8, 1, 0).x) <= 3 &&
           std::abs(facing.second - projectToScreen(1.8, 1, 0).x) <= 3;
  }, 10s);
  EXPECT_NEAR(facing.first, projectToScreen(-1.8, 1, 0).x, 3);
  EXPECT_NEAR(facing.second, projectToScreen(1.8, 1, 0).x, 3);
  // Right button held: one degree per picture; released: the angle stays.
  mouse("mousedown", "3");
  std::this_thread::sleep_for(1000ms);
  mouse("mouseup", "3");
  std::this_thread::sleep_for(300ms);
  const auto turned = originalSpan(grabScreen());
  std::this_thread::sleep_for(700ms);
  const auto later = originalSpan(grabScreen());
  std::fprintf(stderr, "facing %d..%d turned %d..%d\n", facing.first, facing.second, turned.first,
               turned.second);
  EXPECT_NEAR(later.first, turned.first, 2);
  EXPECT_NEAR(later.second, turned.second, 2);
  // Turned to positive angles about y: the left end came nearer (further out on the
  // screen), the right end went back (further in).
  EXPECT_LT(turned.first, facing.first - 5);
  EXPECT_LT(turned.second, facing.second - 5);

  // Without a window manager the window comes back at another place, so this comes last.
  EXPECT_EQ(windowSize(), "800x600");
  ASSERT_TRUE(sendKeysToVokari({"s"}));
  waitFor([] { return windowSize() == "1024x768"; }, 5s);
  EXPECT_EQ(windowSize(), "1024x768");
  ASSERT_TRUE(sendKeysToVokari({"s"}));
  waitFor([] { return windowSize() == "800x600"; }, 5s);
  EXPECT_EQ(windowSize(), "800x600");

  ASSERT_TRUE(sendKeysToVokari({"q"}));
  const ProcessResult r = vokari.finish(10s);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
