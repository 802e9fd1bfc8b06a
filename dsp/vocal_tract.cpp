#include "dsp/vocal_tract.h"

#include <cmath>

namespace {
constexpr int kMaxSections = 1024;
}

void computeTractAreas(const float* coefficients, int order, float* areas) {
  const int M = order;
  float P[kMaxSections];  // predictor polynomial, shrinking one degree per stage
  float T[kMaxSections];  // P[0 .. j] reversed, so every update reads the old P
  float K[kMaxSections];  // reflection coefficients, highest stage first

  P[0] = 1.0f;
  for (int k = 1; k <= M; ++k) P[k] = -coefficients[k - 1];

  // Step-down recursion from order M to order 1.
  for (int i = 0; i < M; ++i) {
    const int j = M - i;
    for (int c = 0; c <= j; ++c) T[c] = P[j - c];
    const float k = T[0];
    K[i] = k;
    const double d = 1.0 - static_cast<double>(k) * static_cast<double>(k);
    // |k| >= 1 (or NaN): a large finite factor keeps the recursion going.
    const float g = (d > 0.0) ? static_cast<float>(1.0 / d) : 10000.0f;
    for (int c = 0; c < j; ++c)
      P[c] = static_cast<float>(static_cast<double>(g) *
                                (static_cast<double>(P[c]) - static_cast<double>(k) * static_cast<double>(T[c])));
  }

  // Section sizes from the reflection coefficients; |K| >= 1 leaves 0, inf or NaN as is.
  float* S = T;  // T is free again; the sizes reuse it
  S[0] = 1.0f;
  for (int c = 0; c < M; ++c) {
    const double kc = K[c];
    S[c + 1] = static_cast<float>(static_cast<double>(S[c]) * std::sqrt((1.0 - kc) / (1.0 + kc)));
  }
  const float last = S[M];
  for (int c = 0; c <= M; ++c) S[c] = static_cast<float>(static_cast<double>(S[c]) / static_cast<double>(last));
  for (int c = 0; c <= M; ++c) areas[c] = S[M - c];
  areas[0] = 0.5f;
}
