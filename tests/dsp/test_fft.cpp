// Window and transforms, checked against a plain DFT and the closed-form spectra.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/fft.h"

namespace {

// Tests the real and complex transforms, the bit-reversal step and the Hann window against slow
// reference sums in double precision or closed-form values. The real transform works in place on
// 2n samples and packs its spectrum into the same 2n floats, which packedDft reproduces. Forward
// transforms use a positive exponent and carry all the scaling needed for a forward and inverse
// pair to return its input. Random inputs have fixed seeds, so failures repeat.
constexpr double kPi = 3.14159265358979323846;

// The packed spectrum of 2n real samples, from the definition, in double precision.
std::vector<double> packedDft(const std::vector<float>& s) {
  const std::size_t L = s.size();
  const std::size_t n = L / 2;
  std::vector<double> out(L, 0.0);
  for (std::size_t k = 0; k <= n; ++k) {
    double re = 0.0, im = 0.0;
    for (std::size_t t = 0; t < L; ++t) {
      // Reducing k * t modulo L keeps the angle within one turn, so large products cost no
      // precision in the sine and cosine.
      const double a = 2.0 * kPi * static_cast<double>((k * t) % L) / static_cast<double>(L);
      re += s[t] * std::cos(a);
      im += s[t] * std::sin(a);
    }
    re /= static_cast<double>(L);
    im /= static_cast<double>(L);
    // Bins 0 and n of a real signal have no imaginary part, so the real part of bin n takes slot
    // 1, where bin 0's imaginary part would go. That makes n + 1 bins fit in 2n floats.
    if (k == 0) out[0] = re;
    else if (k == n) out[1] = re;
    else {
      out[2 * k] = re;
      out[2 * k + 1] = im;
    }
  }
  return out;
}

std::vector<float> randomSignal(std::size_t L, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> s(L);
  for (float& v : s) v = u(rng);
  return s;
}

}  // namespace

TEST(RealFft, ForwardMatchesPlainDft) {
  for (int n : {1, 2, 4, 8, 32, 256, 1024}) {
    const std::vector<float> s = randomSignal(2 * n, 11 + n);
    const std::vector<double> want = packedDft(s);
    std::vector<float> x = s;
    realFft(x.data(), n, true);
    // Each bin averages 2n terms of size <= 1; single-precision rounding through
    // log2(2n) stages stays well inside 1e-6.
    for (int i = 0; i < 2 * n; ++i) ASSERT_NEAR(x[i], want[i], 1e-6) << "n " << n << " float " << i;
  }
}

TEST(RealFft, ForwardThenInverseReturnsTheSamples) {
  for (int n : {1, 2, 4, 16, 128, 1024}) {
    const std::vector<float> s = randomSignal(2 * n, 5 + n);
    std::vector<float> x = s;
    realFft(x.data(), n, true);
    // No rescaling follows, because the forward pass has already divided by 2n.
    realFft(x.data(), n, false);
    for (int i = 0; i < 2 * n; ++i) ASSERT_NEAR(x[i], s[i], 2e-6) << "n " << n << " sample " << i;
  }
}

TEST(RealFft, TwoSamples) {
  std::vector<float> x = {3.0f, 1.0f};
  realFft(x.data(), 1, true);
  // Bin 0 is the mean, (3 + 1) / 2 = 2, and bin n is the alternating mean, (3 - 1) / 2 = 1.
  EXPECT_FLOAT_EQ(x[0], 2.0f);
  EXPECT_FLOAT_EQ(x[1], 1.0f);
}

namespace {
struct SpectrumCase {
  const char* name;
  int kind;  // 0 constant, 1 alternating, 2 cos k, 3 sin k
  int k;
  int expectedFloat;
  float expectedValue;
};
class RealFftSpectra : public ::testing::TestWithParam<SpectrumCase> {};
}  // namespace

TEST_P(RealFftSpectra, OnlyTheListedFloatIsNonZero) {
  const SpectrumCase& c = GetParam();
  for (int n : {8, 1024}) {
    const int L = 2 * n;
    std::vector<float> x(L);
    for (int t = 0; t < L; ++t) {
      // The wave makes exactly k cycles in L samples, so nothing leaks into other bins. The listed
      // k stay at 7 or less, below n even for n = 8.
      const double a = 2.0 * kPi * c.k * t / L;
      x[t] = c.kind == 0 ? 1.0f
             : c.kind == 1 ? (t % 2 ? -1.0f : 1.0f)
             : c.kind == 2 ? static_cast<float>(std::cos(a))
                           : static_cast<float>(std::sin(a));
    }
    realFft(x.data(), n, true);
    // Negative codes are resolved from k: cos3 gives float 2 * 3 = 6, and sin5 gives 2 * 5 + 1 =
    // 11.
    const int where = c.expectedFloat < 0 ? 2 * c.k + (c.expectedFloat == -2 ? 1 : 0) : c.expectedFloat;
    for (int i = 0; i < L; ++i)
      ASSERT_NEAR(x[i], i == where ? c.expectedValue : 0.0f, 1e-6) << "n " << n << " float " << i;
  }
}

