#include "dsp/peak_limiter.h"

#include <algorithm>
#include <cmath>

double PeakLimiter::neededGain(double a) {
  if (!(a > kThreshold)) return 1.0;
  if (!std::isfinite(a)) return 0.0;
  // The knee: slope 1 at the threshold, flattening towards the ceiling.
  const double room = kCeiling - kThreshold;
  return (kThreshold + room * std::tanh((a - kThreshold) / room)) / a;
}

void PeakLimiter::prepare(double sampleRate, int maxBlock, bool enabled, double lookAheadSeconds) {
  enabled_ = enabled;
  maxBlock_ = std::max(1, maxBlock);
  lookAhead_ = lookAheadSeconds > 0.0
                   ? std::clamp(static_cast<int>(std::lround(lookAheadSeconds * sampleRate)), 1, maxBlock_)
                   : 0;
  release_ = std::exp(-1.0 / (kReleaseSeconds * sampleRate));
  finish_ = 1.0 / (kFinishSeconds * sampleRate);
  ring_.assign(static_cast<std::size_t>(lookAhead_) + 1, 1.0);
  need_.assign(static_cast<std::size_t>(maxBlock_ + lookAhead_), 1.0);
  window_.assign(need_.size(), 0);
  reset();
}

void PeakLimiter::reset() {
  std::fill(ring_.begin(), ring_.end(), 1.0);
  ringAt_ = 0;
  ringSum_ = static_cast<double>(ring_.size());
  ringBelow_ = 0;
  envelope_ = 1.0;
  peak_ = 0.0;
  touched_ = 0;
}

void PeakLimiter::process(float* block, int n, const float* ahead, int m) {
  n = std::clamp(n, 0, maxBlock_);
  for (int t = 0; t < n; ++t)
    if (!std::isfinite(block[t])) block[t] = 0.0f;
  if (!enabled_ || n == 0) {
    for (int t = 0; t < n; ++t) peak_ = std::max(peak_, static_cast<double>(std::fabs(block[t])));
    return;
  }
  const int L = lookAhead_;
  const int span = n + L;
  for (int t = 0; t < span; ++t) {
    double a = 0.0;
    if (t < n) a = std::fabs(static_cast<double>(block[t]));
    else if (ahead != nullptr && t - n < m) a = std::fabs(static_cast<double>(ahead[t - n]));
    need_[static_cast<std::size_t>(t)] = neededGain(a);
  }
  const int length = static_cast<int>(ring_.size());  // L + 1
  // The running minimum of need over [t, t + L]: candidates in increasing order of index
  // and of need, the front the smallest.
  int front = 0, back = 0;
  int next = 0;  // the next index of need to enter the window
  for (int t = 0; t < n; ++t) {
    for (; next <= t + L; ++next) {
      const double v = need_[static_cast<std::size_t>(next)];
      while (back > front && need_[static_cast<std::size_t>(window_[static_cast<std::size_t>(back - 1)])] >= v) --back;
      window_[static_cast<std::size_t>(back++)] = next;
    }
    while (window_[static_cast<std::size_t>(front)] < t) ++front;
    const double lowest = need_[static_cast<std::size_t>(window_[static_cast<std::size_t>(front)])];
    // Down at once, back up towards 1 slowly; the steady climb on top ends the recovery
    // (an exponential alone never does), so the gain returns to exactly 1 after a peak.
    double e = std::min(1.0, 1.0 - (1.0 - envelope_) * release_ + finish_);
    e = std::min(e, lowest);
    envelope_ = e;
    double& slot = ring_[static_cast<std::size_t>(ringAt_)];
    if (slot < 1.0) --ringBelow_;
    if (e < 1.0) ++ringBelow_;
    ringSum_ += e - slot;
    slot = e;
    if (++ringAt_ == length) ringAt_ = 0;
    double gain = 1.0;
    if (ringBelow_ == 0) {
      ringSum_ = static_cast<double>(length);  // no rounding left over from the last peak
    } else {
      gain = std::min(1.0, ringSum_ / length);
      ++touched_;
    }
    double y = static_cast<double>(block[t]) * gain;
    // The mean never exceeds the gain this sample needs; only rounding could go past.
    if (y > kCeiling) y = kCeiling;
    if (y < -kCeiling) y = -kCeiling;
    block[t] = static_cast<float>(y);
    peak_ = std::max(peak_, std::fabs(static_cast<double>(block[t])));
  }
}
