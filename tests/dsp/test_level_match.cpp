// Level matching: each block leaves at its target RMS (measured afterwards), the gain
// moves without a jump from one block to the next, and silence or an impossible target
// are handled without a blow-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/level_match.h"

namespace {

double rms(const std::vector<float>& x) {
  double s = 0.0;
  for (float v : x) s += double(v) * v;
  return std::sqrt(s / static_cast<double>(x.size()));
}

TEST(LevelMatcher, EachBlockLeavesAtItsTargetAndTheGainHasNoJumps) {
  LevelMatcher m;
  std::uint32_t seed = 7;
  auto uniform = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0;
  };
  double lastGain = m.gain();
  int unreachable = 0;
  double levelDb = -20.0, targetDb = -30.0;
  for (int block = 0; block < 200; ++block) {
    SCOPED_TRACE(block);
    const int n = 200 + static_cast<int>(uniform() * 1800);
    // Sound that moves by up to 10 dB from block to block, a target by up to 6 dB.
    levelDb = std::clamp(levelDb + 20.0 * uniform() - 10.0, -60.0, 0.0);
    targetDb = std::clamp(targetDb + 12.0 * uniform() - 6.0, -50.0, -10.0);
    const double level = std::pow(10.0, levelDb / 20.0);
    std::vector<float> x(static_cast<std::size_t>(n)), original;
    for (float& v : x) v = static_cast<float>(level * (2.0 * uniform() - 1.0));
    original = x;
    const double target = std::pow(10.0, targetDb / 20.0);
    m.process(x.data(), n, target, 1e6);
    if (m.gain() > 0.0) {
      EXPECT_NEAR(rms(x) / target, 1.0, 1e-4);
    } else {
      // Too loud even when ramping down to 0 (the block fell by far more than the ramp
      // can follow): it leaves as quiet as the ramp allows, and the next block catches up.
      EXPECT_GT(rms(x), target);
      ++unreachable;
    }
    // The first sample is scaled (almost) by the previous block's final gain.
    const double g = x[0] / original[0];
    EXPECT_NEAR(g, lastGain,
                1.01 * std::fabs(m.gain() - lastGain) / std::min(n, LevelMatcher::kRampSamples) +
                    1e-5 * (lastGain + m.gain()));
    // And from the end of the ramp on by the new one.
    const std::size_t late = static_cast<std::size_t>(n - 1);
    EXPECT_NEAR(x[late] / original[late], m.gain(), 1e-4 * m.gain());
    lastGain = m.gain();
  }
  EXPECT_LT(unreachable, 20);  // only short blocks after a steep fall
}

TEST(LevelMatcher, SilenceKeepsTheGainAndTheLimitHolds) {
  LevelMatcher m;
  std::vector<float> silent(512, 0.0f);
  m.process(silent.data(), 512, 0.1, 1000.0);
  EXPECT_EQ(m.gain(), 1.0);
  for (float v : silent) EXPECT_EQ(v, 0.0f);
  std::vector<float> quiet(512, 1e-9f);
  m.process(quiet.data(), 512, 0.1, 1000.0);
  EXPECT_EQ(m.gain(), 1000.0);
  for (float v : quiet) EXPECT_LE(std::fabs(v), 1e-6f + 1e-12f);
  // A target of 0 brings the gain down to 0 over the ramp.
  std::vector<float> loud(512, 0.5f);
  m.process(loud.data(), 512, 0.0, 1000.0);
  EXPECT_EQ(m.gain(), 0.0);
  EXPECT_EQ(loud[511], 0.0f);
}

}  // namespace