// expectedFloat -1 means float 2k, -2 float 2k + 1.
INSTANTIATE_TEST_SUITE_P(
    Listed, RealFftSpectra,
    ::testing::Values(SpectrumCase{"constant", 0, 0, 0, 1.0f}, SpectrumCase{"alternating", 1, 0, 1, 1.0f},
                      SpectrumCase{"cos1", 2, 1, -1, 0.5f}, SpectrumCase{"cos3", 2, 3, -1, 0.5f},
                      SpectrumCase{"cos7", 2, 7, -1, 0.5f}, SpectrumCase{"sin1", 3, 1, -2, 0.5f},
                      SpectrumCase{"sin5", 3, 5, -2, 0.5f}, SpectrumCase{"sin7", 3, 7, -2, 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComplexFft, MatchesItsDefinitionBothWays) {
  for (int n : {1, 2, 8, 64}) {
    const std::vector<float> z = randomSignal(2 * n, 40 + n);
    for (bool forward : {true, false}) {
      std::vector<float> x = z;
      complexFft(x.data(), n, forward);
      for (int k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (int j = 0; j < n; ++j) {
          const double a = (forward ? 2.0 : -2.0) * kPi * ((j * k) % n) / n;
          sum += std::complex<double>(z[2 * j], z[2 * j + 1]) * std::polar(1.0, a);
        }
        // The factors 1 / (2n) and 2 multiply to 1 / n, which cancels the n that a forward and
        // inverse pair of sums brings in.
        sum *= forward ? 1.0 / (2.0 * n) : 2.0;
        // The inverse sums n terms without dividing by n, so its rounding error, and with it the
        // tolerance, grows with n.
        const double tol = forward ? 1e-6 : 2e-5 * n;
        ASSERT_NEAR(x[2 * k], sum.real(), tol) << n << " " << forward << " " << k;
        ASSERT_NEAR(x[2 * k + 1], sum.imag(), tol) << n << " " << forward << " " << k;
      }
    }
  }
}

TEST(BitReverse, SwapsComplexValuesByReversedIndex) {
  const int count = 16;  // complex values, 4 index bits
  std::vector<float> x(2 * count);
  for (int j = 0; j < count; ++j) {
    x[2 * j] = static_cast<float>(j);
    x[2 * j + 1] = static_cast<float>(100 + j);
  }
  // The length counts floats, not complex values: 32 here for 16 pairs.
  bitReverse(x.data(), 2 * count);
  for (int j = 0; j < count; ++j) {
    int rev = 0;
    for (int b = 0; b < 4; ++b)
      if (j & (1 << b)) rev |= 1 << (3 - b);
    // Each pair was filled with its own index, so the value found tells where it came from: slot 1
    // (0001) must hold 8 (1000), while 6 (0110) stays put.
    EXPECT_EQ(x[2 * j], static_cast<float>(rev));
    EXPECT_EQ(x[2 * j + 1], static_cast<float>(100 + rev));
  }
}

TEST(HannWindow, PeriodicWindowOf2048) {
  const std::uint32_t n = 2048;
  std::vector<float> w(n + 1, -7.0f);
  makeHannWindow(w.data(), n);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[1024], 1.0f);
  // Symmetry is about n / 2, and the closing zero at index n is not stored. The last value
  // therefore equals w[1], about 2.4e-6, instead of 0.
  EXPECT_EQ(w[n - 1], w[1]);
  EXPECT_GT(w[n - 1], 0.0f);
  EXPECT_LT(w[n - 1], 1e-5f);
  EXPECT_EQ(w[n], -7.0f);  // nothing beyond n
  for (std::uint32_t i = 0; i < n; ++i)
    ASSERT_NEAR(w[i], 0.5 * (1.0 - std::cos(2.0 * kPi * i / n)), 1e-7) << i;
}

TEST(HannWindow, HalvesAreComplementaryFades) {
  for (std::uint32_t n : {2u, 16u, 1024u, 2048u}) {
    std::vector<float> w(n);
    makeHannWindow(w.data(), n);
    // Moving by n / 2 flips the cosine's sign, so the two values sum to 1. The tolerance is about
    // one float step at 1.
    for (std::uint32_t i = 0; i < n / 2; ++i) ASSERT_NEAR(w[i] + w[i + n / 2], 1.0f, 1.2e-7) << n << " " << i;
  }
}

TEST(HannWindow, ZeroLengthWritesNothing) {
  float w[2] = {5.0f, 6.0f};
  float d[2] = {2.0f, 3.0f};
  makeHannWindow(w, 0);
  applyWindow(d, w, 0);
  EXPECT_EQ(w[0], 5.0f);
  EXPECT_EQ(d[0], 2.0f);
}

TEST(ApplyWindow, MultipliesElementByElement) {
  std::vector<float> data = {1.0f, -2.0f, 3.0f, 4.0f, 9.0f};
  const std::vector<float> window = {0.0f, 0.5f, 2.0f, -1.0f, 5.0f};
  // The count of 4 leaves the fifth element out: it stays 9, where multiplying would give 45.
  applyWindow(data.data(), window.data(), 4);
  EXPECT_EQ(data, (std::vector<float>{0.0f, -1.0f, 6.0f, -4.0f, 9.0f}));
}
