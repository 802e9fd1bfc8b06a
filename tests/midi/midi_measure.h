// What the MIDI tests measure in a played signal: its period and its loudness.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace midi_measure {

// Normalised autocorrelation of x at lags lo ... hi; the period is the shortest lag that
// is a local peak within 10 % of the best (multiples of the period correlate about as
// well as the period itself). 0 when x is silent.
inline int periodOf(const float* x, std::size_t n, int lo, int hi) {
  std::vector<double> r(static_cast<std::size_t>(hi) + 2, 0.0);
  double best = 0.0;
  for (int lag = lo; lag <= hi + 1; ++lag) {
    double s = 0.0, e0 = 0.0, e1 = 0.0;
    for (std::size_t i = static_cast<std::size_t>(lag); i < n; ++i) {
      s += double(x[i]) * x[i - lag];
      e0 += double(x[i - lag]) * x[i - lag];
      e1 += double(x[i]) * x[i];
    }
    r[lag] = (e0 > 0 && e1 > 0) ? s / std::sqrt(e0 * e1) : 0.0;
    if (lag <= hi) best = std::max(best, r[lag]);
  }
  if (best <= 0.0) return 0;
  for (int lag = lo; lag <= hi; ++lag)
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag + 1] && (lag == lo || r[lag] >= r[lag - 1]))
      return lag;
  return 0;
}

inline double rms(const float* x, std::size_t n) {
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += double(x[i]) * x[i];
  return n ? std::sqrt(s / double(n)) : 0.0;
}

}  // namespace midi_measure
