// The played output's peak limiter: below -1 dBFS nothing changes, bit for bit; above it
// nothing ever passes the ceiling, whatever the block size, the gain moves by no more than
// one step of its look-ahead per sample (no click), starts to fall before the peak,
// returns to exactly 1 afterwards, and the result does not depend on how the stream is cut
// into blocks. Nothing allocates once prepared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dsp/peak_limiter.h"
#include "tests/support/allocation_counter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The stream through `limiter` in blocks of `block`, each with the next block as its
// look-ahead (as the engine hands it over).
std::vector<float> limit(PeakLimiter& limiter, std::vector<float> x, int block) {
  const int n = static_cast<int>(x.size());
  std::vector<float> ahead(static_cast<std::size_t>(block));
  for (int at = 0; at < n; at += block) {
    const int len = std::min(block, n - at);
    const int next = std::min(block, std::max(0, n - at - len));
    std::copy(x.begin() + at + len, x.begin() + at + len + next, ahead.begin());
    limiter.process(x.data() + at, len, ahead.data(), next);
  }
  return x;
}

// Loud material of several kinds, each 2 s at `rate`: a sine far over full scale, a
// square wave, sparse spikes over quiet noise, a sine whose level sweeps across the knee.
std::vector<std::vector<float>> loudSignals(double rate) {
  const std::size_t n = static_cast<std::size_t>(2.0 * rate);
  std::vector<std::vector<float>> all(4, std::vector<float>(n));
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 0.05);
  for (std::size_t t = 0; t < n; ++t) {
    const double ph = 2.0 * kPi * 220.0 * static_cast<double>(t) / rate;
    all[0][t] = static_cast<float>(4.0 * std::sin(ph));
    all[1][t] = std::sin(ph) >= 0.0 ? 2.0f : -2.0f;
    all[2][t] = static_cast<float>(noise(random) + (t % 3001 == 1500 ? 8.0 : 0.0));
    all[3][t] = static_cast<float>(0.5 * std::pow(4.0, static_cast<double>(t) / static_cast<double>(n)) *
                                   std::sin(ph * 0.37));
  }
  return all;
}

TEST(PeakLimiter, BelowMinusOneDbfsEverySamplePassesUnchanged) {
  std::mt19937 random(1);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> x(48000);
  const float edge = static_cast<float>(PeakLimiter::kThreshold);
  for (float& v : x) v = uniform(random) * edge;
  x[100] = edge;
  x[101] = -edge;
  for (int block : {64, 1024}) {
    PeakLimiter limiter;
    limiter.prepare(48000.0, block, true);
    const std::vector<float> y = limit(limiter, x, block);
    EXPECT_EQ(y, x);
    EXPECT_EQ(limiter.touched(), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(limiter.peak()), edge);
  }
}

TEST(PeakLimiter, NothingPassesTheCeilingAndTheGainNeverJumps) {
  for (double rate : {22050.0, 48000.0}) {
    for (int block : {51, 256, 1024}) {
      int kind = 0;
      for (const std::vector<float>& x : loudSignals(rate)) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block << ", signal " << kind++);
        PeakLimiter limiter;
        limiter.prepare(rate, block, true);
        const std::vector<float> y = limit(limiter, x, block);
        double peak = 0.0, worstStep = 0.0, lastGain = -1.0;
        for (std::size_t t = 0; t < x.size(); ++t) {
          peak = std::max(peak, static_cast<double>(std::fabs(y[t])));
          // The stream may start loud, with nothing to look ahead from: the gain's first
          // fall is its own.
          if (std::fabs(x[t]) < 1e-3f || t < 2 * static_cast<std::size_t>(limiter.lookAhead())) continue;
          // Gains measured over samples a few apart still change by at most that many steps.
          const double gain = static_cast<double>(y[t]) / x[t];
          if (lastGain >= 0.0) worstStep = std::max(worstStep, std::fabs(gain - lastGain));
          lastGain = gain;
        }
        EXPECT_LE(peak, PeakLimiter::kCeiling);
        EXPECT_GT(peak, PeakLimiter::kThreshold);  // turned down, not squashed
        EXPECT_DOUBLE_EQ(limiter.peak(), peak);
        EXPECT_GT(limiter.touched(), 0);
        // One step of the mean over L + 1 envelopes is at most 1 / (L + 1); the spikes'
        // signal skips quiet samples, so allow a few steps there.
        const double step = 1.0 / (limiter.lookAhead() + 1);
        EXPECT_LE(worstStep, 4.0 * step + 1e-6);
      }
    }
  }
}

