// Pictures of real frames: a frame engine runs without a device (this thread hands it each
// block, as the stream's callback does), the display callback draws the newest frame of its
// ring on a recording canvas. Every number drawn stays finite, in every mode, on speech and
// on digital silence; a frame drawn again keeps its waterfall row and its turn; drawing
// never changes what the engine made or plays.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "display/graphics.h"
#include "display/shown_frame.h"
#include "display/waterfall.h"
#include "display/scene.h"
#include "display/view_state.h"
#include "state/app_state.h"
#include "tests/display/null_canvas.h"
#include "tests/display/picture_rig.h"
#include "tests/display/recording_canvas.h"
#include "tests/support/speech.h"

// Every allocation of this test program is counted.
std::atomic<long> allocations{0};

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

class SceneFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAppState();
    resetViewState();
    allocateWaterfall();
    setCanvas(&canvas);
  }
  void TearDown() override {
    setCanvas(nullptr);
    rig.stop();
    resetAppState();
    resetViewState();
  }
  void start() { rig.start(); }
  // One audio period of `samples` (blockSize() of them), then one picture.
  void picture(const float* samples) {
    rig.block(samples);
    canvas.reset();
    onDisplay();
  }
  // The same frame drawn again: no block came (a key, the window uncovered).
  void pictureAgain() {
    canvas.reset();
    onDisplay();
  }
  PictureRig rig;
  RecordingCanvas canvas;
};

TEST_F(SceneFrames, SpeechInEveryModeDrawsOnlyFiniteValues) {
  for (bool ola : {true, false}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    TearDown();
    SetUp();
    app.olaEnabled = ola;
    start();
    const unsigned n = unsigned(rig.blockSize());
    const std::vector<float> speech = loadSpeech("hts1a", 22050);
    int pitched = 0, unpitched = 0;
    const int orders[] = {30, 1, 100, 12};
    for (size_t b = 0, picture_ = 0; (b + 1) * n <= speech.size(); ++b, ++picture_) {
      view.tractMode = int(picture_ % 4);
      view.dbSpectrum = (picture_ / 4) % 2;
      app.emphasisEnabled = (picture_ / 8) % 2;
      app.lpcOrder = orders[(picture_ / 16) % 4];
      if (picture_ % 40 == 39) view.waterfallVisible = !view.waterfallVisible;
      picture(speech.data() + b * n);
      ASSERT_FALSE(canvas.nonFinite) << "picture " << picture_;
      ASSERT_EQ(canvas.pictures, 1);
      ASSERT_EQ(canvas.pushes, canvas.pops);
      // The frame just published, drawn as a new one.
      ASSERT_EQ(shownFrame.frame.number, rig.engine().snapshots().newest());
      ASSERT_EQ(shownFrame.frame.order, app.lpcOrder);
      ASSERT_EQ(canvas.spheres.size(), 1u);
      const Point3 at = apply4(canvas.spheres[0].transform, 0, 0, 0);
      (std::fabs(at.x - 1.55) < 1e-6 ? pitched : unpitched)++;
    }
    // Speech has voiced and unvoiced stretches.
    EXPECT_GT(pitched, 5);
    EXPECT_GT(unpitched, 5);
  }
}

TEST_F(SceneFrames, APictureAllocatesNothing) {
  start();
  const std::vector<float> speech = loadSpeech("hts1a", 22050);
  const unsigned n = unsigned(rig.blockSize());
  NullCanvas null;
  setCanvas(&null);
  std::vector<float> period(n);
  auto one = [&](size_t b) {
    std::copy(speech.begin() + long(b * n), speech.begin() + long((b + 1) * n), period.begin());
    rig.block(period.data());
    onDisplay();
    if (b % 5 == 0) onDisplay();  // drawn again, no new frame
  };
  for (size_t b = 0; b < 4; ++b) one(b);  // first use of the analyser's buffers
  const long before = allocations.load();
  for (size_t b = 4; (b + 1) * n <= speech.size(); ++b) {
    view.tractMode = int(b % 4);
    view.dbSpectrum = b % 3 == 0;
    one(b);
  }
  EXPECT_EQ(allocations.load() - before, 0);
}

