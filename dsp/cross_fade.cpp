/*
 * Blends the first half of a new synthesis into the kept tail of the previous one, then keeps the
 * new second half as the next tail.
 */
#include "dsp/cross_fade.h"

#include <algorithm>
#include <cmath>

void crossFadeHalves(float* out, float* tail, const float* hann, int h, CrossFade kind) {
  if (kind == CrossFade::Linear) {
    for (int i = 0; i < h; ++i) {
      out[i] = static_cast<float>(static_cast<double>(hann[h + i]) * tail[i] +
                                  static_cast<double>(hann[i]) * out[i]);
      // out[h + i] is still the input here, as the loop writes only below h.
      tail[i] = out[h + i];
    }
    return;
  }
  // Powers and covariance need a full pass first, because the fade overwrites both halves.
  double pa = 0.0, pb = 0.0, c = 0.0;
  for (int i = 0; i < h; ++i) {
    const double a = tail[i], b = out[i];
    pa += a * a;
    pb += b * b;
    c += a * b;
  }
  // Opposed halves count as unrelated: the gain then stays within the equal-power fade's.
  c = std::max(c, 0.0);
  for (int i = 0; i < h; ++i) {
    const double fadeIn = hann[i], fadeOut = hann[h + i];
    const double made = fadeOut * fadeOut * pa + fadeIn * fadeIn * pb + 2.0 * fadeOut * fadeIn * c;
    const double wanted = fadeOut * pa + fadeIn * pb;
    // Mid-fade with equal powers 1, c = 0 gives sqrt(1 / 0.5) = 1.41 and c = 1 gives 1. Silence
    // keeps a gain of 1.
    const double g = made > 0.0 && wanted > 0.0 ? std::sqrt(wanted / made) : 1.0;
    out[i] = static_cast<float>(g * (fadeOut * tail[i] + fadeIn * out[i]));
    tail[i] = out[h + i];
  }
}