TEST(PeakLimiter, TheGainFallsBeforeAPeakInTheNextBlockAndReturnsToOneAfter) {
  const double rate = 44100.0;
  const int block = 512;
  std::vector<float> x(static_cast<std::size_t>(rate), 0.0f);
  for (std::size_t t = 0; t < x.size(); ++t)
    x[t] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 440.0 * static_cast<double>(t) / rate));
  const std::size_t spike = 4 * block;  // the first sample of a block
  x[spike] = 3.0f;
  PeakLimiter limiter;
  limiter.prepare(rate, block, true);
  const std::vector<float> y = limit(limiter, x, block);
  EXPECT_LE(std::fabs(y[spike]), PeakLimiter::kCeiling);
  // The block before the spike is already turned down at its end.
  const std::size_t before = spike - 2;
  EXPECT_LT(std::fabs(y[before]), std::fabs(x[before]) * 0.9f);
  // Well before the spike, and long after it, untouched.
  for (std::size_t t = 0; t < spike - static_cast<std::size_t>(limiter.lookAhead()) - 1; ++t) ASSERT_EQ(y[t], x[t]) << t;
  const std::size_t settled = spike + static_cast<std::size_t>(0.6 * rate);
  for (std::size_t t = settled; t < x.size(); ++t) ASSERT_EQ(y[t], x[t]) << t;
  EXPECT_LT(limiter.touched(), static_cast<std::int64_t>(0.6 * rate));
}

TEST(PeakLimiter, TheOutputDoesNotDependOnTheBlocks) {
  const std::vector<float> x = loudSignals(22050.0)[3];
  PeakLimiter reference;
  reference.prepare(22050.0, 1024, true);
  const std::vector<float> whole = limit(reference, x, 1024);
  for (int block : {33, 64, 700}) {
    PeakLimiter limiter;
    limiter.prepare(22050.0, 1024, true);
    EXPECT_EQ(limit(limiter, x, block), whole) << block;
  }
}

TEST(PeakLimiter, OffItOnlyMeasuresAndNonFiniteSamplesPlayAsSilence) {
  std::vector<float> x = {0.5f, 3.0f, -2.0f, 0.1f};
  PeakLimiter off;
  off.prepare(22050.0, 4, false);
  std::vector<float> y = x;
  off.process(y.data(), 4, nullptr, 0);
  EXPECT_EQ(y, x);
  EXPECT_DOUBLE_EQ(off.peak(), 3.0);
  EXPECT_EQ(off.touched(), 0);

  std::vector<float> wild = {0.2f, NAN, INFINITY, -INFINITY, 0.2f};
  for (bool on : {true, false}) {
    PeakLimiter limiter;
    limiter.prepare(22050.0, 8, on);
    std::vector<float> z = wild;
    limiter.process(z.data(), 5, nullptr, 0);
    for (int t = 1; t < 4; ++t) EXPECT_EQ(z[static_cast<std::size_t>(t)], 0.0f);
    for (float v : z) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(PeakLimiter, ProcessAllocatesNothing) {
  PeakLimiter limiter;
  limiter.prepare(48000.0, 1024, true);
  std::vector<float> x = loudSignals(48000.0)[0];
  const long long before = allocationCount();
  for (std::size_t at = 0; at + 2048 <= x.size(); at += 1024) limiter.process(x.data() + at, 1024, x.data() + at + 1024, 1024);
  EXPECT_EQ(allocationCount(), before);
}

// Without a look-ahead (blocks played as soon as they are made, nothing after them) the
// gain falls on the sample that needs it: the ceiling holds, quiet stretches pass bit for
// bit, and the result is the same however the stream is cut, so a block's end never
// shows in the sound (with a truncated look-ahead the gain jumped there, a click each
// block).
TEST(PeakLimiter, WithoutALookAheadTheBlocksDoNotShow) {
  const double rate = 48000.0;
  for (const std::vector<float>& x : loudSignals(rate)) {
    std::vector<std::vector<float>> outs;
    for (int block : {1, 64, 128, 1000}) {
      PeakLimiter limiter;
      limiter.prepare(rate, 1024, true, 0.0);
      ASSERT_EQ(limiter.lookAhead(), 0);
      std::vector<float> y = x;
      for (int at = 0; at < static_cast<int>(y.size()); at += block)
        limiter.process(y.data() + at, std::min(block, static_cast<int>(y.size()) - at), nullptr, 0);
      for (std::size_t t = 0; t < y.size(); ++t) ASSERT_LE(std::fabs(y[t]), PeakLimiter::kCeiling) << t;
      outs.push_back(y);
    }
    for (std::size_t i = 1; i < outs.size(); ++i) EXPECT_EQ(outs[i], outs[0]);
  }
  // Below the threshold nothing changes.
  std::vector<float> quiet(48000);
  for (std::size_t t = 0; t < quiet.size(); ++t) quiet[t] = static_cast<float>(0.89 * std::sin(0.01 * t));
  PeakLimiter limiter;
  limiter.prepare(rate, 1024, true, 0.0);
  std::vector<float> y = quiet;
  for (std::size_t at = 0; at < y.size(); at += 100) limiter.process(y.data() + at, 100, nullptr, 0);
  EXPECT_EQ(y, quiet);
  EXPECT_EQ(limiter.touched(), 0);
}

}  // namespace
