#include "dsp/formant_shift.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void FormantShifter::shift(float* c, int order, double semitones, double& powerRatio) {
  powerRatio = 1.0;
  if (semitones == 0.0 || order < 1 || order > kFormantShiftMaxOrder || !std::isfinite(semitones)) return;
  const double factor = std::exp2(std::clamp(semitones, -24.0, 24.0) / 12.0);
  // The envelope 1 / |A|^2 at w = pi k / kBins.
  double before = 0.0;
  for (int k = 0; k <= kBins; ++k) {
    const double w = kPi * k / kBins;
    const std::complex<double> step(std::cos(w), -std::sin(w));
    std::complex<double> zk = step, a(1.0, 0.0);
    for (int m = 0; m < order; ++m) {
      a -= static_cast<double>(c[m]) * zk;
      zk *= step;
    }
    const double den = std::norm(a);
    if (!(den > 0.0) || !std::isfinite(den)) return;
    power_[k] = 1.0 / den;
    before += (k == 0 || k == kBins ? 0.5 : 1.0) * power_[k];
  }
  // Read at w / factor: an envelope peak at w0 moves to w0 * factor.
  for (int k = 0; k <= kBins; ++k) {
    const double at = k / factor;
    if (at >= kBins) {
      warped_[k] = power_[kBins];
      continue;
    }
    const int i = static_cast<int>(at);
    const double frac = at - i;
    warped_[k] = power_[i] * (1.0 - frac) + power_[i + 1] * frac;
  }
  // Its autocorrelation: the cosine sum over the bins (trapezoidal), each lag's cosine by
  // the Chebyshev recurrence.
  std::fill(r_, r_ + order + 1, 0.0);
  for (int k = 0; k <= kBins; ++k) {
    const double weight = (k == 0 || k == kBins ? 0.5 : 1.0) * warped_[k];
    const double w = kPi * k / kBins, twice = 2.0 * std::cos(w);
    double c0 = 1.0, c1 = std::cos(w);
    r_[0] += weight;
    for (int m = 1; m <= order; ++m) {
      r_[m] += weight * c1;
      const double c2 = twice * c1 - c0;
      c0 = c1;
      c1 = c2;
    }
  }
  // Levinson-Durbin, a hair of white noise keeping it well away from the unit circle.
  r_[0] *= 1.0 + 1e-9;
  std::fill(a_, a_ + order + 1, 0.0);
  a_[0] = 1.0;
  double error = r_[0];
  for (int i = 1; i <= order; ++i) {
    double acc = r_[i];
    for (int j = 1; j < i; ++j) acc += a_[j] * r_[i - j];
    const double k = -acc / error;
    if (!(std::fabs(k) < 1.0)) return;
    std::copy(a_, a_ + i + 1, previous_);
    for (int j = 1; j < i; ++j) a_[j] = previous_[j] + k * previous_[i - j];
    a_[i] = k;
    error *= 1.0 - k * k;
  }
  // The new filter's white-noise power (the envelope's mean over the band) against the old.
  double after = 0.0;
  for (int k = 0; k <= kBins; ++k) {
    const double w = kPi * k / kBins;
    const std::complex<double> step(std::cos(w), -std::sin(w));
    std::complex<double> zk = step, a(1.0, 0.0);
    for (int m = 1; m <= order; ++m) {
      a += a_[m] * zk;
      zk *= step;
    }
    after += (k == 0 || k == kBins ? 0.5 : 1.0) / std::norm(a);
  }
  if (!(after > 0.0) || !std::isfinite(after)) return;
  for (int m = 0; m < order; ++m) c[m] = static_cast<float>(-a_[m + 1]);
  powerRatio = after / before;
}
