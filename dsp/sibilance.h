// The voice's own high band, for what a talkbox lets through on consonants: a
// linear-phase high-pass (a windowed sinc of kTaps, its delay taken off) from about 4 kHz
// (at most 0.42 of the rate), added into a frame at a gain. Numeric only; configure()
// at set-up, add() allocates nothing.
#pragma once

class SibilanceBand {
 public:
  static constexpr int kTaps = 63;
  static constexpr double kCutoffHz = 4000.0;

  // The filter for `sampleRate` Hz (> 0). At rates where nothing lies above the cutoff
  // the band is empty and add() adds nothing.
  void configure(double sampleRate);

  // out[t] += gain * highpass(x)[t] for t < n, x read within x[0 .. n) only (the samples
  // beyond its ends taken as 0).
  void add(const float* x, int n, double gain, float* out) const;

  bool empty() const { return empty_; }

 private:
  double taps_[kTaps] = {};
  bool empty_ = true;
};
