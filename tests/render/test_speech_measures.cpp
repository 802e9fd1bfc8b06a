// The speech measures as they stream: each instant equal to the whole-signal tracker's and
// the formant analysis' own, with and without workers; a glide followed, silence and quiet
// frames empty; the reading at a frame's centre as Praat's; and the PitchTier / table
// text Praat's readers expect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <algorithm>

#include "render/praat_files.h"
#include "render/speech_measures.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(SpeechMeasures, FrameCentres) {
  EXPECT_DOUBLE_EQ(frameCentreTime(-1024, 2048, 22050), 0.0);
  EXPECT_DOUBLE_EQ(frameCentreTime(0, 2048, 22050), 1024.0 / 22050);
  EXPECT_DOUBLE_EQ(frameCentreTime(4096, 1000, 8000), 4596.0 / 8000);
}

// Every instant of the stream, pushed in blocks of `block` samples.
std::vector<SpeechMeasure> streamed(const std::vector<float>& x, int rate, const SpeechSettings& s, double peak,
                                    int workers, int block) {
  SpeechMeasureStream stream;
  std::string error;
  EXPECT_TRUE(stream.start(rate, s, peak, workers, error)) << error;
  std::vector<SpeechMeasure> out;
  for (std::size_t at = 0; at < x.size(); at += static_cast<std::size_t>(block)) {
    stream.push(x.data() + at, static_cast<int>(std::min<std::size_t>(block, x.size() - at)));
    for (SpeechMeasure m; stream.pop(m);) out.push_back(m);
  }
  stream.finish(static_cast<double>(x.size()) / rate);
  for (SpeechMeasure m; stream.pop(m);) out.push_back(m);
  return out;
}

// A tone with harmonics whose pitch glides, then silence, then the tone again at 0.02 of
// its level (below the silence threshold, 0.03 of the peak).
std::vector<float> toneThenSilence(int rate) {
  std::vector<float> x(static_cast<std::size_t>(rate * 3), 0.0f);
  double phase = 0.0;
  for (int t = 0; t < rate * 3; ++t) {
    const double sec = static_cast<double>(t) / rate;
    const double f0 = 140.0 + 60.0 * sec;
    phase += 2 * kPi * f0 / rate;
    if (sec >= 1.0 && sec < 2.0) continue;
    double v = 0;
    for (int k = 1; k <= 8; ++k) v += std::sin(k * phase) / k;
    x[static_cast<std::size_t>(t)] = static_cast<float>((sec < 1.0 ? 0.3 : 0.006) * v);
  }
  return x;
}

TEST(SpeechMeasureStream, EqualsTheWholeSignalTrackerWithAndWithoutWorkers) {
  const int rate = 22050;
  const std::vector<float> x = toneThenSilence(rate);
  SpeechSettings s;
  const double peak = signalPeak(x.data(), static_cast<long>(x.size()));
  const auto inline_ = streamed(x, rate, s, peak, 0, 1024);
  const auto threads = streamed(x, rate, s, peak, 3, 333);
  const int instants = static_cast<int>(std::floor(3.0 / s.timeStep + 1e-9)) + 1;
  ASSERT_EQ(static_cast<int>(inline_.size()), instants);
  ASSERT_EQ(threads.size(), inline_.size());
  // The path over all instants at once, and the formants of each centred window.
  std::vector<double> f0(static_cast<std::size_t>(instants));
  ASSERT_TRUE(trackPitch(x.data(), static_cast<long>(x.size()), rate, pitchSettingsOf(s), 0.0, s.timeStep, instants,
                         f0.data()));
  FormantAnalysis formants;
  ASSERT_TRUE(formants.configure(rate, formantSettingsOf(s)));
  std::vector<float> window(static_cast<std::size_t>(formants.inputLength()));
  for (std::size_t i = 0; i < inline_.size(); ++i) {
    const SpeechMeasure& m = inline_[i];
    EXPECT_DOUBLE_EQ(m.time, static_cast<double>(i) * s.timeStep);
    EXPECT_EQ(m.f0, f0[i]) << m.time;
    const long first = std::lround(m.time * rate - 0.5 - 0.5 * (formants.inputLength() - 1));
    for (std::size_t j = 0; j < window.size(); ++j) {
      const long k = first + static_cast<long>(j);
      window[j] = k >= 0 && k < static_cast<long>(x.size()) ? x[static_cast<std::size_t>(k)] : 0.0f;
    }
    Formant found[3];
    const int n = formants.analyse(window.data(), peak, found, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.formant[k], k < n ? found[k].frequency : 0.0) << m.time;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(threads[i].formant[k], m.formant[k]) << m.time;
    EXPECT_EQ(threads[i].f0, m.f0) << m.time;
    // The glide is followed; the silence and the quiet tone carry nothing.
    if (m.time > 0.05 && m.time < 0.95) {
      EXPECT_NEAR(m.f0, 140.0 + 60.0 * m.time, 0.01 * m.f0) << m.time;
    }
    if (m.time > 1.05) {
      EXPECT_EQ(m.f0, 0.0) << m.time;
      EXPECT_EQ(m.formant[0], 0.0) << m.time;
    }
  }
}

