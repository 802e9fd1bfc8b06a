// LPC analysis and resynthesis: silent and degenerate frames, a known all-pole process
// analysed back to its coefficients, the pitch detector's rules on constructed frames,
// the synthesis excitations, the filter state across frames, and no allocation per frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "tests/support/allocation_counter.h"
#include "tests/support/speech.h"
#include "dsp/lpc.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kNoiseScale = 6.1037019e-05f;
constexpr float kPulseScale = 1.5259255e-05f;

struct Analysis {
  std::vector<float> coefficients;
  std::vector<float> residue;
  float gain = -1.0f;
  float pitch = -1.0f;
};

Analysis analyze(Lpc& lpc, const std::vector<float>& frame, int order) {
  Analysis a;
  a.coefficients.assign(order, 99.0f);
  a.residue.assign(frame.size(), 99.0f);
  lpc.analyze(frame.data(), static_cast<int>(frame.size()), a.coefficients.data(), order, a.gain, a.pitch,
              a.residue.data());
  return a;
}

float pitchOf(const std::vector<float>& frame) {
  std::vector<float> r(frame.size());
  return autocorrelatePitch(frame.data(), static_cast<int>(frame.size()), r.data());
}

// Unit impulses at the given positions in a frame of n samples.
std::vector<float> impulses(int n, const std::vector<std::pair<int, float>>& at) {
  std::vector<float> x(n, 0.0f);
  for (auto [pos, v] : at) x[pos] = v;
  return x;
}

std::vector<float> pulseTrain(int n, int period, int offset = 0) {
  std::vector<float> x(n, 0.0f);
  for (int t = offset; t < n; t += period) x[t] = 1.0f;
  return x;
}

}  // namespace

TEST(NoiseGenerator, IsTheCStandardExampleSequence) {
  NoiseGenerator g;
  // The sequence the C standard's example rand() gives from its initial seed 1.
  for (int want : {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086}) EXPECT_EQ(g.next(), want);
  double sum = 0.0;
  int lo = 32767, hi = 0;
  const int count = 1 << 20;
  for (int i = 0; i < count; ++i) {
    const int v = g.next();
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 32767);
  EXPECT_NEAR(sum / count, 16383.5, 50.0);  // standard error of the mean is about 9
}

