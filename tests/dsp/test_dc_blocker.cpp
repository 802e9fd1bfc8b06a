// The DC blocker of the played output: a constant dies away, a tone well above the corner
// passes unchanged in level, and its response matches the one-pole high-pass measured
// by a plain DFT.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/dc_blocker.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Amplitude of the sinusoid at `hz` in x (a whole number of cycles), by a plain DFT.
double amplitudeAt(const std::vector<float>& x, std::size_t from, double hz, double rate) {
  double re = 0.0, im = 0.0;
  const std::size_t n = x.size() - from;
  for (std::size_t t = 0; t < n; ++t) {
    const double a = 2.0 * kPi * hz * static_cast<double>(t) / rate;
    re += x[from + t] * std::cos(a);
    im += x[from + t] * std::sin(a);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(n);
}

double mean(const std::vector<float>& x, std::size_t from) {
  double s = 0.0;
  for (std::size_t t = from; t < x.size(); ++t) s += x[t];
  return s / static_cast<double>(x.size() - from);
}

TEST(DcBlocker, AConstantDiesAwayAndATonePasses) {
  for (double rate : {8000.0, 22050.0, 48000.0}) {
    SCOPED_TRACE(rate);
    DcBlocker dc;
    dc.setSampleRate(rate);
    const std::size_t n = static_cast<std::size_t>(rate * 4);
    std::vector<float> x(n);
    const double hz = 110.0;
    for (std::size_t t = 0; t < n; ++t)
      x[t] = static_cast<float>(0.5 + 0.25 * std::sin(2.0 * kPi * hz * static_cast<double>(t) / rate));
    // In blocks of odd sizes: the state carries over.
    for (std::size_t at = 0; at < n;) {
      const int len = static_cast<int>(std::min<std::size_t>(n - at, 313));
      dc.process(x.data() + at, len);
      at += static_cast<std::size_t>(len);
    }
    const std::size_t settled = n / 2;  // 2 s: 125 time constants at 10 Hz
    EXPECT_LT(std::fabs(mean(x, settled)), 1e-4);
    // A one-pole high-pass at 10 Hz: |H| = |1 - z^-1| / |1 - r z^-1| at 110 Hz.
    const double w = 2.0 * kPi * hz / rate;
    const double r = dc.pole();
    const double gain = std::hypot(1.0 - std::cos(w), std::sin(w)) /
                        std::hypot(1.0 - r * std::cos(w), r * std::sin(w));
    const double got = amplitudeAt(x, settled, hz, rate);
    EXPECT_NEAR(got, 0.25 * gain, 1e-3);
    EXPECT_GT(gain, 0.99);  // 110 Hz is well above the corner
  }
}

TEST(DcBlocker, CornerNearTenHertz) {
  const double rate = 22050.0;
  DcBlocker dc;
  dc.setSampleRate(rate);
  const std::size_t n = static_cast<std::size_t>(rate * 6);
  std::vector<float> x(n);
  for (std::size_t t = 0; t < n; ++t)
    x[t] = static_cast<float>(std::sin(2.0 * kPi * 10.0 * static_cast<double>(t) / rate));
  dc.process(x.data(), static_cast<int>(n));
  const double a = amplitudeAt(x, n / 2, 10.0, rate);
  EXPECT_NEAR(a, std::sqrt(0.5), 0.02);  // -3 dB at the corner
}

TEST(DcBlocker, ResetStartsFromSilence) {
  DcBlocker dc;
  dc.setSampleRate(22050.0);
  float a[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  dc.process(a, 4);
  dc.reset();
  float b[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  dc.process(b, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], b[i]);
  EXPECT_EQ(b[0], 1.0f);  // the first sample passes: no history
}

}  // namespace