TEST_F(SceneFrames, DigitalSilenceInDecibelsStaysFinite) {
  start();
  const std::vector<float> silence(std::size_t(rig.blockSize()), 0.0f);
  view.dbSpectrum = true;
  for (int i = 0; i < 40; ++i) {
    view.tractMode = i % 4;
    picture(silence.data());
    ASSERT_FALSE(canvas.nonFinite) << i;
  }
  // Silence: flat waveforms, the spectrum on its floor, an unpitched sphere of the
  // smallest size.
  const float floorY = spectrumHeight(0.0, true);
  int rows = 0;
  for (const auto& s : canvas.strips) {
    if (s.xy.size() != size_t(app.frameSize)) continue;  // spectrum rows: frameSize / 2 points
    ++rows;
    for (size_t i = 1; i < s.xy.size(); i += 2) ASSERT_FLOAT_EQ(s.xy[i], floorY);
  }
  EXPECT_EQ(rows, 32);
  EXPECT_FLOAT_EQ(canvas.spheres.at(0).radius, 0.001f);
  EXPECT_NEAR(apply4(canvas.spheres[0].transform, 0, 0, 0).x, 1.28, 1e-6);
}

TEST_F(SceneFrames, TheSpinTurnsTheWholeSceneAboutTheVerticalAxis) {
  start();
  const std::vector<float> silence(std::size_t(rig.blockSize()), 0.0f);
  view.spinSpeed = 1.0f;  // the right button held
  view.tractVisible = false;
  for (int i = 1; i <= 30; ++i) {
    picture(silence.data());
    EXPECT_FLOAT_EQ(view.spinAngle, float(i));
  }
  // The analysed frame, in the display callback's colour, turned by 30 degrees: its first
  // point (-1.8, 1, 0) moves to (-1.8 cos 30, 1, 1.8 sin 30).
  const StripCall* frame = nullptr;
  for (const auto& s : canvas.strips)
    if (s.xy.size() == size_t(2 * app.frameSize)) {
      frame = &s;
      break;
    }
  ASSERT_NE(frame, nullptr);
  EXPECT_NEAR(frame->colour.r, 0.4f, 1e-6f);
  EXPECT_NEAR(frame->colour.b, 1.0f, 1e-6f);
  const Point3 p = apply4(frame->transform, frame->xy[0], frame->xy[1], frame->z);
  const double a = 30 * M_PI / 180;
  EXPECT_NEAR(p.x, -1.8 * std::cos(a), 1e-5);
  EXPECT_NEAR(p.y, 1.0, 1e-6);
  EXPECT_NEAR(p.z, 1.8 * std::sin(a), 1e-5);
  // Drawn again without a new frame (a key, the window uncovered): no turn.
  pictureAgain();
  EXPECT_EQ(canvas.pictures, 1);
  EXPECT_FLOAT_EQ(view.spinAngle, 30.0f);
  // Released: the scene keeps the angle reached.
  view.spinSpeed = 0.0f;
  picture(silence.data());
  EXPECT_FLOAT_EQ(view.spinAngle, 30.0f);
  EXPECT_EQ(canvas.clears, 1);
}

// The waterfall rows of the last picture (strips of frameSize / spectrumZoom points), newest
// first.
std::vector<std::vector<float>> rowsOf(const RecordingCanvas& c) {
  std::vector<std::vector<float>> rows;
  for (const auto& s : c.strips)
    if (s.xy.size() == size_t(2 * app.frameSize / view.spectrumZoom)) rows.push_back(s.xy);
  return rows;
}

