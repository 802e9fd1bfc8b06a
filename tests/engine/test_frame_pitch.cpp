// The accurate tracker in the frame cycle: it follows each live frame (app.trackedF0), and
// with --pitch-tracker the resynthesis takes its period (fractional) instead of the
// detector's whole-sample lag; without it the detector's pitch stays what the cycle uses.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/block_exchange.h"
#include "cycle/frame_cycle.h"
#include "cycle/frame_pitch.h"
#include "cycle/offline_stream.h"
#include "state/app_state.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> tone(double f0, int samples) {
  std::vector<float> x(static_cast<std::size_t>(samples));
  for (int t = 0; t < samples; ++t) {
    double v = 0;
    for (int k = 1; k <= 10; ++k) v += std::sin(2 * kPi * k * f0 * t / 22050 + k) / k;
    x[static_cast<std::size_t>(t)] = static_cast<float>(0.3 * v);
  }
  return x;
}

// The periods processFrame returned for the blocks of `x` after the first few.
std::vector<float> periods(const std::vector<float>& x, bool trackerDrives) {
  resetAppState();
  resetBlockExchange();
  app.trackerDrivesSynthesis = trackerDrives;
  EXPECT_TRUE(initFrameCycle(requestedBlockSize()));
  EXPECT_TRUE(initFramePitch());
  const unsigned n = adoptedBlockSize();
  std::vector<float> block(n), out;
  for (std::size_t b = 0; (b + 1) * n <= x.size(); ++b) {
    std::copy(x.begin() + static_cast<long>(b * n), x.begin() + static_cast<long>((b + 1) * n), block.begin());
    const float p = runOfflineBlock(block.data(), block.data());
    if (b >= 3) {
      out.push_back(p);
      EXPECT_NEAR(app.trackedF0, 123.4567, 0.124) << b;
    }
  }
  releaseFramePitch();
  releaseFrameCycle();
  resetAppState();
  return out;
}

TEST(FramePitch, TheTrackerCanDriveTheResynthesis) {
  const std::vector<float> x = tone(123.4567, 22050 * 2);
  const double period = 22050 / 123.4567;  // 178.6 samples
  for (float p : periods(x, true)) EXPECT_NEAR(p, period, 0.001 * period);
  // Without the option: the detector's whole-sample lag.
  for (float p : periods(x, false)) {
    EXPECT_EQ(p, std::round(p));
    EXPECT_NEAR(p, period, 1.0);
  }
}

TEST(FramePitch, OffUntilInitialised) {
  resetAppState();
  releaseFramePitch();
  std::vector<float> frame(2048, 0.5f);
  EXPECT_EQ(trackFramePitch(frame.data(), 2048), 0.0f);
}

}  // namespace
