#include "dsp/pitch_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Reach of the sinc interpolation of the autocorrelation, in lags on each side.
constexpr int kSincDepth = 30;
// Steps of the golden-section search for a peak's top.
constexpr int kGoldenSteps = 40;

bool usable(double rate, const PitchSettings& s) {
  return rate > 0.0 && s.floorHz > 0.0 && s.ceilingHz > s.floorHz && s.voicingThreshold >= 0.0 &&
         s.voicingThreshold <= 1.0 && s.silenceThreshold >= 0.0 && s.silenceThreshold <= 1.0 &&
         s.octaveCost >= 0.0 && s.octaveJumpCost >= 0.0 && s.voicedUnvoicedCost >= 0.0 &&
         s.maxCandidates >= 2 && s.periodsPerWindow >= 1.0 && std::isfinite(s.ceilingHz);
}

}  // namespace

bool PitchFrameAnalysis::configure(double sampleRate, const PitchSettings& settings) {
  if (!usable(sampleRate, settings)) return false;
  const double length = std::floor(settings.periodsPerWindow / settings.floorHz * sampleRate);
  if (!(length >= 16.0) || length > 1e7) return false;
  settings_ = settings;
  rate_ = sampleRate;
  windowLength_ = static_cast<int>(length);
  const int n = windowLength_;
  minLag_ = std::max(2, static_cast<int>(std::floor(sampleRate / settings.ceilingHz)));
  maxLag_ = std::min(static_cast<int>(std::ceil(sampleRate / settings.floorHz)) + 1, n / 2);
  if (maxLag_ <= minLag_) return false;
  lastLag_ = std::min(maxLag_ + kSincDepth + 1, n - 1);
  window_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    window_[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * kPi * (i + 0.5) / n);
  windowCorrelation_.assign(static_cast<std::size_t>(lastLag_ + 1), 0.0);
  for (int lag = 0; lag <= lastLag_; ++lag) {
    double sum = 0.0;
    for (int i = 0; i + lag < n; ++i) sum += window_[static_cast<std::size_t>(i)] * window_[static_cast<std::size_t>(i + lag)];
    windowCorrelation_[static_cast<std::size_t>(lag)] = sum;
  }
  const double zero = windowCorrelation_[0];
  for (double& v : windowCorrelation_) v /= zero;
  frame_.assign(static_cast<std::size_t>(n), 0.0);
  correlation_.assign(static_cast<std::size_t>(lastLag_ + 1), 0.0);
  return true;
}

double PitchFrameAnalysis::interpolated(double lag) const {
  const int base = static_cast<int>(std::floor(lag));
  const double frac = lag - base;
  if (frac == 0.0 && base >= 0 && base <= lastLag_) return correlation_[static_cast<std::size_t>(base)];
  double sum = 0.0;
  for (int k = base - kSincDepth + 1; k <= base + kSincDepth; ++k) {
    const int index = k < 0 ? -k : k;  // the autocorrelation is even
    if (index > lastLag_) continue;
    const double d = lag - k;
    const double sinc = std::sin(kPi * d) / (kPi * d);
    const double taper = 0.5 + 0.5 * std::cos(kPi * d / (kSincDepth + 0.5));
    sum += correlation_[static_cast<std::size_t>(index)] * sinc * taper;
  }
  return sum;
}

double PitchFrameAnalysis::refinePeak(int lag, double& strength) const {
  // Golden-section search for the top of the interpolated curve near the local maximum.
  const double golden = 0.5 * (std::sqrt(5.0) - 1.0);
  double a = lag - 1.0;
  double b = lag + 1.0;
  double x1 = b - golden * (b - a);
  double x2 = a + golden * (b - a);
  double f1 = interpolated(x1);
  double f2 = interpolated(x2);
  for (int step = 0; step < kGoldenSteps; ++step) {
    if (f1 < f2) {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + golden * (b - a);
      f2 = interpolated(x2);
    } else {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = b - golden * (b - a);
      f1 = interpolated(x1);
    }
  }
  double best = 0.5 * (a + b);
  strength = interpolated(best);
  const double atLag = correlation_[static_cast<std::size_t>(lag)];
  if (strength < atLag) {  // the search left the peak: keep the sample itself
    best = lag;
    strength = atLag;
  }
  return best;
}

