// The instrument's and the carrier's analysis: the windowed predictor finds a known
// all-pole envelope closer than the classic unwindowed fit does; its pitch is found in
// hertz at any rate (low voices at 44.1 and 48 kHz too), to a fraction of a sample, and
// noise stays unpitched. Nothing allocates once prepared.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/instrument_analysis.h"
#include "dsp/lpc.h"
#include "tests/support/allocation_counter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A pulse train of period `period` samples (fractional: a sum of its harmonics below
// 0.45 of the rate) through formant resonators {Hz, bandwidth}; also their all-pole
// polynomial in `poles` (A(z) = 1 - sum a[m] z^-(m+1)).
std::vector<float> vowel(double rate, double period, int n, std::vector<double>* poles = nullptr) {
  const double formants[4][2] = {{650, 80}, {1100, 100}, {2400, 150}, {3300, 200}};
  std::vector<double> x(static_cast<std::size_t>(n), 0.0);
  for (int k = 1; k / period < 0.45; ++k)
    for (int t = 0; t < n; ++t) x[static_cast<std::size_t>(t)] += std::cos(2.0 * kPi * k * t / period);
  std::vector<double> a = {1.0};  // A(z) coefficients of z^0, z^-1, ...
  for (const auto& f : formants) {
    if (f[0] >= 0.45 * rate) continue;
    const double r = std::exp(-kPi * f[1] / rate), w = 2.0 * kPi * f[0] / rate;
    const double a1 = 2.0 * r * std::cos(w), a2 = -r * r;
    // The pulses run through this resonator (with a warm-up of the same signal).
    double y1 = 0.0, y2 = 0.0;
    for (int pass = 0; pass < 2; ++pass)
      for (int t = 0; t < n; ++t) {
        const double in = x[static_cast<std::size_t>(t)];
        const double y = in + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        if (pass == 1) x[static_cast<std::size_t>(t)] = y;
      }
    std::vector<double> b(a.size() + 2, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i) {
      b[i] += a[i];
      b[i + 1] -= a1 * a[i];
      b[i + 2] -= a2 * a[i];
    }
    a = b;
  }
  if (poles) *poles = a;
  double peak = 0.0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  std::vector<float> out(static_cast<std::size_t>(n));
  for (int t = 0; t < n; ++t) out[static_cast<std::size_t>(t)] = static_cast<float>(0.5 * x[static_cast<std::size_t>(t)] / peak);
  return out;
}

// dB of 1 / |A(e^iw)|^2 at `bins` frequencies up to `top` of the rate, mean removed.
std::vector<double> envelopeDb(const std::vector<double>& a, int bins, double top) {
  std::vector<double> e(static_cast<std::size_t>(bins));
  double mean = 0.0;
  for (int b = 0; b < bins; ++b) {
    const double w = 2.0 * kPi * top * (b + 0.5) / bins;
    std::complex<double> s(0.0, 0.0);
    for (std::size_t m = 0; m < a.size(); ++m) s += a[m] * std::polar(1.0, -w * static_cast<double>(m));
    e[static_cast<std::size_t>(b)] = -10.0 * std::log10(std::norm(s));
    mean += e[static_cast<std::size_t>(b)] / bins;
  }
  for (double& v : e) v -= mean;
  return e;
}

std::vector<double> polynomialOf(const float* c, int order) {
  std::vector<double> a(static_cast<std::size_t>(order) + 1, 1.0);
  for (int m = 0; m < order; ++m) a[static_cast<std::size_t>(m) + 1] = -static_cast<double>(c[m]);
  return a;
}

double rmsDistance(const std::vector<double>& x, const std::vector<double>& y) {
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) s += (x[i] - y[i]) * (x[i] - y[i]);
  return std::sqrt(s / static_cast<double>(x.size()));
}

TEST(InstrumentAnalysis, TheWindowedPredictorFindsTheEnvelopeCloserThanTheUnwindowedOne) {
  const double rate = 22050.0;
  const int n = 2048, order = 30;
  InstrumentAnalysis analysis;
  analysis.prepare(n, 100);
  std::unique_ptr<Lpc> lpc(Lpc::create());
  std::vector<float> windowed(order), plain(order), residue(n);
  // Below 4 kHz, where the formants lie; several pitches and phases of the frame.
  double sumWindowed = 0.0, sumPlain = 0.0;
  int cases = 0;
  for (double period : {200.5, 160.0, 123.7, 97.3}) {
    std::vector<double> truth;
    const std::vector<float> x = vowel(rate, period, 3 * n, &truth);
    const std::vector<double> want = envelopeDb(truth, 200, 4000.0 / rate);
    for (int start : {0, 333, 1024}) {
      analysis.fitPredictor(x.data() + start, n, order, windowed.data());
      float gain = 0.0f, pitch = 0.0f;
      lpc->analyze(x.data() + start, n, plain.data(), order, gain, pitch, residue.data());
      sumWindowed += rmsDistance(envelopeDb(polynomialOf(windowed.data(), order), 200, 4000.0 / rate), want);
      sumPlain += rmsDistance(envelopeDb(polynomialOf(plain.data(), order), 200, 4000.0 / rate), want);
      ++cases;
    }
  }
  const double meanWindowed = sumWindowed / cases, meanPlain = sumPlain / cases;
  std::fprintf(stderr, "envelope distance below 4 kHz: windowed %.2f dB, unwindowed %.2f dB\n", meanWindowed,
               meanPlain);
  EXPECT_LT(meanWindowed, 0.75 * meanPlain);
  EXPECT_LT(meanWindowed, 4.0);
}

