// How far a periodic tone's aliases lie below its harmonics, by a plain DFT (a radix-2
// transform of its own): the tone in a
// 4-term Blackman-Harris window (side lobes 92 dB down), every bin's power, the bins
// within the main lobe of a harmonic below Nyquist counted as harmonics and every other
// bin above the lowest harmonic's lobe as aliasing (or noise).
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace alias_measure {

// A plain radix-2 transform of its own (x.size() a power of two), in place.
inline void transform(std::vector<std::complex<double>>& x) {
  const std::size_t n = x.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  constexpr double kPi = 3.14159265358979323846;
  for (std::size_t len = 2; len <= n; len <<= 1) {
    for (std::size_t i = 0; i < n; i += len)
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> w = std::polar(1.0, -2.0 * kPi * static_cast<double>(k) / static_cast<double>(len));
        const std::complex<double> a = x[i + k], b = w * x[i + k + len / 2];
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
      }
  }
}

// 10 log10(harmonic power / other power) of x[0 .. n) (n a power of two, at least 16
// bins between harmonics) for a tone of `f0` Hz at `rate`.
inline double harmonicsOverAliasesDb(const float* x, std::size_t n, double f0, double rate) {
  constexpr double kPi = 3.14159265358979323846;
  std::vector<std::complex<double>> spectrum(n);
  for (std::size_t t = 0; t < n; ++t) {
    const double a = 2.0 * kPi * static_cast<double>(t) / static_cast<double>(n);
    const double w = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
    spectrum[t] = w * static_cast<double>(x[t]);
  }
  transform(spectrum);
  const double binHz = rate / static_cast<double>(n);
  const double lobe = 4.5 * binHz;  // the window's main lobe, half width
  double harmonics = 0.0, others = 0.0;
  for (std::size_t k = 1; k < n / 2; ++k) {
    const double hz = static_cast<double>(k) * binHz;
    const double power = std::norm(spectrum[k]);
    if (hz < f0 - lobe) continue;  // DC and what lies below the fundamental's lobe
    const double nearest = std::round(hz / f0) * f0;
    if (nearest > 0.0 && nearest < rate / 2.0 && std::fabs(hz - nearest) <= lobe)
      harmonics += power;
    else
      others += power;
  }
  return 10.0 * std::log10(harmonics / std::max(others, 1e-300));
}

}  // namespace alias_measure
