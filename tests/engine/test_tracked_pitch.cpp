// The accurate tracker over live frames. With --pitch-tracker it runs inside the engine and
// the resynthesis takes its period (fractional) instead of the detector's whole-sample lag;
// without it the detector's pitch stays what the engine uses, and the picture's feed tracks
// the published frames on its own thread, finding what the engine's tracker would.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/frame_feed.h"
#include "engine/frame_engine.h"
#include "tests/engine/engine_driver.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kF0 = 123.4567;

std::vector<float> tone(double f0, int samples) {
  std::vector<float> x(static_cast<std::size_t>(samples));
  for (int t = 0; t < samples; ++t) {
    double v = 0;
    for (int k = 1; k <= 10; ++k) v += std::sin(2 * kPi * k * f0 * t / 22050 + k) / k;
    x[static_cast<std::size_t>(t)] = static_cast<float>(0.3 * v);
  }
  return x;
}

struct Tracked {
  std::vector<float> periods;    // FrameResult::pitch of the frames after the first few
  std::vector<float> engineF0;   // FrameResult::trackedF0
  std::vector<float> feedF0;     // the feed's f0() of the same frames
};

// Plays `x` through an engine (the tracker driving the synthesis or not, with `ola`) while
// a feed reads its snapshots after every block (the engine's own values with `feedTakes`).
Tracked track(const std::vector<float>& x, bool trackerDrives, bool ola, bool feedTakes) {
  FrameEngine engine;
  EngineConfig config;
  config.trackerDrivesSynthesis = trackerDrives;
  engine_driver::prepare(engine, ola, 22050, config);
  FrameFeed feed;
  SpeechSettings speech;
  speech.voicingThreshold = config.voicingThreshold;
  feed.attach(&engine.snapshots(), speech, feedTakes);
  const unsigned n = static_cast<unsigned>(engine.blockSize());
  std::vector<float> block(n), played(n);
  Tracked t;
  for (std::size_t b = 0; (b + 1) * n <= x.size(); ++b) {
    std::copy(x.begin() + static_cast<long>(b * n), x.begin() + static_cast<long>((b + 1) * n), block.begin());
    engine.process(block.data(), nullptr, played.data(), static_cast<int>(n));
    EXPECT_TRUE(feed.update());
    EXPECT_EQ(feed.newest(), static_cast<std::int64_t>(b));
    const FrameResult& f = engine.lastFrame();
    FrameSnapshot snap;
    EXPECT_TRUE(engine.snapshots().read(f.number, snap));
    EXPECT_EQ(snap.trackedF0, f.trackedF0);
    EXPECT_EQ(snap.pitch, f.pitch);
    if (b >= 3) {
      t.periods.push_back(f.pitch);
      t.engineF0.push_back(f.trackedF0);
      t.feedF0.push_back(feed.f0(f.number));
    }
  }
  EXPECT_FALSE(feed.update()) << "nothing new since";
  return t;
}

TEST(TrackedPitch, TheTrackerCanDriveTheResynthesis) {
  const std::vector<float> x = tone(kF0, 22050 * 2);
  const double period = 22050 / kF0;  // 178.6 samples
  for (bool ola : {true, false}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    const Tracked driven = track(x, true, ola, true);
    ASSERT_GT(driven.periods.size(), 5u);
    for (std::size_t i = 0; i < driven.periods.size(); ++i) {
      EXPECT_NEAR(driven.periods[i], period, 0.001 * period) << i;
      EXPECT_NEAR(driven.engineF0[i], kF0, 0.124) << i;
      EXPECT_FLOAT_EQ(driven.periods[i], static_cast<float>(22050.0f / driven.engineF0[i]));
      EXPECT_EQ(driven.feedF0[i], driven.engineF0[i]) << "the feed takes the engine's value";
    }
    // Without the option: the detector's whole-sample lag, no tracker in the engine, and the
    // feed's own tracker finds what the engine's found.
    const Tracked own = track(x, false, ola, false);
    ASSERT_EQ(own.periods.size(), driven.periods.size());
    for (std::size_t i = 0; i < own.periods.size(); ++i) {
      EXPECT_EQ(own.periods[i], std::round(own.periods[i]));
      EXPECT_NEAR(own.periods[i], period, 1.0);
      EXPECT_EQ(own.engineF0[i], 0.0f);
      EXPECT_NEAR(own.feedF0[i], kF0, 0.124) << i;
      EXPECT_EQ(own.feedF0[i], driven.engineF0[i]) << i;
    }
  }
}

// A tracker that cannot run at the engine's frame (three periods of the floor do not fit
// 101 samples) finds nothing: with --pitch-tracker every frame is unpitched, and the feed
// knows no pitch either. A feed with no ring knows nothing.
TEST(TrackedPitch, ATrackerThatCannotRunFindsNothing) {
  const std::vector<float> x = tone(kF0, 22050);
  FrameEngine engine;
  EngineConfig config;
  config.trackerDrivesSynthesis = true;
  engine_driver::prepare(engine, false, 22050, config, 101);
  FrameFeed feed;
  feed.attach(&engine.snapshots(), SpeechSettings{}, false);
  std::vector<float> played(101);
  for (std::size_t at = 0; at + 101 <= x.size(); at += 101) {
    engine.process(x.data() + at, nullptr, played.data(), 101);
    ASSERT_EQ(engine.lastFrame().pitch, 0.0f);
    ASSERT_EQ(engine.lastFrame().trackedF0, 0.0f);
    feed.update();
    ASSERT_EQ(feed.f0(engine.lastFrame().number), 0.0f);
  }
  FrameFeed none;
  none.attach(nullptr, SpeechSettings{}, false);
  EXPECT_FALSE(none.update());
  EXPECT_EQ(none.f0(0), 0.0f);
  EXPECT_EQ(none.published(), -1);
}

}  // namespace