TEST_F(SceneFrames, AFrameDrawnAgainRewritesItsOwnRowAndTakesNoNewOne) {
  start();
  const std::vector<float> speech = loadSpeech("hts1a", 22050);
  const std::size_t n = std::size_t(rig.blockSize());
  for (std::size_t b = 0; b < 10; ++b) picture(speech.data() + (b + 20) * n);
  const auto live = rowsOf(canvas);
  const unsigned index = view.waterfallIndex;
  ASSERT_EQ(live.size(), 10u);
  // A key changes the scale and asks for a picture before the next frame: the current row
  // is the same frame's, rewritten in dB; the older rows stay as they were.
  view.dbSpectrum = true;
  pictureAgain();
  const auto again = rowsOf(canvas);
  ASSERT_EQ(again.size(), 10u);
  EXPECT_EQ(view.waterfallIndex, index);
  EXPECT_NE(again[0], live[0]);
  for (std::size_t age = 1; age < 10; ++age) EXPECT_EQ(again[age], live[age]) << age;
  // The dB row is the frame's spectrum in dB: what a live picture of that frame draws.
  pictureAgain();
  EXPECT_EQ(rowsOf(canvas), again);
  // Back to linear: the very row the live picture drew.
  view.dbSpectrum = false;
  pictureAgain();
  EXPECT_EQ(rowsOf(canvas), live);
  EXPECT_EQ(view.waterfallIndex, index);
  // The next frame takes a new row; the one drawn again is now one row back.
  picture(speech.data() + 30 * n);
  const auto next = rowsOf(canvas);
  ASSERT_EQ(next.size(), 11u);
  for (std::size_t age = 1; age < 11; ++age) EXPECT_EQ(next[age], live[age - 1]) << age;
  EXPECT_EQ(view.waterfallIndex, (index + view.waterfallDepth - 1) % view.waterfallDepth);
}

// Pictures in every mode, frozen and scrubbed, with the readouts, the envelope and the
// keys' order: the engine's ring holds the same frames before and after, and what the
// engine plays is the same, sample for sample, as an engine's that nobody watches.
TEST_F(SceneFrames, DrawingNeverWritesTheEnginesFramesNorWhatItPlays) {
  start();
  PictureRig unwatched;
  unwatched.start(false);
  const std::vector<float> speech = loadSpeech("kristoff", 22050);
  const std::size_t n = std::size_t(rig.blockSize());
  NullCanvas null;
  setCanvas(&null);
  view.readoutsVisible = true;
  view.envelopeVisible = true;
  std::size_t b = 0, differingBlocks = 0;
  auto both = [&](bool draw) {
    const float* block = speech.data() + (b++ * n) % (speech.size() - n);
    rig.block(block);
    unwatched.block(block);
    if (rig.played() != unwatched.played()) ++differingBlocks;
    if (draw) onDisplay();
  };
  for (int i = 0; i < 40; ++i) both(i % 3 != 0);
  for (int round = 0; round < 24; ++round) {
    const std::vector<FrameSnapshot> before = heldFrames(rig.engine().snapshots());
    const FrameResult last = rig.engine().lastFrame();
    const std::vector<float> coefficients(last.coefficients, last.coefficients + last.order);
    view.tractMode = round % 4;
    view.dbSpectrum = round % 2;
    view.waterfallVisible = round % 5 != 4;
    if (round == 6 || round == 18) toggleFreeze();
    if (view.frozen) stepFrozen(round % 3 == 0 ? -7 : 2);
    if (round == 10) app.lpcOrder = 9;  // the frozen frame re-fitted; the engine's next ones too
    for (int again = 0; again < 3; ++again) onDisplay();
    const std::vector<FrameSnapshot> after = heldFrames(rig.engine().snapshots());
    ASSERT_EQ(after.size(), before.size()) << round;
    for (std::size_t k = 0; k < after.size(); ++k) ASSERT_TRUE(sameFrame(after[k], before[k])) << round << " " << k;
    EXPECT_EQ(std::vector<float>(last.coefficients, last.coefficients + last.order), coefficients) << round;
    for (int i = 0; i < 3; ++i) both(true);
  }
  EXPECT_GT(b, 100u);
  EXPECT_EQ(differingBlocks, 0u);
  if (view.frozen) toggleFreeze();
}

}  // namespace
