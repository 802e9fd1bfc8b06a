/*
 * Builds a high-pass by taking a low-pass from an impulse, then convolves frames with it directly;
 * until configure() has run, add() leaves its output alone.
 */
#include "dsp/sibilance.h"

#include <algorithm>
#include <cmath>

void SibilanceBand::configure(double sampleRate) {
  constexpr double kPi = 3.14159265358979323846;
  const double cutoff = std::min(kCutoffHz, 0.42 * sampleRate);
  // At 9000 Hz the cutoff is held to 3780 Hz; at 8000 Hz or below the band is empty.
  empty_ = !(sampleRate > 0.0) || cutoff >= 0.45 * sampleRate || kCutoffHz >= 0.5 * sampleRate;
  const int middle = kTaps / 2;
  const double fc = cutoff / sampleRate;  // cycles per sample
  double sum = 0.0;
  for (int j = 0; j < kTaps; ++j) {
    const int k = j - middle;
    const double sinc = k == 0 ? 2.0 * fc : std::sin(2.0 * kPi * fc * k) / (kPi * k);
    const double a = 2.0 * kPi * j / (kTaps - 1);
    const double blackman = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a);
    taps_[j] = sinc * blackman;  // the low-pass, for now
    sum += taps_[j];
  }
  // The high-pass: a unit impulse less the low-pass (normalised to pass DC whole).
  for (int j = 0; j < kTaps; ++j) taps_[j] = (j == middle ? 1.0 : 0.0) - taps_[j] / sum;
}

// x and out must not overlap, as later outputs still read up to 31 earlier samples of x.
void SibilanceBand::add(const float* x, int n, double gain, float* out) const {
  if (empty_ || gain == 0.0) return;
  const int middle = kTaps / 2;
  for (int t = 0; t < n; ++t) {
    double y = 0.0;
    // Keeps t + middle - j within 0 ... n - 1; the centre tap reads x[t], which takes the delay
    // off.
    const int from = std::max(0, t + middle - (n - 1)), to = std::min(kTaps - 1, t + middle);
    for (int j = from; j <= to; ++j) y += taps_[j] * static_cast<double>(x[t + middle - j]);
    out[t] = static_cast<float>(static_cast<double>(out[t]) + gain * y);
  }
}
