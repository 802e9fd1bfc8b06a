/*
 * Two independent analyses of one frame: a short-term predictor and a fractional pitch period. The
 * predictor path windows the samples, sums their autocorrelation lag by lag and solves for the
 * coefficients recursively. The pitch path removes the mean, gets the autocorrelation through an
 * FFT, normalises each lag by energy and picks a peak. Both write into buffers sized by prepare(),
 * which must therefore run first, and one object cannot serve two threads at once.
 */
#include "dsp/instrument_analysis.h"

#include <algorithm>
#include <cmath>

#include "dsp/fft.h"

namespace {

// A power of two comes back unchanged; 3000 gives 4096.
int powerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

}  // namespace

void InstrumentAnalysis::prepare(int maxLength, int maxOrder) {
  maxLength_ = std::max(2, maxLength);
  maxOrder_ = std::clamp(maxOrder, 1, maxLength_ - 1);
  window_.assign(static_cast<std::size_t>(maxLength_), 0.0f);
  // No window is built yet: length 0 makes the next fit of a non-empty frame compute one.
  windowLength_ = 0;
  windowed_.assign(static_cast<std::size_t>(maxLength_), 0.0);
  r_.assign(static_cast<std::size_t>(maxOrder_) + 1, 0.0);
  a_.assign(static_cast<std::size_t>(maxOrder_), 0.0);
  next_.assign(static_cast<std::size_t>(maxOrder_), 0.0);
  // Zero-padded to twice the frame: the circular autocorrelation is the linear one.
  fft_.assign(static_cast<std::size_t>(powerOfTwoAtLeast(2 * maxLength_)), 0.0f);
  // One entry more than the samples, since entry t is the energy before sample t.
  energy_.assign(static_cast<std::size_t>(maxLength_) + 1, 0.0);
  rho_.assign(static_cast<std::size_t>(maxLength_ / 2) + 2, 0.0);
}

int InstrumentAnalysis::predictorWindow(int n, double sampleRate) {
  const double w = std::round(kPredictorSeconds * sampleRate);
  // The comparison is made in double, so a huge or NaN w gives n instead of an undefined
  // conversion. At 48000 Hz w is 2232: a frame of 4096 gives 2232, one of 1024 gives 1024.
  return std::clamp(w < static_cast<double>(n) ? static_cast<int>(w) : n, std::min(2, n), std::max(2, n));
}

void InstrumentAnalysis::fitPredictor(const float* x, int n, int requested, float* coefficients) {
  n = std::clamp(n, 0, maxLength_);
  const int order = std::clamp(requested, 1, std::min(maxOrder_, std::max(1, n - 1)));
  for (int m = order; m < requested; ++m) coefficients[m] = 0.0f;
  // The window depends on the length alone, so it is rebuilt only when that changes.
  if (n != windowLength_) {
    makeHannWindow(window_.data(), static_cast<std::uint32_t>(n));
    windowLength_ = n;
  }
  for (int t = 0; t < n; ++t)
    windowed_[static_cast<std::size_t>(t)] = static_cast<double>(x[t]) * window_[static_cast<std::size_t>(t)];
  for (int k = 0; k <= order; ++k) {
    double s = 0.0;
    for (int t = k; t < n; ++t) s += windowed_[static_cast<std::size_t>(t)] * windowed_[static_cast<std::size_t>(t - k)];
    r_[static_cast<std::size_t>(k)] = s;
  }
  std::fill(a_.begin(), a_.begin() + order, 0.0);
  // A hair of white noise keeps a frame of few sinusoids solvable.
  double error = r_[0] * (1.0 + 1e-9);
  if (error > 0.0 && std::isfinite(error)) {
    for (int i = 0; i < order; ++i) {
      double acc = r_[static_cast<std::size_t>(i) + 1];
      // The recursion reads r_ from lag 1 up; lag 0 enters only through the starting error.
      for (int j = 0; j < i; ++j) acc -= a_[static_cast<std::size_t>(j)] * r_[static_cast<std::size_t>(i - j)];
      const double k = acc / error;
      // Stopping here keeps the last stable lower-order predictor; the higher coefficients stay 0
      // from the fill.
      if (!std::isfinite(k) || std::fabs(k) >= 1.0) break;
      // Built in next_ because each new value needs the old a_ from both ends.
      for (int j = 0; j < i; ++j)
        next_[static_cast<std::size_t>(j)] = a_[static_cast<std::size_t>(j)] - k * a_[static_cast<std::size_t>(i - 1 - j)];
      next_[static_cast<std::size_t>(i)] = k;
      std::copy(next_.begin(), next_.begin() + i + 1, a_.begin());
      error *= 1.0 - k * k;
      if (!(error > 0.0)) break;
    }
  }
  for (int m = 0; m < order; ++m) coefficients[m] = static_cast<float>(a_[static_cast<std::size_t>(m)]);
}

