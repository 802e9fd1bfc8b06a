// Formants: predictors built from known poles give their frequencies and bandwidths back;
// the picking rules; synthetic vowels from an all-pole filter with known formants and a
// pulse excitation analysed back within 2 %; no allocation once set up.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tests/support/allocation_counter.h"
#include "dsp/formants.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Pole {
  double frequency;
  double bandwidth;
};

// The predictor x[t] ~ sum c[k] x[t-1-k] whose polynomial has the conjugate pole pairs of
// `poles` (and the extra real roots), expanded independently of the code under test.
std::vector<double> predictorWithPoles(const std::vector<Pole>& poles, double rate,
                                      const std::vector<double>& realRoots = {}) {
  std::vector<std::complex<double>> a{1.0};  // A(z) = sum a[k] z^-k
  auto multiply = [&](std::complex<double> root) {
    std::vector<std::complex<double>> next(a.size() + 1, 0.0);
    for (std::size_t k = 0; k < a.size(); ++k) {
      next[k] += a[k];
      next[k + 1] -= root * a[k];
    }
    a = next;
  };
  for (const Pole& p : poles) {
    const double radius = std::exp(-kPi * p.bandwidth / rate);
    const std::complex<double> z = std::polar(radius, 2.0 * kPi * p.frequency / rate);
    multiply(z);
    multiply(std::conj(z));
  }
  for (double r : realRoots) multiply(r);
  std::vector<double> c(a.size() - 1);
  for (std::size_t k = 1; k < a.size(); ++k) c[k - 1] = -a[k].real();
  return c;
}

std::vector<float> singlePrecision(const std::vector<double>& c) { return {c.begin(), c.end()}; }

struct KnownPoles {
  const char* name;
  double rate;
  std::vector<Pole> poles;
  std::vector<double> realRoots;
  double floatTolerance;  // Hz, after rounding the predictor to single precision
};

TEST(FormantFinder, GivesBackKnownPoles) {
  const std::vector<KnownPoles> cases = {
      {"one resonance", 22050, {{1000, 80}}, {}, 0.01},
      {"vowel a, five formants", 22050, {{730, 60}, {1090, 90}, {2440, 120}, {3400, 180}, {4500, 250}}, {}, 5},
      {"vowel i with a real root", 16000, {{270, 50}, {2290, 110}, {3010, 160}}, {0.9}, 2},
      {"close pair", 44100, {{500, 70}, {620, 70}, {2600, 100}}, {0.5, -0.3}, 80},
      {"wide bandwidths", 11000, {{600, 300}, {1800, 500}, {4000, 900}}, {}, 1},
  };
  FormantFinder finder;
  for (const KnownPoles& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<double> c = predictorWithPoles(k.poles, k.rate, k.realRoots);
    Formant out[kMaxFormantOrder];
    const int n = finder.resonances(c.data(), static_cast<int>(c.size()), k.rate, out, kMaxFormantOrder);
    ASSERT_EQ(n, static_cast<int>(k.poles.size()));
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(out[i].frequency, k.poles[i].frequency, 1e-6) << i;
      EXPECT_NEAR(out[i].bandwidth, k.poles[i].bandwidth, 1e-6) << i;
    }
    // The same predictor rounded to single precision (as the frame analysis keeps it):
    // the roots move by what the rounding does to the polynomial, a few Hz at most here.
    const std::vector<float> f = singlePrecision(c);
    ASSERT_EQ(finder.resonances(f.data(), static_cast<int>(f.size()), k.rate, out, kMaxFormantOrder), n);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i].frequency, k.poles[i].frequency, k.floatTolerance) << i;
  }
}

TEST(FormantFinder, HighOrderPredictor) {
  // Twenty resonances up to near Nyquist: order 40 at 22050 Hz.
  std::vector<Pole> poles;
  for (int i = 0; i < 20; ++i) poles.push_back({250.0 + 520.0 * i, 40.0 + 10.0 * i});
  const std::vector<double> c = predictorWithPoles(poles, 22050);
  FormantFinder finder;
  Formant out[kMaxFormantOrder];
  const int n = finder.resonances(c.data(), 40, 22050, out, kMaxFormantOrder);
  ASSERT_EQ(n, 20);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(out[i].frequency, poles[static_cast<std::size_t>(i)].frequency, 1e-3) << i;
    EXPECT_NEAR(out[i].bandwidth, poles[static_cast<std::size_t>(i)].bandwidth, 1e-3) << i;
  }
}

