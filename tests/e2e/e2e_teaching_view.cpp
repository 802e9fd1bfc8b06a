// The teaching view of the real vokari under the private display and JACK server, with
// speech playing into it: a frozen picture stays pixel for pixel the same for 2 s while
// the voice goes on, the scrub keys change it and bring it back, space returns to live
// pictures; the envelope key draws its white curve in the spectrum's region; the readout
// key draws text and axes. VOKARI_SCREENSHOT_DIR keeps the pictures (the docs' ones).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/screen_image.h"
#include "tests/support/process.h"
#include "tests/support/speech.h"

namespace {

using namespace std::chrono_literals;

bool isWhite(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }
// The readouts' pale yellow (unlit: as set) and white.
bool isPale(int r, int g, int b) { return r > 200 && g > 200 && b > 120; }

// Speech for the whole run: several recordings, peaks at 0.9, 20 s.
std::vector<float> longSpeech() {
  std::vector<float> all;
  for (const char* name : {"hts1a", "kristoff", "hts2a", "big_dog", "forig", "morig", "vk5qi"}) {
    const std::vector<float> part = loadSpeech(name, 22050);
    all.insert(all.end(), part.begin(), part.end());
  }
  float peak = 0;
  for (float x : all) peak = std::max(peak, std::fabs(x));
  for (float& x : all) x *= 0.9f / peak;
  all.resize(22050 * 20);
  return all;
}

void keep(const std::string& name) {
  if (const char* dir = std::getenv("VOKARI_SCREENSHOT_DIR")) saveWindowPng(std::string(dir) + "/" + name + ".png");
}

// Pixels that differ between two screens.
int differentPixels(const ScreenImage& a, const ScreenImage& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  for (std::size_t i = 0; i < a.rgb.size(); i += 3)
    n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
  return n;
}

ScreenImage screenAfter(std::chrono::milliseconds settle) {
  std::this_thread::sleep_for(settle);
  return grabScreen();
}

TEST(TeachingViewAtWork, FreezeScrubEnvelopeAndReadouts) {
  const std::string player = builtProgram("tests/jack_play_record");
  ASSERT_EQ(access(player.c_str(), X_OK), 0) << player;
  const std::string speechPath = scratchPath(".f32"), recordPath = scratchPath(".f32");
  const std::vector<float> speech = longSpeech();
  writeFloatFile(speechPath, speech);
  RunningProcess vokari({builtProgram("vokari")}, drawingProgramEnv());
  ASSERT_TRUE(vokari.waitForErr("'q' - quit\n", 15s)) << vokari.errSoFar();
  RunningProcess speaker({player, speechPath, recordPath, std::to_string(speech.size())});
  std::this_thread::sleep_for(2500ms);

  // The envelope: white only where it is drawn, in the spectrum's region.
  const int whiteBefore = countPixels(grabScreen(), -1.8, -0.62, 1.8, -1.5, isWhite);
  ASSERT_TRUE(sendKeysToVokari({"l"}));
  int whiteWith = 0;
  for (int i = 0; i < 6; ++i) whiteWith = std::max(whiteWith, countPixels(screenAfter(200ms), -1.8, -0.62, 1.8, -1.5, isWhite));
  keep("envelope");
  std::fprintf(stderr, "white pixels in the spectrum's region: %d without the envelope, %d with\n", whiteBefore,
               whiteWith);
  EXPECT_LT(whiteBefore, 20);
  EXPECT_GT(whiteWith, 300);  // a curve across the width: 600 pixels or so
  // Nowhere else: the waveforms' band (left of the labels, which are white too) stays free
  // of it.
  EXPECT_LT(countPixels(grabScreen(), -1.8, 1.3, 0.3, -0.3, isWhite), 20);

  // The readouts (pale yellow) in the top left corner, where the default picture has none
  // (the tract's red may reach it).
  const int cornerBefore = countPixels(grabScreen(), -1.9, 1.42, -0.9, 1.15, isPale);
  ASSERT_TRUE(sendKeysToVokari({"r"}));
  // The fullest of a few pictures: a pause in the voice shows "F0 -" and "F1 -" (fewer
  // lit pixels), and a slow build may land on one.
  int cornerWith = 0;
  for (int i = 0; i < 8; ++i)
    cornerWith = std::max(cornerWith, countPixels(screenAfter(250ms), -1.9, 1.42, -0.9, 1.15, isPale));
  keep("readouts");
  std::fprintf(stderr, "lit pixels in the readouts' corner: %d before, %d after 'r'\n", cornerBefore, cornerWith);
  EXPECT_LT(cornerBefore, 5);
  EXPECT_GT(cornerWith, 150);

  // Freeze: the same picture, pixel for pixel, for 2 s while the voice goes on.
  ASSERT_TRUE(sendKeysToVokari({"space"}));
  const ScreenImage frozen = screenAfter(500ms);
  keep("frozen");
  int changed = 0;
  for (int i = 0; i < 5; ++i) changed = std::max(changed, differentPixels(frozen, screenAfter(500ms)));
  std::fprintf(stderr, "pixels changed within 2.5 s of freezing: %d\n", changed);
  EXPECT_EQ(changed, 0);

  // Back a few frames: another picture; forward as many: the frozen one again.
  ASSERT_TRUE(sendKeysToVokari({"comma", "comma", "comma", "comma", "comma", "comma"}));
  const ScreenImage back = screenAfter(600ms);
  keep("scrubbed");
  const int scrubbed = differentPixels(frozen, back);
  std::fprintf(stderr, "pixels changed by six frames back: %d\n", scrubbed);
  EXPECT_GT(scrubbed, 1000);
  ASSERT_TRUE(sendKeysToVokari({"period", "period", "period", "period", "period", "period"}));
  EXPECT_EQ(differentPixels(frozen, screenAfter(600ms)), 0);

  // Live again: the pictures move on with the voice.
  ASSERT_TRUE(sendKeysToVokari({"space"}));
  const ScreenImage live1 = screenAfter(600ms);
  const ScreenImage live2 = screenAfter(400ms);
  EXPECT_GT(differentPixels(frozen, live1), 1000);
  EXPECT_GT(differentPixels(live1, live2), 1000);

  const ProcessResult played = speaker.finish(40s);
  EXPECT_EQ(played.exitStatus, 0) << played.err;
  ASSERT_TRUE(sendKeysToVokari({"q"}));
  const ProcessResult r = vokari.finish(10s);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "");
  std::filesystem::remove(speechPath);
  std::filesystem::remove(recordPath);
}

}  // namespace