InstrumentAnalysis::LagRange InstrumentAnalysis::lagRange(int n, double sampleRate, double floorHz,
                                                         double ceilingHz) {
  // At 48000 Hz, 50 to 1000 Hz gives lags 48 to 960, the upper one cut to 512 when n is 1024.
  return {std::max(2, static_cast<int>(std::floor(sampleRate / ceilingHz))),
          std::min(n / 2, static_cast<int>(std::ceil(sampleRate / floorHz)))};
}

double InstrumentAnalysis::pitchPeriod(const float* x, int n, double sampleRate, double floorHz,
                                       double ceilingHz) {
  n = std::clamp(n, 0, maxLength_);
  const int half = n / 2;
  // Cleared before any early return, so correlation() never shows an earlier frame's values.
  std::fill(rho_.begin(), rho_.end(), 0.0);
  if (n < 8 || !(sampleRate > 0.0) || !(floorHz > 0.0) || !(ceilingHz > floorHz)) return 0.0;
  const LagRange lags = lagRange(n, sampleRate, floorHz, ceilingHz);
  const int shortest = lags.shortest, longest = lags.longest;
  if (longest <= shortest) return 0.0;

  double mean = 0.0;
  for (int t = 0; t < n; ++t) mean += x[t];
  mean /= n;
  const int size = powerOfTwoAtLeast(2 * n);
  float* f = fft_.data();
  energy_[0] = 0.0;
  for (int t = 0; t < n; ++t) {
    // A constant offset would correlate at every lag and hide the peaks.
    const double v = static_cast<double>(x[t]) - mean;
    f[t] = static_cast<float>(v);
    energy_[static_cast<std::size_t>(t) + 1] = energy_[static_cast<std::size_t>(t)] + v * v;
  }
  std::fill(f + n, f + size, 0.0f);
  const double total = energy_[static_cast<std::size_t>(n)];
  if (!(total > 0.0) || !std::isfinite(total)) return 0.0;
  realFft(f, size / 2, true);
  // The power spectrum, then back: the autocorrelation (to a scale fixed by lag 0).
  f[0] *= f[0];
  // Slots 0 and 1 are two separate real bins, not a complex pair, so each is squared alone and the
  // loop starts at 1.
  f[1] *= f[1];
  for (int k = 1; k < size / 2; ++k) {
    const float re = f[2 * k], im = f[2 * k + 1];
    f[2 * k] = re * re + im * im;
    f[2 * k + 1] = 0.0f;
  }
  realFft(f, size / 2, false);
  if (!(f[0] > 0.0f)) return 0.0;
  // Makes lag 0 equal the frame's energy, which cancels whatever scale the transforms leave.
  const double scale = total / static_cast<double>(f[0]);
  // One lag past the longest, because the peak test and the parabola read the right neighbour.
  const int last = std::min(half + 1, longest + 1);
  for (int k = 0; k <= last; ++k) {
    // Each lag against the energy of the two stretches it compares.
    const double e0 = energy_[static_cast<std::size_t>(n - k)];
    const double e1 = total - energy_[static_cast<std::size_t>(k)];
    const double d = std::sqrt(e0 * e1);
    rho_[static_cast<std::size_t>(k)] = d > 0.0 ? static_cast<double>(f[k]) * scale / d : 0.0;
  }
  auto rho = [&](int k) { return rho_[static_cast<std::size_t>(k)]; };
  // On a flat top only the last lag counts as the peak.
  auto isPeak = [&](int k) { return rho(k) >= rho(k - 1) && rho(k) > rho(k + 1); };
  double best = 0.0;
  for (int k = shortest; k <= longest; ++k)
    if (isPeak(k) && rho(k) > best) best = rho(k);
  if (best < kVoicing) return 0.0;
  int lag = 0;
  // With a best of 0.95 at lag 400, a peak of 0.88 at lag 200 passes the 0.855 threshold and wins.
  // The best peak itself qualifies, so a lag is always found.
  for (int k = shortest; k <= longest && lag == 0; ++k)
    if (isPeak(k) && rho(k) >= kOctaveShare * best) lag = k;
  // The parabola through the peak and its neighbours.
  const double a = rho(lag - 1), b = rho(lag), c = rho(lag + 1);
  const double curve = a - 2.0 * b + c;
  // Neighbours 0.8 and 0.7 around 0.9 give a curve of -0.3 and a shift of about -0.17, towards the
  // higher side.
  double shift = curve < 0.0 ? 0.5 * (a - c) / curve : 0.0;
  shift = std::clamp(shift, -0.5, 0.5);
  return lag + shift;
}
