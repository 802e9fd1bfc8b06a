// A peak limiter for what is played: the output never exceeds kCeiling (just under
// 0 dBFS), and a signal whose samples stay at or below kThreshold (-1 dBFS) passes
// bit for bit. Above the threshold a soft knee bends each sample's peak towards the
// ceiling; the gain that does it falls over a short look-ahead before the peak (the
// samples that follow the block, which the caller already has) and recovers over a
// release, so a loud note is turned down rather than clipped.
//
// The gain at sample t is the mean, over the last L + 1 samples, of an envelope that
// takes at once the smallest gain any of the next L + 1 samples needs and recovers
// exponentially: every term of that mean is at most the gain sample t needs, so the
// mean is too, with no overshoot and no clipping. Numeric only; prepare() allocates,
// nothing else does.
#pragma once

#include <cstdint>
#include <vector>

class PeakLimiter {
 public:
  static constexpr double kThreshold = 0.89125093813374556;  // -1 dBFS
  static constexpr double kCeiling = 253.0 / 256.0;           // -0.10 dBFS, a float exactly
  static constexpr double kAttackSeconds = 0.0015;            // the look-ahead
  static constexpr double kReleaseSeconds = 0.060;            // time constant of the recovery
  static constexpr double kFinishSeconds = 2.0;               // the recovery's last, steady climb

  // Readies blocks of up to `maxBlock` (>= 1) samples at `sampleRate` (> 0) Hz: the
  // look-ahead is `lookAheadSeconds`, at most maxBlock samples. A look-ahead of 0 is for a
  // caller with nothing after the block (each block played as soon as it is made): the
  // gain then falls at once on the sample that needs it, so it never depends on where a
  // block ends. `enabled` false: the samples pass unchanged and only their peak is
  // measured. Allocates; then reset().
  void prepare(double sampleRate, int maxBlock, bool enabled, double lookAheadSeconds = kAttackSeconds);

  // Silence before the next sample; the peak and the count start again.
  void reset();

  // Limits block[0 .. n-1] (n <= maxBlock) in place, continuing from the previous call.
  // `ahead` holds the m samples that follow the block (0 <= m, not changed; the next
  // call's block), from which the gain falls in time for a peak there; fewer than
  // lookAhead() of them only shorten its fall (the ceiling still holds). A sample that is
  // not finite plays as 0. Allocates nothing.
  void process(float* block, int n, const float* ahead, int m);

  // The largest |sample| passed since reset() (after limiting), and the samples whose
  // gain was below 1.
  double peak() const { return peak_; }
  std::int64_t touched() const { return touched_; }
  int lookAhead() const { return lookAhead_; }
  bool enabled() const { return enabled_; }

  // The gain a sample of magnitude `a` needs: 1 up to kThreshold, then the soft knee's
  // f(a) / a, with f rising from kThreshold towards kCeiling and never reaching it.
  static double neededGain(double a);

 private:
  bool enabled_ = true;
  int lookAhead_ = 1;
  int maxBlock_ = 0;
  double release_ = 0.0;           // per-sample factor of the envelope's distance from 1
  double finish_ = 0.0;            // per-sample climb on top, so the gain reaches 1 itself
  double envelope_ = 1.0;          // the last sample's envelope
  std::vector<double> ring_;       // the last lookAhead_ + 1 envelopes
  int ringAt_ = 0;
  double ringSum_ = 0.0;
  int ringBelow_ = 0;              // of them below 1: none, and the gain is exactly 1
  std::vector<double> need_;       // the needed gains of the block and the look-ahead
  std::vector<int> window_;        // the running minimum's candidates (indices into need_)
  double peak_ = 0.0;
  std::int64_t touched_ = 0;
};