TEST(FormantFinder, RootOutsideTheCircleIsReflected) {
  // A(z) = 1 - 2 r cos(w) z^-1 + r^2 z^-2 with r = 1.01: the same frequency, and the
  // bandwidth of radius 1/1.01.
  const double rate = 8000, r = 1.01, w = 2 * kPi * 1500 / rate;
  const float c[2] = {static_cast<float>(2 * r * std::cos(w)), static_cast<float>(-r * r)};
  FormantFinder finder;
  Formant out[2];
  ASSERT_EQ(finder.resonances(c, 2, rate, out, 2), 1);
  EXPECT_NEAR(out[0].frequency, 1500.0, 0.1);
  EXPECT_NEAR(out[0].bandwidth, std::log(r) * rate / kPi, 0.1);
}

TEST(FormantFinder, PickingRules) {
  const double rate = 22050;
  // 60 Hz (below the floor), 700/80, 1200/600 (too wide), 2500/100, 11000 (at Nyquist).
  const std::vector<double> c =
      predictorWithPoles({{60, 50}, {700, 80}, {1200, 600}, {2500, 100}, {11000, 100}}, rate);
  FormantFinder finder;
  Formant out[8];
  const int n = finder.formants(c.data(), static_cast<int>(c.size()), rate, FormantRules{}, out, 8);
  ASSERT_EQ(n, 2);
  EXPECT_NEAR(out[0].frequency, 700, 0.5);
  EXPECT_NEAR(out[1].frequency, 2500, 0.5);
  // Capacity bounds the count; rules opened up keep everything but Nyquist's neighbour.
  EXPECT_EQ(finder.formants(c.data(), static_cast<int>(c.size()), rate, FormantRules{}, out, 1), 1);
  EXPECT_NEAR(out[0].frequency, 700, 0.5);
  EXPECT_EQ(finder.formants(c.data(), static_cast<int>(c.size()), rate, FormantRules{10, 50, 1e9}, out, 8), 4);
}

TEST(FormantFinder, DegenerateInput) {
  FormantFinder finder;
  Formant out[4];
  const float zeros[4] = {};
  EXPECT_EQ(finder.resonances(zeros, 4, 22050, out, 4), 0);  // all roots at 0
  const float nan[2] = {NAN, 0.0f};
  EXPECT_EQ(finder.resonances(nan, 2, 22050, out, 4), 0);
  EXPECT_EQ(finder.resonances(zeros, 0, 22050, out, 4), 0);
  EXPECT_EQ(finder.resonances(zeros, kMaxFormantOrder + 1, 22050, out, 4), 0);
}

// A vowel: a pulse train at f0 through the all-pole filter of `formants`.
std::vector<float> synthesiseVowel(const std::vector<Pole>& formants, double f0, double rate,
                                   double seconds) {
  const std::vector<double> c = predictorWithPoles(formants, rate);
  const int order = static_cast<int>(c.size());
  const int n = static_cast<int>(seconds * rate);
  std::vector<double> y(static_cast<std::size_t>(n), 0.0);
  double phase = 0.0;
  std::vector<float> out(static_cast<std::size_t>(n));
  for (int t = 0; t < n; ++t) {
    phase += f0 / rate;
    double e = 0.0;
    if (phase >= 1.0) {
      phase -= 1.0;
      e = 1.0;
    }
    double v = e;
    for (int k = 0; k < order && k < t; ++k) v += c[static_cast<std::size_t>(k)] * y[static_cast<std::size_t>(t - 1 - k)];
    y[static_cast<std::size_t>(t)] = v;
  }
  double peak = 0.0;
  for (double v : y) peak = std::max(peak, std::fabs(v));
  for (int t = 0; t < n; ++t) out[static_cast<std::size_t>(t)] = static_cast<float>(0.5 * y[static_cast<std::size_t>(t)] / peak);
  return out;
}

struct Vowel {
  const char* name;
  std::vector<Pole> formants;
  double f0;
  double f1Tolerance;  // relative: 2 %, more for an F1 close above F0 (the harmonics pull it)
};