int PitchFrameAnalysis::analyse(const float* samples, double peak, PitchCandidate* out) {
  const PitchSettings& s = settings_;
  const int n = windowLength_;
  const int period = static_cast<int>(std::ceil(rate_ / s.floorHz));
  const int mid = n / 2;
  // Local mean over one longest period to both sides of the centre, taken off first.
  const int meanFirst = std::max(0, mid - period);
  const int meanLast = std::min(n - 1, mid + period);
  double mean = 0.0;
  for (int i = meanFirst; i <= meanLast; ++i) mean += samples[i];
  mean /= (meanLast - meanFirst + 1);
  // Local peak within half a longest period of the centre.
  double localPeak = 0.0;
  for (int i = std::max(0, mid - period / 2); i <= std::min(n - 1, mid + period / 2); ++i)
    localPeak = std::max(localPeak, std::fabs(samples[i] - mean));
  const double intensity = peak > 0.0 ? std::min(1.0, localPeak / peak) : 0.0;
  out[0].frequency = 0.0;
  out[0].strength =
      s.voicingThreshold + std::max(0.0, 2.0 - intensity / (s.silenceThreshold / (1.0 + s.voicingThreshold)));
  if (!(localPeak > 0.0) || !std::isfinite(localPeak)) return 1;

  for (int i = 0; i < n; ++i)
    frame_[static_cast<std::size_t>(i)] = (samples[i] - mean) * window_[static_cast<std::size_t>(i)];
  for (int lag = 0; lag <= lastLag_; ++lag) {
    double sum = 0.0;
    const double* f = frame_.data();
    for (int i = 0; i + lag < n; ++i) sum += f[i] * f[i + lag];
    correlation_[static_cast<std::size_t>(lag)] = sum;
  }
  const double zero = correlation_[0];
  if (!(zero > 0.0)) return 1;
  for (int lag = 0; lag <= lastLag_; ++lag)
    correlation_[static_cast<std::size_t>(lag)] /= zero * windowCorrelation_[static_cast<std::size_t>(lag)];

  int count = 1;
  const double* r = correlation_.data();
  for (int lag = minLag_; lag <= maxLag_ && lag + 1 <= lastLag_; ++lag) {
    if (!(r[lag] > 0.5 * s.voicingThreshold && r[lag] > r[lag - 1] && r[lag] >= r[lag + 1])) continue;
    double strength = 0.0;
    const double place = refinePeak(lag, strength);
    if (strength > 1.0) strength = 1.0 / strength;
    const double frequency = rate_ / place;
    if (frequency < s.floorHz || frequency > s.ceilingHz) continue;
    PitchCandidate c{frequency, strength};
    const double rank = strength + s.octaveCost * std::log2(frequency / s.floorHz);
    if (count < s.maxCandidates) {
      out[count++] = c;
      continue;
    }
    // Full: replace the weakest voiced candidate if this one ranks higher.
    int weakest = 1;
    double weakestRank = std::numeric_limits<double>::infinity();
    for (int j = 1; j < count; ++j) {
      const double rj = out[j].strength + s.octaveCost * std::log2(out[j].frequency / s.floorHz);
      if (rj < weakestRank) {
        weakestRank = rj;
        weakest = j;
      }
    }
    if (rank > weakestRank) out[weakest] = c;
  }
  return count;
}

double pathStrength(const PitchCandidate& c, const PitchSettings& s) {
  if (c.frequency == 0.0) return c.strength;
  return c.strength - s.octaveCost * std::log2(s.ceilingHz / c.frequency);
}

double transitionCost(const PitchCandidate& from, const PitchCandidate& to, const PitchSettings& s,
                      double timeStep) {
  const double correction = 0.01 / timeStep;
  const bool fromVoiced = from.frequency > 0.0;
  const bool toVoiced = to.frequency > 0.0;
  if (!fromVoiced && !toVoiced) return 0.0;
  if (fromVoiced != toVoiced) return s.voicedUnvoicedCost * correction;
  return s.octaveJumpCost * correction * std::fabs(std::log2(from.frequency / to.frequency));
}

