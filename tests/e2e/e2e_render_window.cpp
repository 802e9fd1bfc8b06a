// vokari-render with a window apart from the period, judged on what it writes: a steady
// vowel keeps its power from period to period (no flutter) and has no more high-frequency
// energy at the periods' seams than elsewhere (no clicks), at several periods; and the
// formants of speech come through as clearly as with the default frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

using namespace std::chrono_literals;

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

std::vector<float> render(const std::vector<float>& input, const std::vector<std::string>& options) {
  const std::string in = scratchPath(".wav"), out = scratchPath(".wav");
  writeWav(in, input, kRate);
  std::vector<std::string> argv = {builtProgram("vokari-render"), "--quiet"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(in);
  argv.push_back(out);
  const ProcessResult r = runProcess(argv, 120s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::vector<float> y = r.exitStatus == 0 ? readWav(out).samples : std::vector<float>{};
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  return y;
}

// `x` scaled to a peak of -6 dBFS, a voice's level: the resonators' gain would put it far
// over full scale, where the output's limiter, not the window, would shape the sound.
std::vector<float> atSpeechLevel(std::vector<float> x) {
  float peak = 0.0f;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  if (peak > 0.0f)
    for (float& v : x) v *= 0.5f / peak;
  return x;
}

// A steady vowel: a pulse train at a period that is no multiple of any block through
// three resonances (an all-pole process), 4 s.
std::vector<float> steadyVowel() {
  const double formants[3][2] = {{700, 90}, {1220, 100}, {2600, 140}};
  double a1[3], a2[3], y1[3] = {}, y2[3] = {};
  for (int f = 0; f < 3; ++f) {
    const double r = std::exp(-kPi * formants[f][1] / kRate);
    a1[f] = 2 * r * std::cos(2 * kPi * formants[f][0] / kRate);
    a2[f] = -r * r;
  }
  std::vector<float> x(4 * kRate);
  double phase = 0.0;
  const double period = kRate / 137.0;
  for (std::size_t t = 0; t < x.size(); ++t) {
    double v = 0.0;
    if ((phase += 1.0) >= period) {
      phase -= period;
      v = 1.0;
    }
    for (int f = 0; f < 3; ++f) {
      const double y = v + a1[f] * y1[f] + a2[f] * y2[f];
      y2[f] = y1[f];
      y1[f] = y;
      v = y;
    }
    x[t] = static_cast<float>(0.002 * v);
  }
  return atSpeechLevel(x);
}

// A gliding vowel: F1 400 -> 800 Hz and F2 2200 -> 1000 Hz and back every second (a
// diphthong's sweep, smooth from sample to sample), at 120 Hz, 4 s. The predictor moves
// every period: a seam that jumps would show here.
std::vector<float> glidingVowel() {
  std::vector<float> x(4 * kRate);
  double y1[2] = {}, y2[2] = {}, phase = 0.0;
  const double period = kRate / 120.0;
  for (std::size_t t = 0; t < x.size(); ++t) {
    const double s = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(t) / kRate);
    const double f[2] = {400.0 + 400.0 * s, 2200.0 - 1200.0 * s};
    double v = 0.0;
    if ((phase += 1.0) >= period) {
      phase -= period;
      v = 1.0;
    }
    for (int i = 0; i < 2; ++i) {
      const double r = std::exp(-kPi * 100.0 / kRate);
      const double y = v + 2 * r * std::cos(2 * kPi * f[i] / kRate) * y1[i] - r * r * y2[i];
      y2[i] = y1[i];
      y1[i] = y;
      v = y;
    }
    x[t] = static_cast<float>(0.003 * v);
  }
  return atSpeechLevel(x);
}

// Mean of x[t]^2 over the samples with t % period == phase, from `from` on.
std::vector<double> foldedPower(const std::vector<double>& x, int period, std::size_t from) {
  std::vector<double> sum(static_cast<std::size_t>(period), 0.0), count(static_cast<std::size_t>(period), 0.0);
  for (std::size_t t = from; t < x.size(); ++t) {
    sum[t % static_cast<std::size_t>(period)] += x[t] * x[t];
    count[t % static_cast<std::size_t>(period)] += 1.0;
  }
  for (std::size_t i = 0; i < sum.size(); ++i) sum[i] /= count[i];
  return sum;
}

TEST(RenderWindow, ASteadyVowelHasNoFlutterAndNoClicksAtThePeriod) {
  const std::vector<float> vowel = steadyVowel();
  struct Case {
    int block;
    std::string extra;
  };
  const std::vector<float> glide = glidingVowel();
  for (const Case& c : {Case{64, "--order=30"}, Case{128, "--order=30"}, Case{256, "--order=30"},
                        Case{128, "--excitation=instrument"}, Case{128, "--emphasis"}, Case{128, "--window=30ms"},
                        Case{128, "glide"}, Case{256, "glide"}}) {
    const int block = c.block;
    const bool gliding = c.extra == "glide";
    const std::vector<float> y = render(gliding ? glide : vowel, {"--window=2048", "--block=" + std::to_string(block),
                                                                  gliding ? "--order=30" : c.extra});
    ASSERT_EQ(y.size(), (gliding ? glide : vowel).size());
    std::vector<double> plain(y.begin(), y.end()), high(y.size(), 0.0);
    // A second difference: what a click would put there, above a few kHz.
    for (std::size_t t = 2; t < y.size(); ++t) high[t] = double(y[t]) - 2.0 * y[t - 1] + y[t - 2];
    const std::size_t settled = kRate / 2;
    const std::vector<double> power = foldedPower(plain, block, settled);
    const auto [lowest, highest] = std::minmax_element(power.begin(), power.end());
    ASSERT_GT(*lowest, 0.0);
    const double flutterDb = 10.0 * std::log10(*highest / *lowest);
    // A glide's level moves with its formants: its power is judged on the seams only.
    if (!gliding) {
      EXPECT_LE(flutterDb, 1.0) << "block " << block << " " << c.extra;
    }
    std::vector<double> hp = foldedPower(high, block, settled);
    std::vector<double> sorted = hp;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    // The seam lies between the last sample of one period and the first of the next.
    const double seam = std::max({hp[static_cast<std::size_t>(block - 1)], hp[0], hp[1], hp[2]});
    EXPECT_LE(seam, 1.2 * median) << "block " << block << " " << c.extra << ": high-passed power at the seam against the median";
    std::printf("[ measured ] block %d %s: power folded on the period %.3f dB peak to dip; high-passed at the seam "
                "%.3f of the median\n", block, c.extra.c_str(), flutterDb, seam / median);
  }
}

// |X(f)|^2 of x[from .. from+n-1] by a plain DFT at the one frequency f.
double powerAt(const std::vector<float>& x, std::size_t from, std::size_t n, double f) {
  double re = 0.0, im = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    const double phase = 2 * kPi * f * static_cast<double>(t) / kRate;
    re += x[from + t] * std::cos(phase);
    im += x[from + t] * std::sin(phase);
  }
  return re * re + im * im;
}

