/*
 * Two plain scans over a float buffer, one mending it in place, the other stopping at the first
 * value that fails.
 */
#include "dsp/sample_guard.h"

#include <cmath>

std::size_t replaceWildSamples(float* samples, std::size_t count) {
  std::size_t replaced = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The negated test also catches NaN, which fails every comparison.
    if (!(samples[i] >= -kLargestSample && samples[i] <= kLargestSample)) {
      samples[i] = 0.0f;
      ++replaced;
    }
  }
  return replaced;
}

// Finite but huge values pass: 1e30 gives true here.
bool allFinite(const float* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}
