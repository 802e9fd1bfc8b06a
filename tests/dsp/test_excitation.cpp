// The instrument excitation measured from outside: its fundamental against the asked
// period by a plain DFT (cents), its power held by the harmonics below the band limit, no
// DC, a pulse that fits its period, a steady-state power that agrees with a measured
// filtering, and frames that continue in phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/excitation.h"
#include "tests/support/tone_measure.h"

namespace {

using tone_measure::cents;
using tone_measure::kPi;
using tone_measure::peakNear;



double meanSquare(const std::vector<float>& x, std::size_t from = 0) {
  double s = 0.0;
  for (std::size_t t = from; t < x.size(); ++t) s += double(x[t]) * x[t];
  return s / static_cast<double>(x.size() - from);
}

std::vector<float> train(double hz, double rate, double seconds) {
  GlottalOscillator osc;
  EXPECT_TRUE(osc.setPeriod(rate / hz, rate));
  std::vector<float> x(static_cast<std::size_t>(rate * seconds), 0.0f);
  osc.addTo(x.data(), static_cast<int>(x.size()), 1.0, static_cast<int>(x.size()));
  return x;
}

struct Tone { double hz; double rate; };
const Tone kTones[] = {
    {20.0, 8000.0},   {20.0, 48000.0},    {65.406, 22050.0}, {82.407, 44100.0},
    {329.63, 22050.0}, {466.16, 22050.0}, {1046.5, 8000.0},  {1864.66, 22050.0},
    {2000.0, 8000.0}, {2000.0, 96000.0},  {2093.0, 44100.0},
};

TEST(GlottalOscillator, FundamentalIsTheAskedPeriodToAHundredthOfACent) {
  for (const Tone& t : kTones) {
    SCOPED_TRACE(std::to_string(t.hz) + " Hz at " + std::to_string(t.rate));
    const std::vector<float> x = train(t.hz, t.rate, t.hz < 50 ? 3.0 : 1.0);
    EXPECT_NEAR(cents(peakNear(x, t.hz, t.rate), t.hz), 0.0, 0.01);
  }
}

TEST(GlottalOscillator, UnitPowerNoDcAndEverythingInTheHarmonicsBelowTheLimit) {
  for (const Tone& t : kTones) {
    SCOPED_TRACE(std::to_string(t.hz) + " Hz at " + std::to_string(t.rate));
    GlottalOscillator osc;
    ASSERT_TRUE(osc.setPeriod(t.rate / t.hz, t.rate));
    EXPECT_GE(osc.harmonics(), 1);
    EXPECT_LT(osc.harmonics() * t.hz, kExcitationBandLimit * t.rate);
    // A whole number of periods near one second (at least 200 ms) for a plain DFT.
    const double periods = std::max(4.0, std::floor(t.hz));
    std::vector<float> x = train(t.hz, t.rate, periods / t.hz);
    x.resize(static_cast<std::size_t>(std::llround(periods * t.rate / t.hz)));
    const double power = meanSquare(x);
    EXPECT_NEAR(power, 1.0, 0.01);
    double mean = 0.0;
    for (float v : x) mean += v;
    mean /= static_cast<double>(x.size());
    EXPECT_LT(std::fabs(mean), 1e-4);
    // Power at the harmonics 1 ... K by a plain DFT over the whole periods.
    double inHarmonics = 0.0;
    for (int k = 1; k <= osc.harmonics(); ++k) {
      double re = 0.0, im = 0.0;
      for (std::size_t s = 0; s < x.size(); ++s) {
        const double a = 2.0 * kPi * k * t.hz * static_cast<double>(s) / t.rate;
        re += x[s] * std::cos(a);
        im += x[s] * std::sin(a);
      }
      const double amp = 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
      inHarmonics += 0.5 * amp * amp;
    }
    EXPECT_GT(inHarmonics / power, 0.9999);
  }
}

TEST(GlottalOscillator, ThePulseFitsItsPeriod) {
  // A long period holds the pulse's 5.9 ms and then nearly nothing; a short one is all
  // pulse, compressed to the period.
  const double rate = 22050.0;
  for (double period : {400.0, 1102.5, 200.5}) {
    SCOPED_TRACE(period);
    GlottalOscillator osc;
    ASSERT_TRUE(osc.setPeriod(period, rate));
    std::vector<float> x(static_cast<std::size_t>(period * 20), 0.0f);
    osc.addTo(x.data(), static_cast<int>(x.size()), 1.0, 0);
    double inPulse = 0.0, total = 0.0;
    for (std::size_t s = 0; s < x.size(); ++s) {
      const double within = std::fmod(static_cast<double>(s), period);
      const double e = double(x[s]) * x[s];
      total += e;
      if (within < 131.0 + 12.0 || within > period - 12.0) inPulse += e;  // ringing of the band limit
    }
    EXPECT_GT(inPulse / total, 0.97);
  }
}

// A resonant all-pole filter (poles at 500 and 1500 Hz) and a de-emphasis FIR.
std::vector<float> resonator(double rate) {
  std::vector<float> c;
  std::vector<double> a = {1.0};
  for (double f : {500.0, 1500.0}) {
    const double r = 0.97, w = 2.0 * kPi * f / rate;
    const double q[3] = {1.0, -2.0 * r * std::cos(w), r * r};
    std::vector<double> b(a.size() + 2, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
      for (int j = 0; j < 3; ++j) b[i + static_cast<std::size_t>(j)] += a[i] * q[j];
    a = b;
  }
  for (std::size_t i = 1; i < a.size(); ++i) c.push_back(static_cast<float>(-a[i]));
  return c;
}

std::vector<float> filtered(std::vector<float> e, const std::vector<float>& c, double fir0, double fir1) {
  std::vector<float> h(c.size(), 0.0f);
  allPoleFilter(e.data(), e.data(), static_cast<int>(e.size()), c.data(), static_cast<int>(c.size()),
                h.data(), static_cast<int>(e.size()));
  for (std::size_t t = e.size() - 1; t >= 1; --t) e[t] = static_cast<float>(fir0 * e[t] + fir1 * e[t - 1]);
  return e;
}

TEST(GlottalOscillator, PowerThroughTheFilterAgreesWithAMeasuredFiltering) {
  const double rate = 22050.0;
  const std::vector<float> c = resonator(rate);
  for (double hz : {65.41, 130.81, 261.63, 523.25, 1046.5, 2093.0}) {
    for (double fir1 : {0.0, 0.5}) {
      SCOPED_TRACE(std::to_string(hz) + " Hz, fir1 " + std::to_string(fir1));
      GlottalOscillator osc;
      ASSERT_TRUE(osc.setPeriod(rate / hz, rate));
      std::vector<float> e(static_cast<std::size_t>(rate * 2), 0.0f);
      osc.addTo(e.data(), static_cast<int>(e.size()), 1.0, 0);
      const std::vector<float> y = filtered(e, c, 1.0 - fir1, fir1);
      const double measured = meanSquare(y, y.size() / 2);
      EXPECT_NEAR(osc.powerThrough(c.data(), static_cast<int>(c.size()), 1.0 - fir1, fir1) / measured,
                  1.0, 0.02);
    }
  }
}

TEST(Excitation, NoisePowerThroughTheFilterAgreesWithAMeasuredFiltering) {
  const double rate = 22050.0;
  const std::vector<float> c = resonator(rate);
  NoiseGenerator noise;
  std::vector<float> e(220500, 0.0f);
  addUnitNoise(e.data(), static_cast<int>(e.size()), 1.0, noise);
  EXPECT_NEAR(meanSquare(e), 1.0, 0.01);
  const std::vector<float> y = filtered(e, c, 0.5, 0.5);
  EXPECT_NEAR(noisePowerThrough(c.data(), static_cast<int>(c.size()), 0.5, 0.5) / meanSquare(y, 1000),
              1.0, 0.03);
}

// Frames of 2h samples whose phase and filter state move on by h: the first h samples of
// each frame are the long signal's, so overlapping frames agree where they overlap.
TEST(Excitation, FramesAdvancingByHalfContinueTheLongSignal) {
  const double rate = 22050.0, period = 84.2775;
  const int h = 1024, frames = 12;
  const std::vector<float> c = resonator(rate);
  const int order = static_cast<int>(c.size());
  GlottalOscillator whole, framed;
  ASSERT_TRUE(whole.setPeriod(period, rate));
  ASSERT_TRUE(framed.setPeriod(period, rate));
  std::vector<float> longE(static_cast<std::size_t>(h * (frames + 1)), 0.0f);
  whole.addTo(longE.data(), static_cast<int>(longE.size()), 1.0, 0);
  std::vector<float> longY(longE.size());
  std::vector<float> hist(c.size(), 0.0f);
  allPoleFilter(longE.data(), longY.data(), static_cast<int>(longE.size()), c.data(), order, hist.data(), 0);
  for (float v : hist) EXPECT_EQ(v, 0.0f);  // keepAt 0: the state before the first sample

  std::fill(hist.begin(), hist.end(), 0.0f);
  std::vector<float> e(static_cast<std::size_t>(2 * h)), y(e.size());
  for (int f = 0; f < frames; ++f) {
    std::fill(e.begin(), e.end(), 0.0f);
    framed.addTo(e.data(), 2 * h, 1.0, h);
    allPoleFilter(e.data(), y.data(), 2 * h, c.data(), order, hist.data(), h);
    for (int i = 0; i < 2 * h; ++i)
      ASSERT_NEAR(y[static_cast<std::size_t>(i)], longY[static_cast<std::size_t>(f * h + i)],
                  1e-4 * (1.0 + std::fabs(longY[static_cast<std::size_t>(f * h + i)])))
          << "frame " << f << " sample " << i;
  }
}

TEST(GlottalOscillator, SkippingMovesThePhaseAsSoundingWould) {
  GlottalOscillator a, b;
  ASSERT_TRUE(a.setPeriod(123.456, 22050.0));
  ASSERT_TRUE(b.setPeriod(123.456, 22050.0));
  std::vector<float> x(4096, 0.0f);
  for (int frame = 0; frame < 9; ++frame) {
    a.addTo(x.data(), 2048, 1.0, 1024);
    b.skip(1024);
    EXPECT_NEAR(a.phase(), b.phase(), 1e-9) << frame;
  }
}

TEST(GlottalOscillator, NothingFitsAboveTheLimitOrForABadPeriod) {
  GlottalOscillator osc;
  EXPECT_FALSE(osc.setPeriod(2.0, 8000.0));   // 4 kHz at 8 kHz: above 0.45 of the rate
  EXPECT_FALSE(osc.setPeriod(0.0, 8000.0));
  EXPECT_FALSE(osc.setPeriod(-5.0, 8000.0));
  EXPECT_FALSE(osc.setPeriod(NAN, 8000.0));
  std::vector<float> x(100, 0.25f);
  osc.addTo(x.data(), 100, 1.0, 50);
  for (float v : x) EXPECT_EQ(v, 0.25f);
  EXPECT_EQ(osc.powerThrough(nullptr, 0, 1.0, 0.0), 0.0);
}

TEST(ClassicPulseTrain, MatchesTheClassicSynthesisWithAFlatFilter) {
  // Order-1 predictor with coefficient 0: the classic synthesis' output is its excitation.
  Lpc* lpc = Lpc::create();
  std::vector<float> frame(2048);
  for (std::size_t t = 0; t < frame.size(); ++t) frame[t] = static_cast<float>(std::sin(0.05 * t));
  float coeff[1] = {0.0f}, gain = 0.0f, pitch = 0.0f;
  lpc->analyze(frame.data(), 2048, coeff, 1, gain, pitch, nullptr);
  coeff[0] = 0.0f;
  std::vector<float> classic(2048), mine(2048, 0.0f);
  lpc->synthesize(classic.data(), 2048, coeff, 1, 0.3f, 200.4f, true);
  ClassicPulseTrain train;
  train.addTo(mine.data(), 2048, 0.3, 200.4, lpc->glottalTable, lpc->glottalLength, 2048);
  for (int t = 0; t < 2048; ++t) ASSERT_NEAR(mine[static_cast<std::size_t>(t)], classic[static_cast<std::size_t>(t)], 1e-6) << t;
  delete lpc;
}

}  // namespace
