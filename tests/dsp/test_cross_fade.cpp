// The overlap-add cross-fade: a signal faded against itself comes back whole either way;
// two noises that share all, part or none of themselves keep, with the matched fade, the
// power the two powers' own fade gives at every point of the hop (also when one is louder),
// where the Hann halves dip in the middle by up to 3 dB.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/cross_fade.h"
#include "dsp/fft.h"

namespace {

constexpr int kHalf = 256;

std::vector<float> hannOf(int n) {
  std::vector<float> w(static_cast<std::size_t>(n));
  makeHannWindow(w.data(), static_cast<std::uint32_t>(n));
  return w;
}

TEST(CrossFade, ASignalFadedAgainstItselfComesBackWhole) {
  const std::vector<float> hann = hannOf(2 * kHalf);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> signal(kHalf);
  for (float& v : signal) v = u(random);
  for (CrossFade kind : {CrossFade::Linear, CrossFade::Matched}) {
    std::vector<float> out(2 * kHalf), tail(signal);
    for (int i = 0; i < kHalf; ++i) {
      out[i] = signal[i];
      out[kHalf + i] = static_cast<float>(i);
    }
    crossFadeHalves(out.data(), tail.data(), hann.data(), kHalf, kind);
    for (int i = 0; i < kHalf; ++i) {
      EXPECT_NEAR(out[i], signal[i], 1e-6f) << i;
      EXPECT_EQ(tail[i], static_cast<float>(i));  // the new second half, kept
    }
  }
}

// Peak to dip (dB) over the hop of the output's power against the power the two inputs'
// own fade gives (fadeOut * Pa + fadeIn * Pb), over many trials of noises with
// correlation `rho` and powers `pa`, `pb`; halves of 1024 as the engine's, positions in
// stretches of 64.
double powerErrorDb(CrossFade kind, double rho, double pa, double pb) {
  constexpr int half = 1024;
  const std::vector<float> hann = hannOf(2 * half);
  std::mt19937 random(5);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> power(half, 0.0);
  const int trials = 1500;
  std::vector<float> out(2 * half), tail(half);
  for (int k = 0; k < trials; ++k) {
    for (int i = 0; i < half; ++i) {
      const double x = g(random), y = g(random);
      tail[i] = static_cast<float>(std::sqrt(pa) * x);
      out[i] = static_cast<float>(std::sqrt(pb) * (rho * x + std::sqrt(1.0 - rho * rho) * y));
    }
    crossFadeHalves(out.data(), tail.data(), hann.data(), half, kind);
    for (int i = 0; i < half; ++i) power[i] += static_cast<double>(out[i]) * out[i] / trials;
  }
  double lowest = 1e9, highest = -1e9;
  for (int i = 0; i < half; i += 64) {
    double got = 0.0, wanted = 0.0;
    for (int j = i; j < i + 64; ++j) {
      got += power[j];
      wanted += hann[static_cast<std::size_t>(half + j)] * pa + hann[static_cast<std::size_t>(j)] * pb;
    }
    const double db = 10.0 * std::log10(got / wanted);
    lowest = std::min(lowest, db);
    highest = std::max(highest, db);
  }
  return std::max(highest, -lowest);
}

TEST(CrossFade, TheMatchedFadeKeepsThePowerWhateverTheTwoShare) {
  struct Case {
    double rho, pa, pb;
  };
  for (const Case& c : {Case{0.0, 1.0, 1.0}, Case{0.5, 1.0, 1.0}, Case{0.8, 1.0, 1.0}, Case{0.0, 4.0, 1.0},
                        Case{0.6, 1.0, 0.25}}) {
    SCOPED_TRACE(testing::Message() << "correlation " << c.rho << ", powers " << c.pa << " and " << c.pb);
    EXPECT_LT(powerErrorDb(CrossFade::Matched, c.rho, c.pa, c.pb), 0.1);
  }
  // The plain fade's dips, which the matched one is there for.
  EXPECT_GT(powerErrorDb(CrossFade::Linear, 0.0, 1.0, 1.0), 2.5);
  EXPECT_GT(powerErrorDb(CrossFade::Linear, 0.5, 1.0, 1.0), 1.0);
}

}  // namespace
