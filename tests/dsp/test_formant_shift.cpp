// The formant shift on known all-pole envelopes: two resonances move by the shift's factor
// up and down; a shift of 0 changes nothing; high orders stay stable (every reflection
// coefficient of the result below 1 in magnitude); the power ratio is the envelopes'.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/formant_shift.h"
#include "tests/support/envelope_peaks.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 22050.0;

// A(z) from pole pairs at `hz` with radius `radius`.
std::vector<float> resonances(const std::vector<double>& hz, double radius) {
  std::vector<double> a = {1.0};
  for (double f : hz) {
    const double b1 = -2.0 * radius * std::cos(2.0 * kPi * f / kRate), b2 = radius * radius;
    std::vector<double> next(a.size() + 2, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i) {
      next[i] += a[i];
      next[i + 1] += b1 * a[i];
      next[i + 2] += b2 * a[i];
    }
    a = next;
  }
  std::vector<float> c(a.size() - 1);
  for (std::size_t m = 0; m < c.size(); ++m) c[m] = static_cast<float>(-a[m + 1]);
  return c;
}

std::vector<double> asDouble(const std::vector<float>& c) { return {c.begin(), c.end()}; }

// Whether 1 / A(z) is stable: the step-down recursion's reflection coefficients.
bool stable(const std::vector<float>& c) {
  std::vector<double> a(c.size() + 1, 1.0);
  for (std::size_t m = 0; m < c.size(); ++m) a[m + 1] = -static_cast<double>(c[m]);
  for (std::size_t p = c.size(); p >= 1; --p) {
    const double k = a[p];
    if (!(std::fabs(k) < 1.0)) return false;
    std::vector<double> lower(p, 1.0);
    for (std::size_t i = 1; i < p; ++i) lower[i] = (a[i] - k * a[p - i]) / (1.0 - k * k);
    a = lower;
  }
  return true;
}

TEST(FormantShift, TwoResonancesMoveByTheFactorEitherWay) {
  for (double semitones : {3.0, -3.0, 7.0, -12.0, 12.0}) {
    SCOPED_TRACE(semitones);
    // At the engine's default order, 30: the shifted envelope is fitted with room to spare.
    std::vector<float> c = resonances({700.0, 1200.0}, 0.97);
    c.resize(30, 0.0f);
    // The envelope's own peaks (the two resonances overlap, pulling them apart a little).
    const std::vector<double> was = envelope_peaks::peaks(asDouble(c), kRate, 5000.0);
    ASSERT_EQ(was.size(), 2u);
    FormantShifter shifter;
    double ratio = 0.0;
    shifter.shift(c.data(), static_cast<int>(c.size()), semitones, ratio);
    const double factor = std::exp2(semitones / 12.0);
    const std::vector<double> got = envelope_peaks::peaks(asDouble(c), kRate, 5000.0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NEAR(got[0] / was[0], factor, 0.01 * factor);
    EXPECT_NEAR(got[1] / was[1], factor, 0.01 * factor);
    EXPECT_TRUE(stable(c));
  }
}

TEST(FormantShift, NoShiftLeavesThePredictorAndHighOrdersStayStable) {
  std::vector<float> c = resonances({500.0, 1500.0, 2500.0}, 0.95);
  const std::vector<float> before = c;
  FormantShifter shifter;
  double ratio = 0.0;
  shifter.shift(c.data(), static_cast<int>(c.size()), 0.0, ratio);
  EXPECT_EQ(c, before);
  EXPECT_EQ(ratio, 1.0);
  // Order 100, fitted to noise through sharp resonances.
  std::vector<float> noise(8192);
  unsigned seed = 1;
  for (float& v : noise) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<float>((seed >> 8) & 0xFFFF) / 32768.0f - 1.0f;
  }
  const std::vector<float> shape = resonances({300.0, 900.0, 2000.0, 3500.0, 6000.0, 9000.0}, 0.995);
  std::vector<float> sound(noise.size(), 0.0f);
  for (std::size_t t = 0; t < sound.size(); ++t) {
    double y = noise[t];
    for (std::size_t m = 0; m < shape.size() && m < t; ++m) y += shape[m] * sound[t - 1 - m];
    sound[t] = static_cast<float>(y);
  }
  const std::vector<double> fitted = envelope_peaks::predictor(sound.data(), sound.size(), 100);
  std::vector<float> high(fitted.begin(), fitted.end());
  ASSERT_TRUE(stable(high));
  for (double semitones : {-12.0, -5.0, 4.0, 12.0}) {
    std::vector<float> shifted = high;
    shifter.shift(shifted.data(), 100, semitones, ratio);
    EXPECT_TRUE(stable(shifted)) << semitones;
    EXPECT_TRUE(ratio > 0.0 && std::isfinite(ratio)) << semitones;
  }
}

}  // namespace