TEST(InstrumentAnalysis, ASilentFrameGivesZeros) {
  InstrumentAnalysis analysis;
  analysis.prepare(1024, 40);
  std::vector<float> zeros(1024, 0.0f), c(40, 1.0f);
  analysis.fitPredictor(zeros.data(), 1024, 40, c.data());
  for (float v : c) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(analysis.pitchPeriod(zeros.data(), 1024, 22050.0), 0.0);
}

TEST(InstrumentAnalysis, TheWindowIsSpeechLengthAndAShortStretchLeavesNoStaleCoefficients) {
  EXPECT_EQ(InstrumentAnalysis::predictorWindow(2048, 22050.0), 1025);
  EXPECT_EQ(InstrumentAnalysis::predictorWindow(2048, 48000.0), 2048);  // the whole frame
  EXPECT_EQ(InstrumentAnalysis::predictorWindow(512, 8000.0), 372);
  EXPECT_EQ(InstrumentAnalysis::predictorWindow(102, 96000.0), 102);
  InstrumentAnalysis analysis;
  analysis.prepare(2048, 100);
  const std::vector<float> x = vowel(22050.0, 150.0, 64);
  std::vector<float> c(40, 1.0f);
  analysis.fitPredictor(x.data(), 20, 40, c.data());  // 19 coefficients fit in 20 samples
  for (int m = 19; m < 40; ++m) EXPECT_EQ(c[static_cast<std::size_t>(m)], 0.0f) << m;
  EXPECT_NE(c[0], 0.0f);
}

TEST(InstrumentAnalysis, PitchIsFoundInHertzAtEveryRate) {
  struct Case {
    double rate, hz;
    int n;
  };
  // Low voices at the high rates (the classic detector's 40 ... 512 lags miss them), a
  // high one at the low rate, fractional periods throughout.
  const Case cases[] = {{48000, 80, 2048}, {44100, 55, 2048}, {48000, 61.3, 2048}, {22050, 51, 2048},
                        {22050, 937, 2048}, {96000, 101, 2048}, {16000, 210, 1024}, {8000, 97.5, 512}};
  InstrumentAnalysis analysis;
  analysis.prepare(2048, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate);
    const double period = c.rate / c.hz;
    const std::vector<float> x = vowel(c.rate, period, c.n);
    const double found = analysis.pitchPeriod(x.data(), c.n, c.rate);
    EXPECT_NEAR(found, period, std::max(0.25, 0.003 * period));
  }
}

TEST(InstrumentAnalysis, NoiseAndPitchesOutsideTheRangeStayUnpitched) {
  InstrumentAnalysis analysis;
  analysis.prepare(2048, 100);
  std::mt19937 random(11);
  std::normal_distribution<double> g(0.0, 0.1);
  int pitched = 0;
  for (int k = 0; k < 50; ++k) {
    std::vector<float> x(2048);
    for (float& v : x) v = static_cast<float>(g(random));
    if (analysis.pitchPeriod(x.data(), 2048, 22050.0) != 0.0) ++pitched;
  }
  EXPECT_EQ(pitched, 0);
  // A pure tone of 1500 Hz: above the ceiling, never reported as itself.
  std::vector<float> tone(2048);
  for (int t = 0; t < 2048; ++t) tone[static_cast<std::size_t>(t)] = static_cast<float>(std::sin(2.0 * kPi * 1500.0 * t / 22050.0));
  const double p = analysis.pitchPeriod(tone.data(), 2048, 22050.0);
  EXPECT_TRUE(p == 0.0 || p > 22050.0 / InstrumentAnalysis::kCeilingHz) << p;
}

TEST(InstrumentAnalysis, NothingAllocatesOncePrepared) {
  InstrumentAnalysis analysis;
  analysis.prepare(2048, 100);
  const std::vector<float> x = vowel(48000.0, 600.0, 2048);
  std::vector<float> c(100);
  const long long before = allocationCount();
  for (int order : {1, 30, 100}) analysis.fitPredictor(x.data(), 2048, order, c.data());
  for (int n : {512, 2048}) analysis.pitchPeriod(x.data(), n, 48000.0);
  EXPECT_EQ(allocationCount(), before);
}

}  // namespace
