#include "engine/window_analysis.h"

#include <algorithm>
#include <cmath>

#include "dsp/fft.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Below this mean square (-100 dB of full scale) a window is silence: never voiced.
constexpr double kSilentPower = 1e-10;

}  // namespace

void WindowAnalysis::configure(int window, double sampleRate, double floorHz, double ceilingHz,
                               double voicing, int holdAnalyses) {
  window_ = std::max(window, 2);
  const int n = window_;
  // Room for every lag without the circular transform's wrap: at least 2N samples.
  int size = 1;
  while (size < 2 * n) size *= 2;
  fftHalf_ = size / 2;
  shape_.assign(static_cast<std::size_t>(n), 0.0f);
  const int fall = std::max(1, n / 8);
  const int rise = n - fall;
  for (int i = 0; i < rise; ++i)
    shape_[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(kPi * (i + 0.5) / rise));
  for (int i = 0; i < fall; ++i)
    shape_[static_cast<std::size_t>(rise + i)] = static_cast<float>(std::cos(0.5 * kPi * (i + 0.5) / fall));
  shortestLag_ = std::max(2, static_cast<int>(std::floor(sampleRate / ceilingHz)));
  longestLag_ = std::max(shortestLag_ + 1, std::min(static_cast<int>(std::ceil(sampleRate / floorHz)), n / 2));
  shapeCorr_.assign(static_cast<std::size_t>(longestLag_ + 3), 0.0);
  for (int k = 0; k < longestLag_ + 3 && k < n; ++k) {
    double sum = 0.0;
    for (int i = 0; i + k < n; ++i) sum += double(shape_[static_cast<std::size_t>(i)]) * shape_[static_cast<std::size_t>(i + k)];
    shapeCorr_[static_cast<std::size_t>(k)] = sum;
  }
  work_.assign(static_cast<std::size_t>(size), 0.0f);
  r_.assign(static_cast<std::size_t>(std::max(longestLag_ + 3, kLatticeMaxOrder + 1)), 0.0);
  voicingOn_ = voicing;
  voicingOff_ = voicing * (2.0 / 3.0);
  hold_ = std::max(1, holdAnalyses);
  reset();
}

void WindowAnalysis::reset() {
  voiced_ = false;
  against_ = 0;
  lastPeriod_ = 0.0;
}

double WindowAnalysis::pickPeriod(double& periodicity) const {
  const double r0 = r_[0] / shapeCorr_[0];
  periodicity = 0.0;
  if (!(r0 > 0.0)) return 0.0;
  auto rho = [&](int k) { return r_[static_cast<std::size_t>(k)] / shapeCorr_[static_cast<std::size_t>(k)] / r0; };
  int best = 0;
  double bestRho = 0.0;
  for (int k = shortestLag_; k <= longestLag_; ++k) {
    const double v = rho(k);
    if (v > bestRho && v >= rho(k - 1) && v >= rho(k + 1)) {
      bestRho = v;
      best = k;
    }
  }
  if (best == 0) return 0.0;
  // A multiple of the period correlates about as well as the period itself: prefer the
  // shortest lag that comes close to the best.
  for (int d = 4; d >= 2; --d) {
    const int centre = static_cast<int>(std::lround(static_cast<double>(best) / d));
    if (centre - 2 < shortestLag_) continue;
    int peak = centre;
    for (int k = centre - 2; k <= centre + 2; ++k)
      if (rho(k) > rho(peak)) peak = k;
    if (rho(peak) >= 0.9 * bestRho && rho(peak) >= rho(peak - 1) && rho(peak) >= rho(peak + 1)) {
      best = peak;
      bestRho = rho(peak);
      break;
    }
  }
  // The peak between the lags, on the parabola through its neighbours.
  const double a = rho(best - 1), b = rho(best), c = rho(best + 1);
  const double curve = a - 2.0 * b + c;
  const double shift = curve < 0.0 ? std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : 0.0;
  periodicity = bestRho;
  return best + shift;
}

void WindowAnalysis::analyse(const float* samples, int order, WindowAnalysisResult& result) {
  const int n = window_;
  const int size = 2 * fftHalf_;
  float* x = work_.data();
  for (int i = 0; i < n; ++i) x[i] = samples[i] * shape_[static_cast<std::size_t>(i)];
  std::fill(x + n, x + size, 0.0f);
  realFft(x, fftHalf_, true);
  // The power spectrum (times the length, for the autocorrelation's own scale), packed
  // as the transform packs it, back to lags.
  const double scale = size;
  x[0] = static_cast<float>(double(x[0]) * x[0] * scale);
  x[1] = static_cast<float>(double(x[1]) * x[1] * scale);
  for (int k = 1; k < fftHalf_; ++k) {
    const double re = x[2 * k], im = x[2 * k + 1];
    x[2 * k] = static_cast<float>((re * re + im * im) * scale);
    x[2 * k + 1] = 0.0f;
  }
  realFft(x, fftHalf_, false);
  const int lags = static_cast<int>(r_.size());
  for (int k = 0; k < lags; ++k) r_[static_cast<std::size_t>(k)] = k < n ? x[k] : 0.0;

  order = std::clamp(order, 1, kLatticeMaxOrder);
  // A faint floor (-60 dB) under the spectrum keeps the recursion well conditioned on
  // pure tones and silence alike.
  const double r0 = r_[0];
  r_[0] = r0 * (1.0 + 1e-6);
  levinsonReflection(r_.data(), order, result.reflection, result.predictor, result.relativeError);
  r_[0] = r0;
  for (int m = order; m < kLatticeMaxOrder; ++m) result.reflection[m] = result.predictor[m] = 0.0;

  double periodicity = 0.0;
  const bool loud = r0 / shapeCorr_[0] > kSilentPower;
  const double candidate = loud ? pickPeriod(periodicity) : 0.0;
  const bool wantsVoice = candidate > 0.0 && periodicity >= (voiced_ ? voicingOff_ : voicingOn_);
  if (wantsVoice != voiced_) {
    if (++against_ >= hold_) {
      voiced_ = wantsVoice;
      against_ = 0;
    }
  } else {
    against_ = 0;
  }
  if (voiced_ && wantsVoice) lastPeriod_ = candidate;
  // Held voiced through a short dip: the last period found goes on.
  result.period = voiced_ ? (lastPeriod_ > 0.0 ? lastPeriod_ : candidate) : 0.0;
  if (voiced_ && result.period <= 0.0) result.period = shortestLag_;
  result.candidatePeriod = wantsVoice ? candidate : 0.0;
  result.periodicity = periodicity;
}
