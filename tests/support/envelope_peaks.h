// An all-pole envelope's peaks, found by the tests' own means: 1 / |A(w)|^2 on a grid of
// 1 Hz, its local maxima from low to high; and a predictor fitted to a sound (Hann
// window, autocorrelation, Levinson-Durbin), for the formants of what a synthesis plays.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace envelope_peaks {

// A(z) = 1 - sum c[m] z^-(m+1): its envelope's local maxima in Hz below `highest`.
inline std::vector<double> peaks(const std::vector<double>& c, double rate, double highest) {
  constexpr double kPi = 3.14159265358979323846;
  std::vector<double> power;
  for (double hz = 0.0; hz <= highest; hz += 1.0) {
    const double w = 2.0 * kPi * hz / rate;
    std::complex<double> a(1.0, 0.0);
    for (std::size_t m = 0; m < c.size(); ++m) a -= c[m] * std::polar(1.0, -w * static_cast<double>(m + 1));
    power.push_back(1.0 / std::norm(a));
  }
  std::vector<double> found;
  for (std::size_t i = 1; i + 1 < power.size(); ++i)
    if (power[i] > power[i - 1] && power[i] >= power[i + 1]) found.push_back(static_cast<double>(i));
  return found;
}

// The order-`order` predictor of x[0 .. n) under a Hann window.
inline std::vector<double> predictor(const float* x, std::size_t n, int order) {
  constexpr double kPi = 3.14159265358979323846;
  std::vector<double> w(n), r(static_cast<std::size_t>(order) + 1, 0.0);
  for (std::size_t t = 0; t < n; ++t)
    w[t] = x[t] * (0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(t) / static_cast<double>(n)));
  for (int lag = 0; lag <= order; ++lag)
    for (std::size_t t = static_cast<std::size_t>(lag); t < n; ++t) r[static_cast<std::size_t>(lag)] += w[t] * w[t - static_cast<std::size_t>(lag)];
  std::vector<double> a(static_cast<std::size_t>(order) + 1, 0.0), before;
  a[0] = 1.0;
  double error = r[0];
  for (int i = 1; i <= order; ++i) {
    double acc = r[static_cast<std::size_t>(i)];
    for (int j = 1; j < i; ++j) acc += a[static_cast<std::size_t>(j)] * r[static_cast<std::size_t>(i - j)];
    const double k = -acc / error;
    before = a;
    for (int j = 1; j < i; ++j) a[static_cast<std::size_t>(j)] = before[static_cast<std::size_t>(j)] + k * before[static_cast<std::size_t>(i - j)];
    a[static_cast<std::size_t>(i)] = k;
    error *= 1.0 - k * k;
  }
  std::vector<double> c(static_cast<std::size_t>(order));
  for (int m = 0; m < order; ++m) c[static_cast<std::size_t>(m)] = -a[static_cast<std::size_t>(m + 1)];
  return c;
}

}  // namespace envelope_peaks
