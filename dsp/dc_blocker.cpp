/*
 * Filters blocks in place, carrying the last input and output between calls; setSampleRate must
 * come first, as it sets the pole.
 */
#include "dsp/dc_blocker.h"

#include <cmath>

void DcBlocker::setSampleRate(double sampleRate) {
  constexpr double kTwoPi = 6.283185307179586;
  // At 44100 Hz the pole is exp(-0.001425), about 0.99858; the nearer to 1, the lower the corner.
  r_ = sampleRate > 0.0 ? std::exp(-kTwoPi * kCornerHz / sampleRate) : 0.0;
  reset();
}

void DcBlocker::reset() {
  lastIn_ = 0.0;
  lastOut_ = 0.0;
}

void DcBlocker::process(float* x, int n) {
  for (int t = 0; t < n; ++t) {
    const double in = x[t];
    const double out = in - lastIn_ + r_ * lastOut_;
    lastIn_ = in;
    // Denormals would slow the filter down in long silences.
    lastOut_ = std::fabs(out) < 1e-30 ? 0.0 : out;
    x[t] = static_cast<float>(lastOut_);
  }
}
