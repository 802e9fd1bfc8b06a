// Moving a predictor's envelope along the frequency axis, not its pitch: the all-pole
// envelope 1 / |A(w)|^2 sampled at kBins frequencies, read at w / 2^(semitones / 12)
// (everything it holds moves up or down by that factor; past the half rate the last value
// holds), its autocorrelation by a cosine sum, and a predictor of the same order fitted
// to it by Levinson-Durbin. The new predictor is stable by construction (a positive
// spectrum's autocorrelation). Numeric only; allocates nothing (fixed arrays).
#pragma once

constexpr int kFormantShiftMaxOrder = 128;

class FormantShifter {
 public:
  static constexpr int kBins = 512;  // from 0 to the half rate, both included

  // coefficients[0 .. order) (A(z) = 1 - sum c[m] z^-(m+1), order 1 ... kFormantShiftMaxOrder)
  // replaced by the shifted envelope's predictor; `powerRatio` receives the shifted
  // envelope's white-noise power over the original's (for a synthesis that scales by a
  // gain). A shift of 0, or an envelope that cannot be fitted, leaves them as they were
  // (ratio 1). `semitones` -24 ... 24.
  void shift(float* coefficients, int order, double semitones, double& powerRatio);

 private:
  double power_[kBins + 1] = {};
  double warped_[kBins + 1] = {};
  double r_[kFormantShiftMaxOrder + 1] = {};
  double a_[kFormantShiftMaxOrder + 1] = {};
  double previous_[kFormantShiftMaxOrder + 1] = {};
};
