// A one-pole DC blocker for the played output: y[t] = x[t] - x[t-1] + r * y[t-1], a
// high-pass whose corner lies far below the voice (10 Hz), so the played sound carries no
// DC. Numeric only; the state carries from one block to the next.
#pragma once

class DcBlocker {
 public:
  static constexpr double kCornerHz = 10.0;

  // Sets the pole for `sampleRate` > 0 Hz (corner kCornerHz) and clears the state.
  // Allocates nothing.
  void setSampleRate(double sampleRate);
  // Clears the state (silence before the first sample).
  void reset();
  // Filters x[0 .. n-1] in place, continuing from the previous call. n <= 0: nothing.
  // Allocates nothing.
  void process(float* x, int n);

  double pole() const { return r_; }

 private:
  double r_ = 0.0;
  double lastIn_ = 0.0;
  double lastOut_ = 0.0;
};
