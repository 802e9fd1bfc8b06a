// Vocal tract sizes: the listed cases, and reflection coefficients chosen here, turned
// into a predictor by the step-up recursion, come back as the expected section sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/lpc.h"
#include "dsp/vocal_tract.h"
#include "tests/support/speech.h"

namespace {

// Predictor coefficients (prediction = sum c[m] x[t-1-m]) of the lattice whose stage s
// (1-based) has reflection coefficient k[s-1], built up stage by stage.
std::vector<float> predictorFromReflections(const std::vector<double>& k) {
  std::vector<double> p = {1.0};  // polynomial 1 - sum c[m] z^-(m+1)
  for (std::size_t s = 1; s <= k.size(); ++s) {
    std::vector<double> next(s + 1);
    next[0] = 1.0;
    for (std::size_t c = 1; c < s; ++c) next[c] = p[c] + k[s - 1] * p[s - c];
    next[s] = k[s - 1];
    p = next;
  }
  std::vector<float> coefficients(k.size());
  for (std::size_t m = 0; m < k.size(); ++m) coefficients[m] = static_cast<float>(-p[m + 1]);
  return coefficients;
}

std::vector<float> areasOf(const std::vector<float>& coefficients) {
  const int M = static_cast<int>(coefficients.size());
  std::vector<float> areas(M + 2, -3.0f);
  computeTractAreas(coefficients.data(), M, areas.data());
  EXPECT_EQ(areas[M + 1], -3.0f) << "wrote beyond M + 1 values";
  areas.resize(M + 1);
  return areas;
}

}  // namespace

TEST(VocalTract, SilentFrameIsAUniformTube) {
  for (int M : {1, 2, 10, 100, 1023}) {
    const std::vector<float> areas = areasOf(std::vector<float>(M, 0.0f));
    EXPECT_EQ(areas[0], 0.5f);
    for (int c = 1; c <= M; ++c) ASSERT_EQ(areas[c], 1.0f) << M << " " << c;
  }
}

TEST(VocalTract, FirstOrder) {
  for (float a : {0.5f, -0.3f, 0.9f, -0.99f, 0.0f}) {
    const std::vector<float> areas = areasOf({a});
    EXPECT_EQ(areas[0], 0.5f);
    EXPECT_NEAR(areas[1], std::sqrt((1.0 - a) / (1.0 + a)), 1e-6 * std::sqrt((1.0 - a) / (1.0 + a))) << a;
  }
}

// |k| >= 1: the factor 10000 keeps the recursion going and the sizes are stored as they
// come, 0, infinite or NaN; areas[0] stays 0.5.
TEST(VocalTract, UnitReflectionGivesUnguardedSizes) {
  std::vector<float> areas = areasOf({1.0f});  // K = -1: S[1] = sqrt(2/0)
  EXPECT_EQ(areas[0], 0.5f);
  EXPECT_EQ(areas[1], 0.0f);
  areas = areasOf({-1.0f});  // K = +1: S[1] = 0, so S[0] / S[1] is infinite
  EXPECT_EQ(areas[0], 0.5f);
  EXPECT_TRUE(std::isinf(areas[1]));
  areas = areasOf({2.0f});  // K = -2: root of a negative number
  EXPECT_EQ(areas[0], 0.5f);
  EXPECT_TRUE(std::isnan(areas[1]));
  // A unit reflection in a higher-order predictor: still M + 1 values, areas[0] = 0.5.
  areas = areasOf(predictorFromReflections({0.3, -0.2, 1.0}));
  EXPECT_EQ(areas[0], 0.5f);
}

TEST(VocalTract, RecoversTheSectionsOfKnownReflections) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> u(-0.8, 0.8);
  for (int M : {2, 5, 10, 30}) {
    std::vector<double> k(M);
    for (double& v : k) v = u(rng);
    const std::vector<float> areas = areasOf(predictorFromReflections(k));
    // The step-down meets the highest stage first: K[i] = k[M - 1 - i].
    std::vector<double> S(M + 1);
    S[0] = 1.0;
    for (int c = 0; c < M; ++c) {
      const double K = k[M - 1 - c];
      S[c + 1] = S[c] * std::sqrt((1.0 - K) / (1.0 + K));
    }
    EXPECT_EQ(areas[0], 0.5f);
    for (int c = 1; c <= M; ++c) {
      const double want = S[M - c] / S[M];
      // Single-precision coefficients and recursion: relative error grows with the order.
      ASSERT_NEAR(areas[c], want, 2e-4 * M * want) << "order " << M << " section " << c;
    }
  }
}

// The autocorrelation method gives a minimum-phase predictor (every |k| < 1), so the tract
// of every analysed frame of real speech is a chain of finite, positive sections.
TEST(VocalTract, AnalysedSpeechGivesFiniteSections) {
  const std::vector<float> speech = loadSpeech("hts1a", 22050);
  ASSERT_GT(speech.size(), 40000u);
  Lpc* lpc = Lpc::create();
  for (int order : {10, 30, 100}) {
    int frames = 0;
    for (std::size_t s = 0; s + 2048 <= speech.size(); s += 1024) {
      std::vector<float> c(order), areas(order + 1);
      float gain = 0.0f, pitch = 0.0f;
      lpc->analyze(speech.data() + s, 2048, c.data(), order, gain, pitch, nullptr);
      if (gain == 0.0f) continue;  // digital silence
      ++frames;
      computeTractAreas(c.data(), order, areas.data());
      EXPECT_EQ(areas[0], 0.5f);
      for (int i = 1; i <= order; ++i)
        ASSERT_TRUE(std::isfinite(areas[i]) && areas[i] > 0.0f) << "order " << order << " frame " << s << " section " << i;
    }
    EXPECT_GT(frames, 30);
  }
  delete lpc;
}
