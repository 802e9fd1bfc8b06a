// Samples no voice or instrument holds: NaN, infinities and magnitudes beyond 1e3 (a float
// file may hold anything). One such sample would spread through the analysis and the
// synthesis filter's state into all that follows; replaced by 0 it is a click at most.
#pragma once

#include <cstddef>

constexpr float kLargestSample = 1e3f;

// Replaces every sample of `samples[0 .. count)` that is not within +-kLargestSample (NaN
// included) by 0. Returns how many it replaced. Any thread; allocates nothing; real-time safe.
std::size_t replaceWildSamples(float* samples, std::size_t count);

// Whether every value of `values[0 .. count)` is finite. Real-time safe.
bool allFinite(const float* values, std::size_t count);
