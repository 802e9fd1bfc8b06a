// The load client's signal: the noise floor stays within its peak and centred on zero, the
// overload is the speech made loud and clipped at full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "tests/clients/load_signal.h"

namespace {

TEST(LoadSignal, NoiseFloorStaysWithinItsPeakAndAveragesZero) {
  for (const float peak : {1e-7f, 1e-5f, 1e-3f}) {
    std::uint32_t state = 12345;
    double sum = 0, sumSquares = 0, largest = 0;
    int below = 0, above = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
      const float v = loadSample(0.0f, nextLoadRandom(state), LoadSignal{1.0f, peak, 0.0f});
      sum += v;
      sumSquares += double(v) * v;
      largest = std::fmax(largest, std::fabs(v));
      (v < 0 ? below : above) += 1;
    }
    EXPECT_LE(largest, peak * 1.0001) << peak;
    EXPECT_GE(largest, peak * 0.99) << peak;  // the steps reach the peak
    EXPECT_NEAR(sum / n, 0.0, peak * 0.01) << peak;
    // Uniform over -peak ... +peak: RMS peak / sqrt(3).
    EXPECT_NEAR(std::sqrt(sumSquares / n), peak / std::sqrt(3.0), peak * 0.01) << peak;
    EXPECT_NEAR(double(below) / n, 0.5, 0.01) << peak;
  }
}

TEST(LoadSignal, NormalLoadIsTheSpeechPlusItsFloor) {
  std::uint32_t state = 7;
  for (const float speech : {-0.9f, -0.1f, 0.0f, 0.05f, 0.7f}) {
    const float v = loadSample(speech, nextLoadRandom(state), normalLoad());
    EXPECT_NEAR(v, speech, 1.01e-5f);
    EXPECT_NE(loadSample(0.0f, 1000u + 2001u * 5u + 1u, normalLoad()), 0.0f);
  }
}

TEST(LoadSignal, OverloadIsThirtyTimesLouderAndClippedAtFullScale) {
  struct Case { float speech, expected; };
  const Case cases[] = {{0.01f, 0.3f}, {-0.02f, -0.6f}, {0.04f, 1.0f}, {-0.5f, -1.0f},
                        {2.0f, 1.0f}, {0.0f, 0.0f}};
  std::uint32_t state = 99;
  for (const Case& c : cases) {
    const float v = loadSample(c.speech, nextLoadRandom(state), overloadLoad());
    EXPECT_NEAR(v, c.expected, 2e-5f) << c.speech;
    EXPECT_LE(std::fabs(v), 1.0f) << c.speech;
  }
}

}  // namespace
