// Level matching of the played output: each block is brought to a target RMS by a gain
// that moves smoothly (a ramp over the block's first kRampSamples samples from the previous
// block's gain), chosen so that the block's RMS after the ramp is the target exactly.
// Numeric only.
#pragma once

class LevelMatcher {
 public:
  static constexpr int kRampSamples = 256;

  // Scales x[0 .. n-1] in place: the gain ramps from the previous call's end gain to a
  // gain g (reached at sample kRampSamples - 1, or the last), with g >= 0 chosen so that the RMS of the result is
  // `target`; g is at most `limit`. A silent block, or a target of 0 with nothing to
  // ramp from, leaves the gain where it was. Allocates nothing.
  void process(float* x, int n, double target, double limit);
  void reset() { gain_ = 1.0; }
  double gain() const { return gain_; }

 private:
  double gain_ = 1.0;
};