TEST(GlottalPulseTable, HoldsTheStoredPulse) {
  const float every4th[131] = {
      0, 0, 1, 565, -42, -1037, -1479, -1708, -2185, -2464, -2431, -2110, -950, 730, 1531, 1066, 217, -411, -778,
      -866, -788, -926, -1441, -2223, -3077, -3278, -2102, -548, 24, 240, 856, 1135, 646, -93, -641, -1114, -1779,
      -2047, -1374, -851, -1239, -1081, 465, 1576, 934, 234, 930, 1145, -490, -1233, 701, 1830, 174, -293, 1943,
      3151, 2929, 3299, 2431, 799, 2997, 7105, 6724, 3700, 4307, 6918, 6733, 7386, 12991, 14047, 2379, -8657,
      -6653, -2285, -3867, -3970, -1704, -1747, -1423, -707, -2478, -1947, 3116, 5646, 3115, 254, -1487, -2515,
      -1593, -661, -2198, -3544, -2829, -2885, -4233, -3636, -945, 1002, 917, -548, -1753, -1642, -1259, -1271,
      -835, -440, -1181, -2197, -2375, -1543, 232, 1639, 1010, -440, -745, -1170, -2860, -3747, -2811, -1676,
      -1151, -1017, -1165, -1007, -361, 51, 24, -26, -5, 6, 0};
  for (int k = 0; k < 131; ++k) EXPECT_EQ(glottalPulseTable[4 * k], every4th[k]) << "entry " << 4 * k;
  const float head[12] = {0, 0, 1, -1, 0, 0, 0, 0, 1, 1, 513, 561};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(glottalPulseTable[i], head[i]) << i;
  const float tail[16] = {5, -12, -22, -26, -23, -17, -10, -5, 2, 4, 6, 6, 6, 5, 0, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(glottalPulseTable[505 + i], tail[i]) << 505 + i;
  for (auto [i, v] : {std::pair{37, -2476}, {99, -3347}, {56, 1531}, {172, 1576}, {332, 5646}, {377, -4365}})
    EXPECT_EQ(glottalPulseTable[i], static_cast<float>(v)) << i;
  int peak = 0, trough = 0;
  for (int i = 0; i < kGlottalPulseLength; ++i) {
    const float v = glottalPulseTable[i];
    ASSERT_EQ(v, std::round(v)) << "entry " << i << " is not a whole number";
    if (v > glottalPulseTable[peak]) peak = i;
    if (v < glottalPulseTable[trough]) trough = i;
  }
  EXPECT_EQ(peak, 274);
  EXPECT_EQ(glottalPulseTable[274], 15014.0f);
  EXPECT_EQ(trough, 285);
  EXPECT_EQ(glottalPulseTable[285], -9297.0f);
  EXPECT_GT(glottalPulseTable[280], 0.0f);
  EXPECT_LT(glottalPulseTable[281], 0.0f);
}

TEST(Lpc, CreateCarriesACopyOfThePulseAndNothingElse) {
  Lpc* lpc = Lpc::create();
  ASSERT_NE(lpc->glottalTable, nullptr);
  EXPECT_NE(lpc->glottalTable, glottalPulseTable);
  EXPECT_EQ(lpc->glottalLength, kGlottalPulseLength);
  for (int i = 0; i < kGlottalPulseLength; ++i) ASSERT_EQ(lpc->glottalTable[i], glottalPulseTable[i]);
  EXPECT_EQ(lpc->autocorr, nullptr);
  EXPECT_EQ(lpc->toeplitz, nullptr);
  EXPECT_EQ(lpc->synthesisHistory, nullptr);
  EXPECT_EQ(lpc->order, 0);
  EXPECT_EQ(lpc->frameLength, 0);
  EXPECT_EQ(lpc->pulseCounter, 0);
  delete lpc;
}

TEST(Lpc, SilentFrameGivesZerosEverywhere) {
  Lpc* lpc = Lpc::create();
  for (int order : {1, 10, 30, 100}) {
    const std::vector<float> frame(2048, 0.0f);
    const Analysis a = analyze(*lpc, frame, order);
    EXPECT_EQ(a.pitch, 0.0f);
    EXPECT_EQ(a.gain, 0.0f);
    for (float c : a.coefficients) ASSERT_EQ(c, 0.0f);
    for (float e : a.residue) ASSERT_EQ(e, 0.0f);
    std::vector<float> out(2048, 5.0f);
    lpc->synthesize(out.data(), 2048, a.coefficients.data(), order, a.gain, a.pitch, true);
    for (float y : out) ASSERT_EQ(y, 0.0f);
  }
  delete lpc;
}

// Predictor coefficients of the all-pole filter with the given conjugate pole pairs
// (radius, angle), multiplied out here.
std::vector<double> fromPoles(const std::vector<std::pair<double, double>>& poles) {
  std::vector<double> p = {1.0};
  for (auto [radius, angle] : poles) {
    std::vector<double> q(p.size() + 2, 0.0);
    for (std::size_t i = 0; i < p.size(); ++i) {
      q[i] += p[i];
      q[i + 1] += -2.0 * radius * std::cos(angle) * p[i];
      q[i + 2] += radius * radius * p[i];
    }
    p = q;
  }
  std::vector<double> coefficients;
  for (std::size_t i = 1; i < p.size(); ++i) coefficients.push_back(-p[i]);
  return coefficients;
}

// An all-pole process driven by the program's own noise generator, analysed back to its
// coefficients. One 2048-sample frame scatters each estimate by about
// sqrt((1 - rho^2) / N), 0.03 for these processes, so the estimates are averaged over 16
// independent frames (standard error ~0.008) and compared within 0.03 (about 4 standard
// errors). The poles are kept moderately damped (radius <= 0.8): the autocorrelation
// method's own bias (each lag sums n - 1 - k terms, then the (n - k) / n weighting) shifts
// r[k] / r[0] by about 2k/n, which a well-conditioned Toeplitz system turns into
// coefficient errors below 0.01. Sharply resonant processes amplify it far beyond that.
TEST(Lpc, AnalysesAKnownAllPoleProcessBackToItsCoefficients) {
  struct Process {
    const char* name;
    std::vector<double> coefficients;
  };
  const std::vector<Process> processes = {
      {"first order", {0.7}},
      {"second order", {1.2, -0.6}},
      {"fourth order", fromPoles({{0.7, 0.5}, {0.6, 1.8}})},
      {"sixth order", fromPoles({{0.8, 0.4}, {0.6, 1.5}, {0.5, 2.5}})},
      {"tenth order", fromPoles({{0.6, 0.3}, {0.6, 0.9}, {0.5, 1.5}, {0.5, 2.1}, {0.4, 2.8}})},
  };
  Lpc* lpc = Lpc::create();
  NoiseGenerator noise;
  for (const Process& p : processes) {
    const int M = static_cast<int>(p.coefficients.size());
    std::vector<double> mean(M, 0.0);
    const int frames = 16;
    std::vector<double> state(M, 0.0);
    for (int warm = 0; warm < 1000; ++warm) {  // let the process settle first
      double y = noise.next() / 16383.5 - 1.0;
      for (int m = 0; m < M; ++m) y += p.coefficients[m] * state[m];
      state.insert(state.begin(), y);
      state.pop_back();
    }
    double gainRatio = 0.0;
    for (int f = 0; f < frames; ++f) {
      std::vector<float> frame(2048);
      double drive = 0.0;
      for (float& v : frame) {
        const double e = noise.next() / 16383.5 - 1.0;
        drive += e * e;
        double y = e;
        for (int m = 0; m < M; ++m) y += p.coefficients[m] * state[m];
        state.insert(state.begin(), y);
        state.pop_back();
        v = static_cast<float>(y);
      }
      const Analysis a = analyze(*lpc, frame, M);
      for (int m = 0; m < M; ++m) mean[m] += a.coefficients[m] / frames;
      // The gain is sqrt(sum e^2) / (n - M): close to the drive's, per frame.
      gainRatio += a.gain / (std::sqrt(drive) / (2048 - M)) / frames;
    }
    for (int m = 0; m < M; ++m) EXPECT_NEAR(mean[m], p.coefficients[m], 0.03) << p.name << " coefficient " << m;
    EXPECT_NEAR(gainRatio, 1.0, 0.02) << p.name;
  }
  delete lpc;
}

// The residue is the prediction error of the returned coefficients, 0 for the first
// `order` samples, and the gain is the root of its squared sum over n - order.
TEST(Lpc, ResidueAndGainFollowFromTheCoefficients) {
  std::vector<float> frame(2048);
  for (int t = 0; t < 2048; ++t)
    frame[t] = static_cast<float>(0.5 * std::sin(2 * kPi * t / 91.0) + 0.2 * std::sin(2 * kPi * t / 23.0) +
                                  0.05 * std::cos(2 * kPi * t / 7.3));
  Lpc* lpc = Lpc::create();
  for (int M : {1, 4, 12, 30}) {
    const Analysis a = analyze(*lpc, frame, M);
    double s = 0.0;
    for (int t = 0; t < 2048; ++t) {
      if (t < M) {
        ASSERT_EQ(a.residue[t], 0.0f);
        continue;
      }
      // Each prediction is a double sum in the order m = 0, 1, ...: exact numbers.
      double p = 0.0;
      for (int m = 0; m < M; ++m) p += static_cast<double>(a.coefficients[m]) * frame[t - 1 - m];
      ASSERT_EQ(a.residue[t], static_cast<float>(frame[t] - p)) << M << " " << t;
      s += (frame[t] - p) * (frame[t] - p);
    }
    EXPECT_NEAR(a.gain, std::sqrt(s) / (2048 - M), 1e-6 * a.gain);
    // Without a residue array: the same gain.
    std::vector<float> c(M);
    float gain = -1.0f, pitch = -1.0f;
    lpc->analyze(frame.data(), 2048, c.data(), M, gain, pitch, nullptr);
    EXPECT_EQ(gain, a.gain);
    EXPECT_EQ(c, a.coefficients);
    EXPECT_EQ(pitch, a.pitch);
  }
  delete lpc;
}

// A cosine's autocorrelation over the first n - 1 samples has a closed form: with
// M = n - 1 - k products at lag k, the sum of cos(w i) cos(w (i + k)) is
// M/2 cos(w k) + sin(M w) cos(w (M - 1 + k)) / (2 sin w); then the lag weighting (n - k) / n.
TEST(Lpc, AutocorrelationOfACosineIsItsClosedForm) {
  for (int n : {3, 31, 33, 100, 513, 2048, 2049}) {
    for (double w : {0.05, 0.37, 1.9, 3.0}) {
      std::vector<float> frame(n);
      // Float samples: the closed form is of the float values' cosine to 1e-7.
      for (int t = 0; t < n; ++t) frame[t] = static_cast<float>(std::cos(w * t));
      std::vector<float> r(n, 99.0f);
      autocorrelatePitch(frame.data(), n, r.data());
      const double scale = (n - 1) / 2.0;  // about r[0]
      for (int k = 0; k < n; ++k) {
        const int M = n - 1 - k;
        const double sum = M / 2.0 * std::cos(w * k) + std::sin(M * w) * std::cos(w * (M - 1 + k)) / (2.0 * std::sin(w));
        ASSERT_NEAR(r[k], sum * (n - k) / n, 2e-6 * scale + 1e-6) << "n " << n << " w " << w << " lag " << k;
      }
    }
  }
}

// Impulses: every lag holds the products of the pairs that lie that far apart, counted
// from the list of pairs rather than summed over samples; the last sample pairs with none.
TEST(Lpc, AutocorrelationOfImpulsesIsTheirPairProducts) {
  for (int n : {40, 64, 77, 2048}) {
    const std::vector<std::pair<int, float>> at = {{0, 1.0f}, {1, -0.5f}, {7, 2.0f}, {n / 3, 0.25f}, {n / 2, -1.5f},
                                                   {n - 2, 3.0f}, {n - 1, 5.0f}};
    std::vector<double> expected(n, 0.0);
    for (std::size_t a = 0; a < at.size(); ++a)
      for (std::size_t b = 0; b < at.size(); ++b) {
        const int k = at[b].first - at[a].first;
        if (k >= 0 && at[b].first <= n - 2) expected[k] += static_cast<double>(at[a].second) * at[b].second;
      }
    std::vector<float> r(n, 99.0f);
    autocorrelatePitch(impulses(n, at).data(), n, r.data());
    for (int k = 0; k < n; ++k) ASSERT_NEAR(r[k], expected[k] * (n - k) / n, 1e-5) << n << " lag " << k;
  }
}

// Every lag is its own double-precision sum in increasing sample order, stored as float,
// then weighted by (n - k) / n: the exact numbers, for lengths that do and do not fill
// the blocks of lags worked out together. Bit for bit on purpose: the vector clones must
// give the per-lag sums exactly, so an analysis is the same on every machine.
TEST(Lpc, AutocorrelationIsExactlyTheLagSums) {
  for (int n : {2, 5, 31, 32, 33, 64, 100, 513, 2048}) {
    std::vector<float> frame(n);
    for (int t = 0; t < n; ++t) frame[t] = static_cast<float>(std::sin(0.37 * t) + 0.1 * std::cos(1.9 * t) + 0.01 * (t % 5));
    std::vector<float> r(n, 99.0f);
    autocorrelatePitch(frame.data(), n, r.data());
    const float w = 1.0f / static_cast<float>(n);
    for (int k = 0; k < n; ++k) {
      double s = 0.0;
      for (int i = 0; i <= n - 2 - k; ++i) s += static_cast<double>(frame[i]) * static_cast<double>(frame[i + k]);
      const float raw = static_cast<float>(s);
      ASSERT_EQ(r[k], static_cast<float>(static_cast<double>(n - k) * raw * static_cast<double>(w))) << n << " lag " << k;
    }
    EXPECT_EQ(r[n - 1], 0.0f);  // the last sample takes no part
  }
  // The analysis keeps the same numbers in autocorr.
  std::vector<float> frame(700);
  for (int t = 0; t < 700; ++t) frame[t] = static_cast<float>(std::cos(0.21 * t));
  std::vector<float> r(700);
  autocorrelatePitch(frame.data(), 700, r.data());
  Lpc* lpc = Lpc::create();
  analyze(*lpc, frame, 8);
  ASSERT_EQ(lpc->frameLength, 700);
  EXPECT_EQ(std::vector<float>(lpc->autocorr, lpc->autocorr + 700), r);
  delete lpc;
}

// Pitch of pulse trains and of periodic signals; and the rejection rules.
namespace {
struct PitchCase {
  const char* name;
  std::vector<float> frame;
  float expected;
  float tolerance;
};
class PitchCases : public ::testing::TestWithParam<PitchCase> {};

std::vector<float> harmonics(int n, double period, int count, double phaseStep) {
  std::vector<float> x(n);
  for (int t = 0; t < n; ++t) {
    double v = 0.0;
    for (int h = 1; h <= count; ++h) v += std::cos(2 * kPi * h * t / period + h * phaseStep) / h;
    x[t] = static_cast<float>(v);
  }
  return x;
}

std::vector<float> constant(int n, float v) { return std::vector<float>(n, v); }

// A train of period 256 (r[256] weighted = 10.5) and three loose impulses far from it,
// whose energy sets r[0]: 16 + 10.25 gives the quotient exactly 0.4.
std::vector<float> voicingFrame(float lastImpulse) {
  return impulses(2048, {{0, 2}, {256, 2}, {512, 2}, {768, 2}, {1900, 3}, {1910, 1}, {1920, lastImpulse}});
}
}  // namespace

TEST_P(PitchCases, LandsOnThePeriodOrIsRejected) {
  const PitchCase& c = GetParam();
  EXPECT_NEAR(pitchOf(c.frame), c.expected, c.tolerance);
}

// Smooth signals get one sample of slack: the last, partial period shifts a sampled
// autocorrelation maximum by up to one lag.
INSTANTIATE_TEST_SUITE_P(
    Rules, PitchCases,
    ::testing::Values(
        PitchCase{"silent", constant(2048, 0.0f), 0, 0}, PitchCase{"constant", constant(2048, 0.25f), 0, 0},
        PitchCase{"train64", pulseTrain(2048, 64), 64, 0}, PitchCase{"train100", pulseTrain(2048, 100, 37), 100, 0},
        PitchCase{"train200", pulseTrain(2048, 200, 5), 200, 0}, PitchCase{"train333", pulseTrain(2048, 333), 333, 0},
        PitchCase{"train512", pulseTrain(2048, 512), 512, 0},
        // Found by the peak search, rejected as above n / 4.
        PitchCase{"train600", pulseTrain(2048, 600), 0, 0},
        PitchCase{"train1024short", pulseTrain(1024, 300), 0, 0},
        PitchCase{"train1024", pulseTrain(1024, 150), 150, 0},
        // Equal maxima at 100 and 300 (two pairs each): the lower lag wins.
        PitchCase{"equalMaxima", impulses(2048, {{0, 1}, {100, 1}, {300, 1}, {400, 1}}), 100, 0},
        PitchCase{"voicingExactly04", voicingFrame(0.5f), 256, 0},
        PitchCase{"voicingJustBelow04", voicingFrame(0.5005f), 0, 0},
        // The first lobe of a pure tone stays high well past lag 40; skipping it finds the period.
        PitchCase{"sine150", harmonics(2048, 150, 1, 0.0), 150, 1},
        PitchCase{"sine57", harmonics(2048, 57, 1, 0.3), 57, 1},
        PitchCase{"vowel120", harmonics(2048, 120, 12, 0.7), 120, 1},
        PitchCase{"vowel245", harmonics(2048, 245, 20, 1.3), 245, 1},
        PitchCase{"vowel480", harmonics(2048, 480, 20, 2.1), 480, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The detector's reach, pinned: it starts at the integer part of n * 0.02 and rejects lags
// above n / 4. The shortest period it reports as itself is one past the start (a lag at the
// start lies on the first lobe, whose minimum is skipped); shorter periods come out as
// their first multiple past the start. Frames of 2048 (the default; at 22050 Hz periods
// 41 ... 512 are 538 Hz ... 43 Hz), 1024 (overlap-add of 512-sample blocks) and 101, the
// shortest frame a block may make (state/limits.h), where the start is lag 2.
INSTANTIATE_TEST_SUITE_P(
    Reach, PitchCases,
    ::testing::Values(
        PitchCase{"n2048shortest41", pulseTrain(2048, 41), 41, 0},
        PitchCase{"n2048atStart40", pulseTrain(2048, 40), 80, 0},
        PitchCase{"n2048below30", pulseTrain(2048, 30), 60, 0},
        PitchCase{"n2048below13", pulseTrain(2048, 13, 4), 52, 0},
        PitchCase{"n2048longest512", pulseTrain(2048, 512, 3), 512, 0},
        PitchCase{"n2048above513", pulseTrain(2048, 513), 0, 0},
        PitchCase{"n1024shortest21", pulseTrain(1024, 21), 21, 0},
        PitchCase{"n1024atStart20", pulseTrain(1024, 20), 40, 0},
        PitchCase{"n1024below15", pulseTrain(1024, 15), 30, 0},
        PitchCase{"n1024longest256", pulseTrain(1024, 256), 256, 0},
        PitchCase{"n1024above257", pulseTrain(1024, 257), 0, 0},
        PitchCase{"n101shortest3", pulseTrain(101, 3), 3, 0},
        PitchCase{"n101atStart2", pulseTrain(101, 2), 4, 0},
        PitchCase{"n101longest25", pulseTrain(101, 25), 25, 0},
        PitchCase{"n101above26", pulseTrain(101, 26), 0, 0},
        // Voice-like tones at 22050 Hz: 530 Hz (41.6 samples) is the highest pitch found,
        // 630 Hz (35) comes out an octave down, 45 Hz (490) is found, 40 Hz (551) not.
        PitchCase{"hz530", harmonics(2048, 22050 / 530.0, 12, 0.7), 22050 / 530.0, 1},
        PitchCase{"hz630", harmonics(2048, 22050 / 630.0, 12, 0.7), 2 * 22050 / 630.0, 1},
        PitchCase{"hz45", harmonics(2048, 22050 / 45.0, 30, 0.7), 22050 / 45.0, 1},
        PitchCase{"hz40", harmonics(2048, 22050 / 40.0, 30, 0.7), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// r[0] > r[40] but r falls all the way: no minimum, so unpitched even though a later
// peak search alone would have picked lag 40.
TEST(Pitch, NoFirstMinimumMeansUnpitched) {
  std::vector<float> x(2048);
  for (int t = 0; t < 2048; ++t) x[t] = static_cast<float>(1.0 - t / 4096.0);
  std::vector<float> r(2048);
  EXPECT_EQ(autocorrelatePitch(x.data(), 2048, r.data()), 0.0f);
  // The lag weighting still ran: r[0] unweighted, r[1024] halved.
  double r1024 = 0.0;
  for (int i = 0; i + 1024 <= 2046; ++i) r1024 += static_cast<double>(x[i]) * x[i + 1024];
  EXPECT_NEAR(r[1024], r1024 / 2, 1e-4 * r1024);
}

// Synthesis. Zero coefficients make the output the excitation itself.
namespace {
struct Synth {
  Lpc* lpc;
  int order;
  explicit Synth(int order_) : lpc(Lpc::create()), order(order_) {
    const std::vector<float> frame = pulseTrain(2048, 100);
    analyze(*lpc, frame, order);
  }
  ~Synth() { delete lpc; }
  std::vector<float> run(int length, float gain, float pitch, bool glottal, const std::vector<float>& c = {}) {
    std::vector<float> coefficients = c.empty() ? std::vector<float>(order, 0.0f) : c;
    std::vector<float> out(length, 77.0f);
    lpc->synthesize(out.data(), length, coefficients.data(), order, gain, pitch, glottal);
    return out;
  }
};
}  // namespace

TEST(Synthesis, ImpulsesStartEveryPeriod) {
  struct Case {
    float pitch;
    int period;
  };
  for (Case c : {Case{100.0f, 100}, Case{99.6f, 100}, Case{100.4f, 100}, Case{37.5f, 38}, Case{1.0f, 1}}) {
    Synth s(10);
    const std::vector<float> out = s.run(1000, 0.5f, c.pitch, false);
    for (int t = 0; t < 1000; ++t) {
      const float want = (t % c.period == 0) ? static_cast<float>(0.5 * c.pitch) : 0.0f;
      ASSERT_EQ(out[t], want) << "pitch " << c.pitch << " t " << t;
    }
  }
}

TEST(Synthesis, PitchBelowHalfStartsAPulseOnEverySample) {
  Synth s(4);
  for (bool glottal : {false, true}) {
    const std::vector<float> out = s.run(50, 2.0f, 0.3f, glottal);
    // Glottal mode: every sample is k = 0 of a new pulse, and entry 0 is 0.
    for (float y : out) ASSERT_EQ(y, glottal ? 0.0f : static_cast<float>(2.0 * 0.3f));
  }
}

// Callers may pass any pitch. A period too large for an int saturates: one pulse, then a
// count that does not run out within any realistic stretch; a negative one starts a pulse on
// every sample, like P = 0.
TEST(Synthesis, OutOfRangePeriodsStayDefined) {
  Synth s(2);
  const std::vector<float> huge = s.run(100, 0.5f, 1e12f, false);
  EXPECT_EQ(huge[0], static_cast<float>(0.5 * 1e12f));
  for (int t = 1; t < 100; ++t) ASSERT_EQ(huge[t], 0.0f) << t;
  EXPECT_EQ(s.lpc->pulseCounter, std::numeric_limits<int>::max() - 99);
  Synth n(2);
  for (float y : n.run(20, 0.5f, -3.0f, false)) ASSERT_EQ(y, static_cast<float>(0.5 * -3.0));
}

TEST(Synthesis, GlottalPulseAtPitch200) {
  Synth s(10);
  const float g = 0.8f;
  const std::vector<float> out = s.run(1000, g, 200.0f, true);
  for (int t = 0; t < 1000; ++t) {
    const int k = t % 200;
    if (k < 2 || k > 129) {
      ASSERT_EQ(out[t], 0.0f) << t;
      continue;
    }
    ASSERT_NE(out[t], 0.0f) << t;
    const double want = static_cast<double>(g) * glottalPulseTable[4 * k] * 200.0 * kPulseScale;
    ASSERT_NEAR(out[t], want, 1e-6 * std::fabs(want)) << t;
  }
}

TEST(Synthesis, ShortPeriodCutsThePulse) {
  Synth s(3);
  const std::vector<float> out = s.run(300, 1.0f, 50.0f, true);
  for (int t = 0; t < 300; ++t) {
    const double want = glottalPulseTable[4 * (t % 50)] * 50.0 * kPulseScale;
    ASSERT_NEAR(out[t], want, 1e-6 * std::fabs(want) + 1e-30) << t;
  }
}

TEST(Synthesis, NoTableMeansImpulses) {
  const float table[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int variant = 0; variant < 3; ++variant) {
    Synth impulse(6), glottal(6);
    if (variant == 0) glottal.lpc->setGlottalTable(nullptr, 0);
    if (variant == 1) glottal.lpc->setGlottalTable(table, 0);
    if (variant == 2) glottal.lpc->setGlottalTable(nullptr, 8);
    EXPECT_EQ(glottal.lpc->glottalTable, nullptr);
    EXPECT_EQ(glottal.lpc->glottalLength, 0);
    EXPECT_EQ(glottal.run(500, 0.7f, 80.0f, true), impulse.run(500, 0.7f, 80.0f, false)) << variant;
  }
}

TEST(Synthesis, OwnTableIsReadEveryFourthEntry) {
  const float table[9] = {10, 1, 1, 1, 20, 1, 1, 1, 30};
  Synth s(2);
  s.lpc->setGlottalTable(table, 9);
  EXPECT_NE(s.lpc->glottalTable, table);
  const std::vector<float> out = s.run(20, 1.0f, 5.0f, true);
  const double c = 5.0 * kPulseScale;
  for (int t = 0; t < 20; ++t) {
    const int k = t % 5;
    ASSERT_FLOAT_EQ(out[t], k < 3 ? static_cast<float>(table[4 * k] * c) : 0.0f) << t;
  }
}

// The unpitched excitation's statistics, from the output alone: uniform over -20 g ... 20 g
// (mean 0, mean square (20 g)^2 / 3, the extremes reached, a flat histogram), white (no
// correlation between neighbours), the same for every pitch-free frame length.
TEST(Synthesis, NoiseIsUniformWhiteAtTwentyTimesTheGain) {
  for (float g : {0.25f, 0.01f}) {
    Synth s(4);
    const int n = 1 << 17;
    std::vector<float> out;
    for (int frame = 0; frame < n / 2048; ++frame) {
      const std::vector<float> part = s.run(2048, g, 0.0f, false);
      out.insert(out.end(), part.begin(), part.end());
    }
    const double a = 20.0 * g;
    double sum = 0.0, sq = 0.0, lag1 = 0.0, lag2 = 0.0, lo = 0.0, hi = 0.0;
    std::vector<int> bins(16, 0);
    for (int t = 0; t < n; ++t) {
      const double v = out[t] / a;
      sum += v;
      sq += v * v;
      if (t >= 1) lag1 += v * out[t - 1] / a;
      if (t >= 2) lag2 += v * out[t - 2] / a;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      ASSERT_LE(std::fabs(v), 1.0 + 1e-6) << t;
      ++bins[std::min(15, static_cast<int>((v + 1.0) * 8.0))];
    }
    // Standard errors at 2^17 samples: mean 0.0016, mean square 0.0008, lag products 0.0009.
    EXPECT_NEAR(sum / n, 0.0, 0.01) << g;
    EXPECT_NEAR(sq / n, 1.0 / 3.0, 0.005) << g;
    EXPECT_NEAR(lag1 / n, 0.0, 0.006) << g;
    EXPECT_NEAR(lag2 / n, 0.0, 0.006) << g;
    EXPECT_LT(lo, -0.999) << g;
    EXPECT_GT(hi, 0.999) << g;
    for (int b = 0; b < 16; ++b) EXPECT_NEAR(bins[b], n / 16.0, 0.05 * n / 16.0) << g << " bin " << b;
  }
}

// The noise is the generator's sequence through the stated mapping, sample for sample: kept
// bit-exact on purpose, so a render's unpitched frames are the same on every run and machine.
TEST(Synthesis, NoiseIsReproducibleAndBounded) {
  Synth s(8), again(8);
  const float g = 0.25f;
  const std::vector<float> out = s.run(20000, g, 0.0f, true);
  EXPECT_EQ(out, again.run(20000, g, 0.0f, true));
  NoiseGenerator noise;
  double sum = 0.0, sq = 0.0;
  for (int t = 0; t < 20000; ++t) {
    ASSERT_LE(std::fabs(out[t]), 20.0f * g) << t;
    const double e = (noise.next() * static_cast<double>(kNoiseScale) - 1.0) * g * 20.0;
    ASSERT_NEAR(out[t], e, 1e-6) << t;
    sum += out[t];
    sq += out[t] * out[t];
  }
  // Uniform over -5 .. 5: mean 0, variance 25 / 3.
  EXPECT_NEAR(sum / 20000, 0.0, 0.1);
  EXPECT_NEAR(sq / 20000, 25.0 / 3.0, 0.3);
  EXPECT_EQ(s.lpc->pulseCounter, 0);
  // NaN pitch is unpitched too.
  Synth nan(8);
  EXPECT_EQ(nan.run(100, g, std::nanf(""), true), std::vector<float>(out.begin(), out.begin() + 100));
}

// With a filter, the noise frame's first and last outputs are exactly their excitation:
// the history is cleared before both.
TEST(Synthesis, NoiseFrameClearsTheFilterAtBothEnds) {
  Synth s(2);
  const std::vector<float> c = {0.9f, -0.2f};
  s.run(300, 1.0f, 120.0f, false, c);  // leaves a non-zero history
  ASSERT_NE(s.lpc->synthesisHistory[0], 0.0f);
  NoiseGenerator noise;
  std::vector<double> e(500);
  for (double& v : e) v = (noise.next() * static_cast<double>(kNoiseScale) - 1.0) * 0.5 * 20.0;
  const std::vector<float> out = s.run(500, 0.5f, 0.0f, false, c);
  EXPECT_EQ(out[0], static_cast<float>(e[0]));
  EXPECT_EQ(out[499], static_cast<float>(e[499]));
  // In between, the filter runs: out[t] = e[t] + 0.9 out[t-1] - 0.2 out[t-2].
  for (int t = 2; t < 499; ++t) ASSERT_NEAR(out[t], e[t] + 0.9 * out[t - 1] - 0.2 * out[t - 2], 1e-5) << t;
  EXPECT_EQ(s.lpc->synthesisHistory[0], out[499]);
  EXPECT_EQ(s.lpc->synthesisHistory[1], 0.0f);
}

// Pitched frames carry the filter history and the pulse phase: cutting one long
// synthesis into frames of any lengths gives the same samples.
TEST(Synthesis, PitchedStateCarriesAcrossFrames) {
  const std::vector<float> c = {1.3f, -0.8f, 0.2f};
  for (bool glottal : {false, true}) {
    Synth whole(3), pieces(3);
    const std::vector<float> want = whole.run(1531, 0.3f, 137.0f, glottal, c);
    std::vector<float> got;
    for (int len : {150, 77, 1, 300, 1003}) {
      const std::vector<float> part = pieces.run(len, 0.3f, 137.0f, glottal, c);
      got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, want) << glottal;
  }
}

TEST(Synthesis, AllPoleFilterImpulseResponse) {
  Synth s(2);
  const std::vector<float> c = {1.6f, -0.8f};
  const std::vector<float> out = s.run(400, 0.01f, 400.0f, false, c);
  std::vector<double> y(400);
  for (int t = 0; t < 400; ++t) {
    y[t] = (t == 0 ? 0.01 * 400.0 : 0.0) + (t >= 1 ? 1.6 * y[t - 1] : 0.0) + (t >= 2 ? -0.8 * y[t - 2] : 0.0);
    ASSERT_NEAR(out[t], y[t], 1e-5) << t;
  }
}

TEST(Synthesis, NewPeriodTakesEffectAtTheNextPulse) {
  Synth s(1);
  std::vector<float> first = s.run(150, 1.0f, 100.0f, false);  // pulses at 0 and 100
  EXPECT_EQ(s.lpc->pulseCounter, 51);
  EXPECT_EQ(first[100], 100.0f);
  const std::vector<float> second = s.run(200, 1.0f, 30.0f, false);
  for (int t = 0; t < 200; ++t) ASSERT_EQ(second[t], (t >= 50 && (t - 50) % 30 == 0) ? 30.0f : 0.0f) << t;
  // Glottal mode with a period below the remaining count: silent until the count reaches P.
  Synth g(1);
  g.run(150, 1.0f, 100.0f, true);
  const std::vector<float> after = g.run(120, 1.0f, 30.0f, true);
  // The count (50 at the start) reaches 30 at t = 20: from there k = 30 - count runs on,
  // and the next pulse starts at t = 50.
  for (int t = 0; t < 20; ++t) ASSERT_EQ(after[t], 0.0f) << t;
  for (int t = 20; t < 120; ++t) {
    const int k = (t - 20) % 30;
    ASSERT_FLOAT_EQ(after[t], static_cast<float>(glottalPulseTable[4 * k] * 30.0 * kPulseScale)) << t;
  }
}

TEST(Synthesis, UnpitchedFrameRestartsThePulseTrain) {
  Synth s(2);
  s.run(130, 1.0f, 100.0f, false);
  EXPECT_EQ(s.lpc->pulseCounter, 71);
  s.run(10, 1.0f, 0.0f, false);
  EXPECT_EQ(s.lpc->pulseCounter, 0);
  const std::vector<float> out = s.run(10, 1.0f, 100.0f, false, {0.0f, 0.0f});
  EXPECT_EQ(out[0], 100.0f);
}

TEST(Lpc, OrderChangeResetsTheSynthesisStateLengthChangeKeepsIt) {
  Lpc* lpc = Lpc::create();
  std::vector<float> frame(2048);
  for (int t = 0; t < 2048; ++t) frame[t] = static_cast<float>(std::sin(0.05 * t) + 0.3 * std::sin(0.71 * t));
  Analysis a = analyze(*lpc, frame, 12);
  std::vector<float> out(2048);
  lpc->synthesize(out.data(), 2048, a.coefficients.data(), 12, 0.1f, 123.0f, true);
  const int counter = lpc->pulseCounter;
  ASSERT_NE(counter, 0);
  const std::vector<float> history(lpc->synthesisHistory, lpc->synthesisHistory + 12);
  ASSERT_NE(history, std::vector<float>(12, 0.0f));

  const std::vector<float> shorter(frame.begin(), frame.begin() + 1024);
  analyze(*lpc, shorter, 12);
  EXPECT_EQ(lpc->frameLength, 1024);
  EXPECT_EQ(lpc->pulseCounter, counter);
  EXPECT_EQ(std::vector<float>(lpc->synthesisHistory, lpc->synthesisHistory + 12), history);

  a = analyze(*lpc, shorter, 13);
  EXPECT_EQ(lpc->order, 13);
  EXPECT_EQ(lpc->toeplitz->rows, 13u);
  EXPECT_EQ(lpc->pulseCounter, 0);
  EXPECT_EQ(std::vector<float>(lpc->synthesisHistory, lpc->synthesisHistory + 13), std::vector<float>(13, 0.0f));
  delete lpc;
}

TEST(Lpc, NoAllocationOnceTheBuffersExist) {
  Lpc* lpc = Lpc::create();
  std::vector<float> frame(2048), coefficients(100), residue(2048), out(2048);
  for (int t = 0; t < 2048; ++t) frame[t] = static_cast<float>(std::sin(0.05 * t) + 0.01 * (t % 7));
  float gain = 0.0f, pitch = 0.0f;
  lpc->analyze(frame.data(), 2048, coefficients.data(), 100, gain, pitch, residue.data());
  const long long before = allocationCount();
  for (int i = 0; i < 3; ++i) {
    lpc->analyze(frame.data(), 2048, coefficients.data(), 100, gain, pitch, residue.data());
    lpc->synthesize(out.data(), 2048, coefficients.data(), 100, gain, pitch, true);
    lpc->synthesize(out.data(), 2048, coefficients.data(), 100, gain, 0.0f, false);
  }
  EXPECT_EQ(allocationCount(), before);
  // A lower order fits the buffers there are; only a higher one than any before allocates.
  lpc->analyze(frame.data(), 2048, coefficients.data(), 50, gain, pitch, residue.data());
  EXPECT_EQ(allocationCount(), before);
  delete lpc;
  lpc = Lpc::create();
  lpc->analyze(frame.data(), 2048, coefficients.data(), 10, gain, pitch, residue.data());
  const long long small = allocationCount();
  lpc->analyze(frame.data(), 2048, coefficients.data(), 11, gain, pitch, residue.data());
  EXPECT_GT(allocationCount(), small);
  delete lpc;
}

// Reserved for the highest order and frame up front, as the engine does: no order, frame
// length or synthesis ever allocates, and every result equals a fresh analyser's.
TEST(Lpc, ReservedBuffersServeEveryOrderWithoutAllocatingAndGiveTheSameNumbers) {
  std::unique_ptr<Lpc> reserved(Lpc::create());
  reserved->reserve(2048, 100);
  std::vector<float> frame(2048), c1(100), c2(100), r1(2048), r2(2048), o1(2048), o2(2048);
  for (int t = 0; t < 2048; ++t) frame[t] = static_cast<float>(std::sin(0.05 * t) + 0.01 * (t % 7));
  for (int order : {30, 100, 1, 57, 2, 99, 30}) {
    for (int length : {2048, 1024, 256}) {
      std::unique_ptr<Lpc> fresh(Lpc::create());
      float g1 = 0, p1 = 0, g2 = 0, p2 = 0;
      fresh->analyze(frame.data(), length, c1.data(), order, g1, p1, r1.data());
      fresh->synthesize(o1.data(), length, c1.data(), order, g1, 90.0f, true);
      const long long before = allocationCount();
      reserved->analyze(frame.data(), length, c2.data(), order, g2, p2, r2.data());
      reserved->synthesize(o2.data(), length, c2.data(), order, g2, 90.0f, true);
      EXPECT_EQ(allocationCount(), before) << order << " " << length;
      EXPECT_EQ(g1, g2);
      EXPECT_EQ(p1, p2);
      EXPECT_EQ(std::vector<float>(c1.begin(), c1.begin() + order), std::vector<float>(c2.begin(), c2.begin() + order));
      if (length == 2048 && order == 30) {
        // The same history only where the reserved one's was also fresh for this order.
        EXPECT_EQ(std::vector<float>(r1.begin(), r1.begin() + length), std::vector<float>(r2.begin(), r2.begin() + length));
      }
    }
  }
}

// A sustained vowel from espeak-ng (flutter-free voice, flat prosody, three pitch
// settings), resampled to 22050 Hz by sox. Its true period is measured here by a
// different estimator, the cumulative mean normalised difference function over a long
// steady stretch, with sub-sample interpolation; every analysed frame of that stretch must
// land within one sample of it (the true period is fractional, the analysis gives whole
// samples).
namespace {
double measuredPeriod(const std::vector<float>& x, std::size_t start, int window, int maxLag) {
  std::vector<double> d(maxLag + 2, 0.0), cmnd(maxLag + 2, 1.0);
  double running = 0.0;
  for (int tau = 1; tau <= maxLag + 1; ++tau) {
    for (int i = 0; i < window; ++i) {
      const double q = static_cast<double>(x[start + i]) - x[start + i + tau];
      d[tau] += q * q;
    }
    running += d[tau];
    cmnd[tau] = d[tau] * tau / running;
  }
  int tau = 20;
  while (tau < maxLag && cmnd[tau] >= 0.1) ++tau;
  while (tau < maxLag && cmnd[tau + 1] < cmnd[tau]) ++tau;
  const double a = cmnd[tau - 1], b = cmnd[tau], c = cmnd[tau + 1];
  const double denom = a - 2 * b + c;
  return tau + (denom > 0 ? 0.5 * (a - c) / denom : 0.0);
}
}  // namespace

TEST(Pitch, SustainedVowelLandsOnItsPeriod) {
  Lpc* lpc = Lpc::create();
  for (int espeakPitch : {20, 50, 80}) {
    const std::vector<float> speech =
        speakSsml("<speak><prosody range=\"0%\">aaaaaaaaaaaaaaaaaaaaaaah</prosody></speak>", 22050, "en+Alex",
                  espeakPitch);
    // The voiced stretch: first and last samples above 1% of the peak.
    float peak = 0.0f;
    for (float v : speech) peak = std::max(peak, std::fabs(v));
    std::size_t first = 0, last = speech.size() - 1;
    while (first < last && std::fabs(speech[first]) < 0.01f * peak) ++first;
    while (last > first && std::fabs(speech[last]) < 0.01f * peak) --last;
    ASSERT_GT(last - first, 16000u) << "espeak-ng gave too short a vowel";
    // Leave the onset and the final fall out.
    const std::size_t from = first + (last - first) / 5, to = last - (last - first) / 4;
    const double period = measuredPeriod(speech, from, 4096, 600);
    ASSERT_GT(period, 60.0);
    ASSERT_LT(period, 500.0);
    int frames = 0;
    for (std::size_t s = from; s + 2048 <= to; s += 1024, ++frames) {
      const std::vector<float> frame(speech.begin() + static_cast<long>(s), speech.begin() + static_cast<long>(s) + 2048);
      const Analysis a = analyze(*lpc, frame, 30);
      EXPECT_NEAR(a.pitch, period, 1.0) << "espeak pitch " << espeakPitch << " frame at " << s;
    }
    EXPECT_GE(frames, 8);
    std::fprintf(stderr, "espeak pitch %d: period %.2f samples, %d frames\n", espeakPitch, period, frames);
  }
  delete lpc;
}
