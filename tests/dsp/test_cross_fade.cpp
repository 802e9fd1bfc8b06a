// The overlap-add cross-fade: a signal faded against itself comes back whole with the
// Hann halves, and two unrelated noises of one power keep that power at every point of
// the hop with the equal-power weights, where the Hann halves dip 3 dB in the middle.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/cross_fade.h"
#include "dsp/fft.h"

namespace {

constexpr int kHalf = 256;

TEST(CrossFade, ASignalFadedAgainstItselfComesBackWithTheHannHalves) {
  std::vector<float> hann(2 * kHalf);
  makeHannWindow(hann.data(), 2 * kHalf);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> signal(kHalf), out(2 * kHalf), tail(kHalf);
  for (float& v : signal) v = u(random);
  for (int i = 0; i < kHalf; ++i) {
    tail[i] = signal[i];
    out[i] = signal[i];
    out[kHalf + i] = static_cast<float>(i);
  }
  crossFadeHalves(out.data(), tail.data(), hann.data(), kHalf, CrossFade::Linear);
  for (int i = 0; i < kHalf; ++i) {
    EXPECT_NEAR(out[i], signal[i], 1e-6f) << i;
    EXPECT_EQ(tail[i], static_cast<float>(i));  // the new second half, kept
  }
}

TEST(CrossFade, UnrelatedNoisesKeepTheirPowerOnlyWithEqualPowerWeights) {
  std::vector<float> hann(2 * kHalf);
  makeHannWindow(hann.data(), 2 * kHalf);
  std::mt19937 random(5);
  std::normal_distribution<double> g(0.0, 1.0);
  for (CrossFade kind : {CrossFade::EqualPower, CrossFade::Linear}) {
    std::vector<double> power(kHalf, 0.0);
    const int trials = 4000;
    std::vector<float> out(2 * kHalf), tail(kHalf);
    for (int k = 0; k < trials; ++k) {
      for (int i = 0; i < kHalf; ++i) {
        tail[i] = static_cast<float>(g(random));
        out[i] = static_cast<float>(g(random));
      }
      crossFadeHalves(out.data(), tail.data(), hann.data(), kHalf, kind);
      for (int i = 0; i < kHalf; ++i) power[i] += static_cast<double>(out[i]) * out[i] / trials;
    }
    // Power averaged over stretches of 16 positions: 64000 squares each.
    double lowest = 1e9, highest = 0.0;
    for (int i = 0; i < kHalf; i += 16) {
      double p = 0.0;
      for (int j = i; j < i + 16; ++j) p += power[j] / 16.0;
      lowest = std::min(lowest, p);
      highest = std::max(highest, p);
    }
    const double flutterDb = 10.0 * std::log10(highest / lowest);
    if (kind == CrossFade::EqualPower) {
      EXPECT_LT(flutterDb, 0.15);
      EXPECT_NEAR(lowest, 1.0, 0.03);
    } else {
      EXPECT_GT(flutterDb, 2.5);  // the dip the equal-power weights are there for
    }
  }
}

}  // namespace