bool trackPitch(const float* signal, long length, double sampleRate, const PitchSettings& settings,
                double firstTime, double timeStep, int frameCount, double* f0) {
  PitchFrameAnalysis analysis;
  if (!analysis.configure(sampleRate, settings) || !(timeStep > 0.0) || frameCount < 0 || length < 0)
    return false;
  if (frameCount == 0) return true;
  double mean = 0.0;
  for (long i = 0; i < length; ++i) mean += signal[i];
  if (length > 0) mean /= static_cast<double>(length);
  double peak = 0.0;
  for (long i = 0; i < length; ++i) peak = std::max(peak, std::fabs(signal[i] - mean));

  const int n = analysis.windowLength();
  const int cap = settings.maxCandidates;
  const auto frames = static_cast<std::size_t>(frameCount);
  std::vector<float> window(static_cast<std::size_t>(n));
  std::vector<PitchCandidate> candidates(frames * static_cast<std::size_t>(cap));
  std::vector<int> counts(frames);
  std::vector<double> score(frames * static_cast<std::size_t>(cap));
  std::vector<int> from(frames * static_cast<std::size_t>(cap));

  for (int f = 0; f < frameCount; ++f) {
    const double centre = (firstTime + f * timeStep) * sampleRate - 0.5;
    const long start = std::lround(centre - 0.5 * (n - 1));
    for (int i = 0; i < n; ++i) {
      const long j = start + i;
      window[static_cast<std::size_t>(i)] = j >= 0 && j < length ? signal[j] : 0.0f;
    }
    PitchCandidate* c = candidates.data() + static_cast<std::size_t>(f) * cap;
    counts[static_cast<std::size_t>(f)] = analysis.analyse(window.data(), peak, c);
  }

  for (int f = 0; f < frameCount; ++f) {
    const PitchCandidate* c = candidates.data() + static_cast<std::size_t>(f) * cap;
    double* sc = score.data() + static_cast<std::size_t>(f) * cap;
    int* back = from.data() + static_cast<std::size_t>(f) * cap;
    for (int j = 0; j < counts[static_cast<std::size_t>(f)]; ++j) {
      double best = 0.0;
      int bestK = 0;
      if (f > 0) {
        const PitchCandidate* p = c - cap;
        const double* ps = sc - cap;
        best = -std::numeric_limits<double>::infinity();
        for (int k = 0; k < counts[static_cast<std::size_t>(f - 1)]; ++k) {
          const double v = ps[k] - transitionCost(p[k], c[j], settings, timeStep);
          if (v > best) {
            best = v;
            bestK = k;
          }
        }
      }
      sc[j] = best + pathStrength(c[j], settings);
      back[j] = bestK;
    }
  }
  // Back along the best path.
  const int last = frameCount - 1;
  const double* sc = score.data() + static_cast<std::size_t>(last) * cap;
  int j = 0;
  for (int k = 1; k < counts[static_cast<std::size_t>(last)]; ++k)
    if (sc[k] > sc[j]) j = k;
  for (int f = last; f >= 0; --f) {
    f0[f] = candidates[static_cast<std::size_t>(f) * cap + static_cast<std::size_t>(j)].frequency;
    j = from[static_cast<std::size_t>(f) * cap + static_cast<std::size_t>(j)];
  }
  return true;
}

bool LivePitchTracker::configure(double sampleRate, const PitchSettings& settings, double timeStep,
                                 double peakFloor) {
  if (!(timeStep > 0.0) || !(peakFloor > 0.0) || !frames_.configure(sampleRate, settings)) return false;
  timeStep_ = timeStep;
  peakFloor_ = peakFloor;
  decay_ = std::pow(0.5, timeStep / 10.0);
  const auto cap = static_cast<std::size_t>(settings.maxCandidates);
  previous_.assign(cap, PitchCandidate{});
  current_.assign(cap, PitchCandidate{});
  previousScore_.assign(cap, 0.0);
  currentScore_.assign(cap, 0.0);
  reset();
  return true;
}

void LivePitchTracker::reset() {
  count_ = 0;
  peak_ = 0.0;
}

double LivePitchTracker::next(const float* samples) {
  const int n = frames_.windowLength();
  if (n == 0) return 0.0;
  double loudest = 0.0;
  for (int i = 0; i < n; ++i) loudest = std::max(loudest, static_cast<double>(std::fabs(samples[i])));
  if (!std::isfinite(loudest)) return 0.0;
  peak_ = std::max({peak_ * decay_, loudest, peakFloor_});
  const PitchSettings& s = frames_.settings();
  const int count = frames_.analyse(samples, peak_, current_.data());
  double top = -std::numeric_limits<double>::infinity();
  int best = 0;
  for (int j = 0; j < count; ++j) {
    double from = 0.0;
    if (count_ > 0) {
      from = -std::numeric_limits<double>::infinity();
      for (int k = 0; k < count_; ++k)
        from = std::max(from, previousScore_[static_cast<std::size_t>(k)] -
                                  transitionCost(previous_[static_cast<std::size_t>(k)], current_[static_cast<std::size_t>(j)], s, timeStep_));
    }
    const double v = from + pathStrength(current_[static_cast<std::size_t>(j)], s);
    currentScore_[static_cast<std::size_t>(j)] = v;
    if (v > top) {
      top = v;
      best = j;
    }
  }
  // Scores relative to the best, so they never grow without bound.
  for (int j = 0; j < count; ++j) currentScore_[static_cast<std::size_t>(j)] -= top;
  std::swap(previous_, current_);
  std::swap(previousScore_, currentScore_);
  count_ = count;
  return previous_[static_cast<std::size_t>(best)].frequency;
}