TEST(SpeechMeasureStream, RunningPeakWhenTheInputCanBeReadOnce) {
  // Without the whole input's peak, the quiet tone at the start (before anything louder
  // came) is voiced; with it, silent.
  const int rate = 16000;
  std::vector<float> x = toneThenSilence(rate);
  std::reverse(x.begin(), x.end());
  const auto running = streamed(x, rate, SpeechSettings{}, 0.0, 0, 4096);
  const auto whole = streamed(x, rate, SpeechSettings{}, signalPeak(x.data(), static_cast<long>(x.size())), 0, 4096);
  int runningVoiced = 0, wholeVoiced = 0;
  for (std::size_t i = 0; i < running.size(); ++i) {
    if (running[i].time < 0.95 && running[i].time > 0.05) {
      runningVoiced += running[i].f0 > 0;
      wholeVoiced += whole[i].f0 > 0;
    }
  }
  EXPECT_GT(runningVoiced, 80);
  EXPECT_EQ(wholeVoiced, 0);
}

TEST(MeasureReader, ReadsLikePraatsLinearInterpolation) {
  MeasureReader r(0.01);
  auto instant = [](double t, double f0, double f1) {
    SpeechMeasure m;
    m.time = t;
    m.f0 = f0;
    m.formant[0] = f1;
    m.bandwidth[0] = f1 / 10;
    return m;
  };
  r.add(instant(0.00, 100, 500));
  r.add(instant(0.01, 110, 0));
  EXPECT_FALSE(r.ready(0.012, false));  // instant 0.02 not there
  EXPECT_TRUE(r.ready(0.009, false));
  r.add(instant(0.02, 0, 700));
  r.add(instant(0.03, 130, 900));
  struct Case { double t, f0, f1, b1; };
  const Case cases[] = {
      {0.0025, 102.5, 500, 50},  // both voiced: the line; F1 undefined on the far side: the nearest's
      {0.0075, 107.5, 0, 0},     // nearest 0.01: F1 undefined there
      {0.014, 110, 0, 0},        // far side unvoiced: the nearest's pitch
      {0.018, 0, 700, 70},       // nearest unvoiced: undefined
      {0.026, 130, 820, 82},
  };
  for (const Case& c : cases) {
    const SpeechMeasure m = r.at(c.t);
    EXPECT_DOUBLE_EQ(m.time, c.t);
    EXPECT_NEAR(m.f0, c.f0, 1e-9) << c.t;
    EXPECT_NEAR(m.formant[0], c.f1, 1e-9) << c.t;
    EXPECT_NEAR(m.bandwidth[0], c.b1, 1e-9) << c.t;
  }
}

