// Tones measured by a plain DFT: the magnitude at any frequency (Hann window), the
// spectral peak near a frequency to a small fraction of a cent, cents against a
// reference, and a steady vowel of known formants for the synthesis to play.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tone_measure {

constexpr double kPi = 3.14159265358979323846;

// |DFT| of x[from .. from+n) with a Hann window at `hz`.
inline double windowedMagnitude(const float* x, std::size_t n, double hz, double rate) {
  double re = 0.0, im = 0.0;
  const double len = static_cast<double>(n);
  const double w0 = 2.0 * kPi * hz / rate;
  for (std::size_t t = 0; t < n; ++t) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(t) / len);
    re += w * x[t] * std::cos(w0 * static_cast<double>(t));
    im += w * x[t] * std::sin(w0 * static_cast<double>(t));
  }
  return std::hypot(re, im);
}

inline double windowedMagnitude(const std::vector<float>& x, double hz, double rate) {
  return windowedMagnitude(x.data(), x.size(), hz, rate);
}

// The frequency of the spectral peak within hz * (1 +- span), by a coarse scan then a
// ternary search on the DFT.
inline double peakNear(const float* x, std::size_t n, double hz, double rate, double span = 0.02) {
  double lo = hz * (1.0 - span), hi = hz * (1.0 + span);
  double best = lo, bestMag = -1.0;
  for (int i = 0; i <= 200; ++i) {
    const double f = lo + (hi - lo) * i / 200.0;
    const double m = windowedMagnitude(x, n, f, rate);
    if (m > bestMag) bestMag = m, best = f;
  }
  const double step = (hi - lo) / 200.0;
  lo = best - step;
  hi = best + step;
  for (int i = 0; i < 60; ++i) {
    const double a = lo + (hi - lo) / 3.0, b = hi - (hi - lo) / 3.0;
    if (windowedMagnitude(x, n, a, rate) < windowedMagnitude(x, n, b, rate)) lo = a; else hi = b;
  }
  return 0.5 * (lo + hi);
}

inline double peakNear(const std::vector<float>& x, double hz, double rate, double span = 0.02) {
  return peakNear(x.data(), x.size(), hz, rate, span);
}

inline double cents(double got, double want) { return 1200.0 * std::log2(got / want); }

// The frequency of a tone near `hz` whose loudness moves (a note over speech, silent or
// buried in noise at times): the component at `hz` in Hann windows of 2048 samples, one
// every 1024, turns by 2 pi (f - hz) * 1024 / rate from one window to the next; the turn
// is the angle of the sum of z[k+1] * conj(z[k]) over all windows, so loud pairs count
// and quiet ones hardly. |f - hz| < rate / 2048.
inline double frequencyByPhase(const float* x, std::size_t n, double hz, double rate) {
  const std::size_t w = 2048, hop = 1024;
  double lastRe = 0, lastIm = 0, sumRe = 0, sumIm = 0;
  bool first = true;
  for (std::size_t a = 0; a + w <= n; a += hop) {
    double re = 0.0, im = 0.0;
    for (std::size_t t = 0; t < w; ++t) {
      const double h = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(t) / static_cast<double>(w));
      const double ang = 2.0 * kPi * hz * static_cast<double>(a + t) / rate;
      re += h * x[a + t] * std::cos(ang);
      im -= h * x[a + t] * std::sin(ang);
    }
    if (!first) {
      sumRe += re * lastRe + im * lastIm;  // z * conj(last)
      sumIm += im * lastRe - re * lastIm;
    }
    first = false;
    lastRe = re, lastIm = im;
  }
  if (sumRe == 0.0 && sumIm == 0.0) return hz;
  return hz + std::atan2(sumIm, sumRe) * rate / (2.0 * kPi * static_cast<double>(hop));
}

// The fundamental of a note near `hz` told by its harmonic nearest 1 kHz (the harmonic
// k * hz for k = max(1, floor(1000 / hz))), divided by k: a vocal-tract filter that
// moves with the words shifts the phase of a harmonic by a bounded amount, which in
// cents weighs k times less at the k-th harmonic than at the fundamental.
inline double noteFrequencyByHarmonic(const float* x, std::size_t n, double hz, double rate) {
  const double k = std::max(1.0, std::floor(1000.0 / hz));
  return frequencyByPhase(x, n, k * hz, rate) / k;
}

// The DC of x[0 .. n): its mean weighted by a Hann window over the whole periods of `hz`
// it holds, the DFT at 0 Hz, so that neither the tone nor sidebands near it count as DC.
inline double meanOverWholePeriods(const float* x, std::size_t n, double hz, double rate) {
  const double periods = std::floor(static_cast<double>(n) * hz / rate);
  std::size_t len = static_cast<std::size_t>(std::lround(periods * rate / hz));
  if (periods < 1.0 || len > n) len = n;
  double s = 0.0, w = 0.0;
  for (std::size_t i = 0; i < len; ++i) {
    const double h = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(len));
    s += h * x[i];
    w += h;
  }
  return w > 0.0 ? s / w : 0.0;
}

// Equal temperament, note 69 = 440 Hz.
inline double noteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Root mean square of n samples (0 for none), and a level in dB full scale (floored at -600).
inline double rms(const float* x, std::size_t n) {
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += double(x[i]) * x[i];
  return n ? std::sqrt(s / double(n)) : 0.0;
}
inline double db(double v) { return 20.0 * std::log10(std::max(v, 1e-30)); }

// The mean of a set of levels (dB) and its lowest and highest; all 0 for an empty set.
struct LevelSpread {
  double mean = 0.0, lo = 0.0, hi = 0.0;
};
inline LevelSpread levelSpread(const std::vector<double>& levels) {
  LevelSpread s;
  if (levels.empty()) return s;
  const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
  for (double l : levels) s.mean += l;
  s.mean /= static_cast<double>(levels.size());
  s.lo = *lo;
  s.hi = *hi;
  return s;
}

// A steady /a/: a 110 Hz pulse train (whole period 200 at 22050 Hz, scaled with the rate)
// through five formants (730, 1090, 2440, 3400, 4000 Hz), at `rmsDb` dB full scale.
inline std::vector<float> steadyVowel(double rate, double seconds, double rmsDb = -19.9) {
  const std::size_t n = static_cast<std::size_t>(rate * seconds);
  std::vector<double> x(n, 0.0);
  const std::size_t period = static_cast<std::size_t>(std::lround(rate / 110.0));
  for (std::size_t t = 0; t < n; t += period) x[t] = 1.0;
  const double formants[5][2] = {{730, 90}, {1090, 110}, {2440, 170}, {3400, 250}, {4000, 300}};
  for (const auto& f : formants) {
    if (f[0] >= 0.45 * rate) continue;
    const double r = std::exp(-kPi * f[1] / rate), w = 2.0 * kPi * f[0] / rate;
    const double a1 = 2.0 * r * std::cos(w), a2 = -r * r;
    double y1 = 0.0, y2 = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
      const double y = x[t] + a1 * y1 + a2 * y2;
      y2 = y1;
      y1 = y;
      x[t] = y;
    }
  }
  double mean = 0.0, ms = 0.0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(n);
  for (double& v : x) v -= mean;
  for (double v : x) ms += v * v;
  const double scale = std::pow(10.0, rmsDb / 20.0) / std::sqrt(ms / static_cast<double>(n));
  std::vector<float> out(n);
  for (std::size_t t = 0; t < n; ++t) out[t] = static_cast<float>(x[t] * scale);
  return out;
}

}  // namespace tone_measure
