#include "dsp/cross_fade.h"

#include <cmath>

void crossFadeHalves(float* out, float* tail, const float* hann, int h, CrossFade kind) {
  if (kind == CrossFade::Linear) {
    for (int i = 0; i < h; ++i) {
      out[i] = static_cast<float>(static_cast<double>(hann[h + i]) * tail[i] +
                                  static_cast<double>(hann[i]) * out[i]);
      tail[i] = out[h + i];
    }
    return;
  }
  for (int i = 0; i < h; ++i) {
    const double fadeIn = std::sqrt(static_cast<double>(hann[i]));
    const double fadeOut = std::sqrt(static_cast<double>(hann[h + i]));
    out[i] = static_cast<float>(fadeOut * tail[i] + fadeIn * out[i]);
    tail[i] = out[h + i];
  }
}
