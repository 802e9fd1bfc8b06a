#include "dsp/emphasis.h"

void preEmphasis(float* x, int n, float c) {
  const double cd = c;
  // Backwards, so x[k - 1] still holds its input value when x[k] is rewritten.
  for (int k = n - 1; k >= 1; --k)
    x[k] = static_cast<float>(static_cast<double>(x[k]) - cd * static_cast<double>(x[k - 1]));
}

void deEmphasis(float* x, int n, float c) {
  const double cd = c;
  const double rest = 1.0 - cd;
  for (int k = n - 1; k >= 1; --k)
    x[k] = static_cast<float>(cd * static_cast<double>(x[k]) + rest * static_cast<double>(x[k - 1]));
}