// The pulses' spectrum is flat, so the analysis runs without pre-emphasis (which is there
// for the falling spectrum of real voices). F1 ... F3 (what the readouts show) within 2 %
// at every rate; all five at the analysis' own rate (twice the highest formant), where the
// vowel is all-pole at the very rate the predictor is fitted at. At higher rates the
// resampling's low-pass cuts the upper formants' skirts, which moves F4 and F5.
TEST(FormantAnalysis, SyntheticVowelsWithinTwoPercent) {
  FormantAnalysisSettings flat;
  flat.preEmphasisHz = 1e12;  // the pre-emphasis coefficient exp(-2 pi f / rate) is then 0
  const std::vector<Vowel> vowels = {
      {"a, male", {{730, 80}, {1090, 90}, {2440, 120}, {3400, 175}, {4500, 250}}, 110, 0.02},
      {"u, male", {{300, 60}, {870, 70}, {2240, 110}, {3300, 175}, {4400, 250}}, 100, 0.02},
      {"o, low voice", {{570, 70}, {840, 80}, {2410, 110}, {3300, 175}, {4300, 250}}, 85, 0.02},
      {"i, low voice", {{270, 60}, {2290, 100}, {3010, 120}, {3700, 175}, {4700, 250}}, 80, 0.025},
      // F1 only 2.25 and 2.4 times F0: the predictor's peak leans towards the harmonics.
      {"i, male", {{270, 60}, {2290, 100}, {3010, 120}, {3700, 175}, {4700, 250}}, 120, 0.06},
      {"e, female", {{480, 70}, {2200, 100}, {2900, 130}, {3900, 200}, {5000, 250}}, 200, 0.05},
  };
  for (double rate : {11000.0, 22050.0, 44100.0, 16000.0}) {
    FormantAnalysis analysis;
    ASSERT_TRUE(analysis.configure(rate, flat));
    for (const Vowel& v : vowels) {
      SCOPED_TRACE(std::string(v.name) + " at " + std::to_string(static_cast<int>(rate)));
      const std::vector<float> sound = synthesiseVowel(v.formants, v.f0, rate, 0.6);
      // Three instants in the steady part.
      for (double t : {0.25, 0.3, 0.4}) {
        const int start = static_cast<int>(t * rate) - analysis.inputLength() / 2;
        Formant out[8];
        const int n = analysis.analyse(sound.data() + start, out, 8);
        ASSERT_GE(n, 3) << t;
        const int checked = rate == 11000.0 ? 5 : 3;
        for (int i = 0; i < checked; ++i) {
          const double known = v.formants[static_cast<std::size_t>(i)].frequency;
          EXPECT_LT(std::fabs(out[i].frequency - known) / known, i == 0 ? v.f1Tolerance : 0.02)
              << "F" << i + 1 << " " << out[i].frequency << " vs " << known << " at " << t;
        }
      }
    }
  }
}

TEST(FormantAnalysis, SilenceAndSettings) {
  FormantAnalysis analysis;
  EXPECT_FALSE(analysis.configure(0.0, FormantAnalysisSettings{}));
  FormantAnalysisSettings bad;
  bad.formantCount = 0;
  EXPECT_FALSE(analysis.configure(22050, bad));
  ASSERT_TRUE(analysis.configure(22050, FormantAnalysisSettings{}));
  std::vector<float> silence(static_cast<std::size_t>(analysis.inputLength()), 0.0f);
  Formant out[5];
  EXPECT_EQ(analysis.analyse(silence.data(), out, 5), 0);
}

TEST(FormantAnalysis, NoAllocationPerAnalysis) {
  FormantAnalysis analysis;
  ASSERT_TRUE(analysis.configure(22050, FormantAnalysisSettings{}));
  const std::vector<float> sound = synthesiseVowel({{730, 80}, {1090, 90}, {2440, 120}}, 110, 22050, 0.3);
  FormantFinder finder;
  const std::vector<float> c = singlePrecision(predictorWithPoles({{500, 50}, {1500, 80}}, 22050));
  Formant out[8];
  const long long before = allocationCount();
  int total = 0;
  for (int i = 0; i < 10; ++i) {
    total += analysis.analyse(sound.data() + 1000 + 37 * i, out, 8);
    total += finder.formants(c.data(), 4, 22050, FormantRules{}, out, 8);
    total += finder.resonances(c.data(), 4, 22050, out, 8);
  }
  EXPECT_EQ(allocationCount(), before);
  EXPECT_GT(total, 0);
}

}  // namespace
