#include "dsp/level_match.h"

#include <algorithm>
#include <cmath>

void LevelMatcher::process(float* x, int n, double target, double limit) {
  if (n <= 0) return;
  // With a(t) = min(1, (t + 1) / ramp), the result is (g0 (1 - a) + g a) x: its energy is
  // A g^2 + 2 B g + C, set equal to n target^2.
  const double g0 = gain_;
  const double ramp = std::min(n, kRampSamples);
  double A = 0.0, B = 0.0, C = 0.0;
  for (int t = 0; t < n; ++t) {
    const double a = std::min(1.0, static_cast<double>(t + 1) / ramp);
    const double e = static_cast<double>(x[t]) * static_cast<double>(x[t]);
    A += a * a * e;
    B += g0 * a * (1.0 - a) * e;
    C += g0 * g0 * (1.0 - a) * (1.0 - a) * e;
  }
  if (!(A > 0.0)) return;
  const double want = static_cast<double>(n) * target * target;
  const double disc = B * B + A * (want - C);
  // When even g = 0 leaves the block too loud (the previous gain was too high), the
  // ramp goes to 0; the next block catches up.
  double g = disc > 0.0 ? (-B + std::sqrt(disc)) / A : 0.0;
  g = std::clamp(g, 0.0, limit);
  if (!std::isfinite(g)) return;
  for (int t = 0; t < n; ++t) {
    const double a = std::min(1.0, static_cast<double>(t + 1) / ramp);
    x[t] = static_cast<float>(static_cast<double>(x[t]) * (g0 * (1.0 - a) + g * a));
  }
  gain_ = g;
}