// A carrier (a sawtooth at 110 Hz) through the vowel's filter: the output's harmonics are
// the carrier's, not the voice's (137 Hz), and its power holds from period to period.
TEST(RenderWindow, ACarrierSoundsThroughTheVoicesFilterWithoutFlutter) {
  const std::vector<float> vowel = steadyVowel();
  std::vector<float> saw(vowel.size());
  for (std::size_t t = 0; t < saw.size(); ++t) {
    const double phase = std::fmod(110.0 * static_cast<double>(t) / kRate, 1.0);
    saw[t] = static_cast<float>(0.5 * (2.0 * phase - 1.0));
  }
  const std::string carrierPath = scratchPath(".wav");
  writeWav(carrierPath, saw, kRate);
  const std::vector<float> y = render(vowel, {"--window=2048", "--block=128", "--carrier=" + carrierPath});
  std::filesystem::remove(carrierPath);
  ASSERT_EQ(y.size(), vowel.size());
  double carrierHarmonics = 0.0, voiceHarmonics = 0.0;
  for (int k = 1; k <= 12; ++k) {
    carrierHarmonics += powerAt(y, kRate, kRate, 110.0 * k);
    voiceHarmonics += powerAt(y, kRate, kRate, 137.0 * k);
  }
  EXPECT_GT(carrierHarmonics, 30.0 * voiceHarmonics);
  const std::vector<double> power = foldedPower(std::vector<double>(y.begin(), y.end()), 128, kRate / 2);
  const auto [lowest, highest] = std::minmax_element(power.begin(), power.end());
  ASSERT_GT(*lowest, 0.0);
  EXPECT_LE(10.0 * std::log10(*highest / *lowest), 1.0);
  // At the voice's level, within 3 dB.
  double in = 0.0, out = 0.0;
  for (std::size_t t = kRate / 2; t < y.size(); ++t) {
    in += double(vowel[t]) * vowel[t];
    out += double(y[t]) * y[t];
  }
  EXPECT_NEAR(10.0 * std::log10(out / in), 0.0, 3.0);
}

// Down to 8 kHz (the speech's own band) through a windowed-sinc low-pass at 3.6 kHz.
std::vector<double> toEightKilohertz(const std::vector<float>& x) {
  const int taps = 241, half = taps / 2;
  std::vector<double> h(taps);
  double sum = 0.0;
  for (int i = 0; i < taps; ++i) {
    const double m = i - half, c = 3600.0 / kRate;
    const double sinc = m == 0 ? 2 * c : std::sin(2 * kPi * c * m) / (kPi * m);
    h[static_cast<std::size_t>(i)] = sinc * (0.54 - 0.46 * std::cos(2 * kPi * i / (taps - 1)));
    sum += h[static_cast<std::size_t>(i)];
  }
  std::vector<double> y;
  for (std::size_t t = half; t + half < x.size(); t += 6) {
    double v = 0.0;
    for (int i = 0; i < taps; ++i) v += h[static_cast<std::size_t>(i)] * x[t + static_cast<std::size_t>(i) - half];
    y.push_back(v / sum);
  }
  return y;
}