// The measures' times: a tone that steps from 150 to 200 Hz (and back down) at a known input
// sample is reported at the new pitch from the first instant that lies past the step, or
// the next when that instant's window straddles it closely. The time step is Praat's 10 ms
// or several of them (50 ms); step positions sweep one step.
TEST(SpeechMeasures, FirstFrameOfANewPitchIsTheFirstCentredPastTheStep) {
  const int rate = 22050;
  for (double timeStep : {0.01, 0.05}) {
    const double block = timeStep * rate;  // samples a step
    double lateSum = 0.0;
    int count = 0;
    for (auto [from, to] : std::vector<std::pair<double, double>>{{150.0, 200.0}, {200.0, 150.0}}) {
      for (int k = 0; k < 8; ++k) {
        const long stepSample = std::lround(0.5 * rate + (k + 0.5) * block / 8.0);
        SpeechSettings settings;
        settings.timeStep = timeStep;
        std::vector<float> x(static_cast<std::size_t>(rate), 0.0f);
        double phase = 0.0;
        for (std::size_t t = 0; t < x.size(); ++t) {
          phase += 2 * kPi * (static_cast<long>(t) < stepSample ? from : to) / rate;
          double v = 0.0;
          for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
          x[t] = static_cast<float>(0.3 * v);
        }
        const std::vector<SpeechMeasure> m =
            streamed(x, rate, settings, signalPeak(x.data(), static_cast<long>(x.size())), 0, 1024);
        std::size_t first = 0;
        while (first < m.size() && !(std::fabs(m[first].f0 - to) < 0.02 * to)) ++first;
        ASSERT_LT(first, m.size()) << timeStep << ": " << from << " -> " << to;
        for (std::size_t i = first; i < m.size() && m[i].time < 0.95; ++i)
          ASSERT_NEAR(m[i].f0, to, 0.02 * to) << timeStep << ": " << from << " -> " << to << " at " << m[i].time;
        for (std::size_t i = 0; i + 1 < first; ++i) {
          if (m[i].time > 0.05) {
            ASSERT_NEAR(m[i].f0, from, 0.02 * from) << timeStep << " at " << m[i].time;
          }
        }
        // The step lies between samples stepSample - 1 and stepSample, at stepSample / rate.
        const double stepTime = static_cast<double>(stepSample) / rate;
        std::size_t expected = 0;
        while (m[expected].time < stepTime) ++expected;
        EXPECT_GE(first, expected) << timeStep << ": " << from << " -> " << to << " step at " << stepSample;
        EXPECT_LE(first, expected + 1) << timeStep << ": " << from << " -> " << to << " step at " << stepSample;
        lateSum += (m[first].time - stepTime) * rate / block;
        ++count;
      }
    }
    // In hops: evenly spread steps leave the first past the step half a hop later on average;
    // with one tracker step a hop the next frame takes over now and then (as in the tracker's
    // own test), with several the first past the step nearly always reports the new pitch.
    EXPECT_GE(lateSum / count, 0.5) << timeStep;
    EXPECT_LE(lateSum / count, timeStep < 0.02 ? 1.25 : 0.75) << timeStep;
  }
}

std::string text(bool (*write)(std::FILE*, const std::vector<SpeechMeasure>&, double),
                 const std::vector<SpeechMeasure>& m, double duration) {
  std::FILE* f = std::tmpfile();
  EXPECT_TRUE(write(f, m, duration));
  std::rewind(f);
  std::string s;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

TEST(PraatFiles, PitchTierHoldsTheVoicedFramesAndTheTableEveryFrame) {
  std::vector<SpeechMeasure> m(3);
  m[0].time = 0.0;
  m[1].time = 0.5;
  m[1].f0 = 120.5;
  m[1].formant[0] = 700;
  m[1].bandwidth[0] = 80.25;
  m[2].time = 1.25;
  m[2].f0 = 99;
  EXPECT_EQ(text(writePitchTier, m, 1.0),
            "File type = \"ooTextFile\"\nObject class = \"PitchTier\"\n\nxmin = 0\nxmax = 1.25\n"
            "points: size = 2\npoints [1]:\n    number = 0.5\n    value = 120.5\n"
            "points [2]:\n    number = 1.25\n    value = 99\n");
  auto table = [](std::FILE* f, const std::vector<SpeechMeasure>& v, double) { return writeFormantTable(f, v); };
  EXPECT_EQ(text(table, m, 0),
            "time\tf0_hz\tf1\tb1\tf2\tb2\tf3\tb3\n0\t\t\t\t\t\t\t\n0.5\t120.5\t700\t80.25\t\t\t\t\n"
            "1.25\t99\t\t\t\t\t\t\n");
  // No voiced frame: an empty tier over a range that is not empty.
  EXPECT_EQ(text(writePitchTier, {}, 0.0),
            "File type = \"ooTextFile\"\nObject class = \"PitchTier\"\n\nxmin = 0\nxmax = 0.001\npoints: size = 0\n");
}

}  // namespace
