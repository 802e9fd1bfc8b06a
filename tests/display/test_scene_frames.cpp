// Pictures of real frames: the audio path runs without a device (this thread hands each
// block to the audio callback), the display callback runs the frame cycle and draws on a
// recording canvas. Every number drawn stays finite, in every mode, on speech and on
// digital silence.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "state/app_state.h"
#include "audio/block_exchange.h"
#include "cycle/frame_cycle.h"
#include "cycle/offline_stream.h"
#include "display/graphics.h"
#include "display/waterfall.h"
#include "tests/display/recording_canvas.h"
#include "display/scene.h"
#include "dsp/lpc.h"
#include "tests/support/speech.h"
#include "tests/display/null_canvas.h"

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
    resetBlockExchange();
    allocateWaterfall();
    setCanvas(&canvas);
  }
  void TearDown() override {
    setCanvas(nullptr);
    delete app.lpc;
    app.lpc = nullptr;
    resetBlockExchange();
    resetAppState();
  }
  void start() { ASSERT_TRUE(initFrameCycle(requestedBlockSize())); }
  // One audio period of `samples` (adoptedBlockSize() of them), then one picture.
  void picture(const float* samples) {
    block.assign(samples, samples + adoptedBlockSize());
    audioCallback(block.data(), adoptedBlockSize(), nullptr);
    canvas.reset();
    onDisplay();
  }
  RecordingCanvas canvas;
  std::vector<float> block;
};

TEST_F(SceneFrames, SpeechInEveryModeDrawsOnlyFiniteValues) {
  for (bool ola : {true, false}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    TearDown();
    SetUp();
    app.olaEnabled = ola;
    start();
    const unsigned n = adoptedBlockSize();
    const std::vector<float> speech = loadSpeech("hts1a", 22050);
    int pitched = 0, unpitched = 0;
    const int orders[] = {30, 1, 100, 12};
    for (size_t b = 0, picture_ = 0; (b + 1) * n <= speech.size(); ++b, ++picture_) {
      app.tractMode = int(picture_ % 4);
      app.dbSpectrum = (picture_ / 4) % 2;
      app.emphasisEnabled = (picture_ / 8) % 2;
      app.lpcOrder = orders[(picture_ / 16) % 4];
      if (picture_ % 40 == 39) app.waterfallVisible = !app.waterfallVisible;
      picture(speech.data() + b * n);
      ASSERT_FALSE(canvas.nonFinite) << "picture " << picture_;
      ASSERT_EQ(canvas.pictures, 1);
      ASSERT_EQ(canvas.pushes, canvas.pops);
      ASSERT_FALSE(app.frameReady.load());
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
  const unsigned n = adoptedBlockSize();
  NullCanvas null;
  setCanvas(&null);
  std::vector<float> period(n);
  auto one = [&](size_t b) {
    std::copy(speech.begin() + long(b * n), speech.begin() + long((b + 1) * n), period.begin());
    audioCallback(period.data(), n, nullptr);
    onDisplay();
  };
  for (size_t b = 0; b < 4; ++b) one(b);  // first use of the analyser's buffers
  const long before = allocations.load();
  for (size_t b = 4; (b + 1) * n <= speech.size(); ++b) {
    app.tractMode = int(b % 4);
    app.dbSpectrum = b % 3 == 0;
    one(b);
  }
  EXPECT_EQ(allocations.load() - before, 0);
}

TEST_F(SceneFrames, DigitalSilenceInDecibelsStaysFinite) {
  start();
  const std::vector<float> silence(adoptedBlockSize(), 0.0f);
  app.dbSpectrum = true;
  for (int i = 0; i < 40; ++i) {
    app.tractMode = i % 4;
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
  const std::vector<float> silence(adoptedBlockSize(), 0.0f);
  app.spinSpeed = 1.0f;  // the right button held
  app.tractVisible = false;
  for (int i = 1; i <= 30; ++i) {
    picture(silence.data());
    EXPECT_FLOAT_EQ(app.spinAngle, float(i));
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
  // Released: the scene keeps the angle reached.
  app.spinSpeed = 0.0f;
  picture(silence.data());
  EXPECT_FLOAT_EQ(app.spinAngle, 30.0f);
  EXPECT_EQ(canvas.clears, 1);
}

}  // namespace