// The all-pole envelope (order 10, Hann-windowed autocorrelation, Levinson) of
// x[from .. from+n-1] in dB at `bins` frequencies from 200 to 3400 Hz, its mean removed.
std::vector<double> envelopeDb(const std::vector<double>& x, std::size_t from, int n, int bins) {
  const int p = 10;
  std::vector<double> w(static_cast<std::size_t>(n)), r(p + 1, 0.0);
  for (int i = 0; i < n; ++i) w[static_cast<std::size_t>(i)] = x[from + static_cast<std::size_t>(i)] * (0.5 - 0.5 * std::cos(2 * kPi * i / n));
  for (int k = 0; k <= p; ++k)
    for (int i = k; i < n; ++i) r[static_cast<std::size_t>(k)] += w[static_cast<std::size_t>(i)] * w[static_cast<std::size_t>(i - k)];
  r[0] *= 1.0001;
  std::vector<double> a(p + 1, 0.0), prev(p + 1, 0.0);
  double e = r[0];
  for (int m = 1; m <= p; ++m) {
    double acc = r[static_cast<std::size_t>(m)];
    for (int i = 1; i < m; ++i) acc -= a[static_cast<std::size_t>(i)] * r[static_cast<std::size_t>(m - i)];
    const double k = acc / e;
    prev = a;
    a[static_cast<std::size_t>(m)] = k;
    for (int i = 1; i < m; ++i) a[static_cast<std::size_t>(i)] = prev[static_cast<std::size_t>(i)] - k * prev[static_cast<std::size_t>(m - i)];
    e *= 1.0 - k * k;
  }
  std::vector<double> db(static_cast<std::size_t>(bins));
  double mean = 0.0;
  for (int b = 0; b < bins; ++b) {
    const double f = 200.0 + (3400.0 - 200.0) * b / (bins - 1), wv = 2 * kPi * f / 8000.0;
    double re = 1.0, im = 0.0;
    for (int m = 1; m <= p; ++m) {
      re -= a[static_cast<std::size_t>(m)] * std::cos(wv * m);
      im += a[static_cast<std::size_t>(m)] * std::sin(wv * m);
    }
    db[static_cast<std::size_t>(b)] = -10.0 * std::log10(re * re + im * im);
    mean += db[static_cast<std::size_t>(b)];
  }
  for (double& v : db) v -= mean / bins;
  return db;
}

// Mean log-spectral distance (dB) between the envelopes of `input` and `output` over the
// input's voiced frames (loud, and periodic between 80 and 400 Hz).
double meanEnvelopeDistance(const std::vector<double>& input, const std::vector<double>& output, int& voiced) {
  const int n = 256, hop = 128, bins = 64;
  double peak = 0.0;
  for (double v : input) peak = std::max(peak, std::fabs(v));
  double total = 0.0;
  voiced = 0;
  for (std::size_t from = 0; from + n <= std::min(input.size(), output.size()); from += hop) {
    double e0 = 0.0;
    for (int i = 0; i < n; ++i) e0 += input[from + static_cast<std::size_t>(i)] * input[from + static_cast<std::size_t>(i)];
    if (std::sqrt(e0 / n) < 0.05 * peak) continue;
    double best = 0.0;
    for (int k = 20; k <= 100; ++k) {
      double c = 0.0, ea = 0.0, eb = 0.0;
      for (int i = 0; i + k < n; ++i) {
        const double u = input[from + static_cast<std::size_t>(i)], v = input[from + static_cast<std::size_t>(i + k)];
        c += u * v;
        ea += u * u;
        eb += v * v;
      }
      if (ea > 0 && eb > 0) best = std::max(best, c / std::sqrt(ea * eb));
    }
    if (best < 0.6) continue;
    const std::vector<double> a = envelopeDb(input, from, n, bins), b = envelopeDb(output, from, n, bins);
    double d = 0.0;
    for (int i = 0; i < bins; ++i) d += (a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)]) * (a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)]);
    total += std::sqrt(d / bins);
    ++voiced;
  }
  return voiced > 0 ? total / voiced : 1e9;
}

TEST(RenderWindow, FormantsComeThroughAsClearlyAsWithTheDefaultFrames) {
  std::vector<float> speech = loadSpeech("hts1a", kRate);
  const std::vector<float> more = loadSpeech("forig", kRate);
  speech.insert(speech.end(), more.begin(), more.end());
  const std::vector<double> input = toEightKilohertz(speech);
  int voicedWindow = 0, voicedDefault = 0;
  // Both outputs are aligned with the input (the window's has no delay to cut).
  const double windowed =
      meanEnvelopeDistance(input, toEightKilohertz(render(speech, {"--window=2048", "--block=128"})), voicedWindow);
  const double framed = meanEnvelopeDistance(input, toEightKilohertz(render(speech, {})), voicedDefault);
  EXPECT_GT(voicedWindow, 50);
  EXPECT_EQ(voicedWindow, voicedDefault);
  EXPECT_LE(windowed, framed + 0.5);
  std::printf("[ measured ] mean log-spectral distance over %d voiced frames: window %.2f dB, default frames %.2f dB\n",
              voicedWindow, windowed, framed);
}

}  // namespace
