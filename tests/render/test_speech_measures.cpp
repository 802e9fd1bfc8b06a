// The speech measures of rendered frames: each frame's centre time, the pitch of a tone of
// known period at every frame (the path read at the frames' centres), silence unvoiced,
// and the PitchTier / table text Praat's readers expect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "render/praat_files.h"
#include "render/speech_measures.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(SpeechMeasures, FrameCentres) {
  EXPECT_DOUBLE_EQ(frameCentreTime(-1024, 2048, 22050), 0.0);
  EXPECT_DOUBLE_EQ(frameCentreTime(0, 2048, 22050), 1024.0 / 22050);
  EXPECT_DOUBLE_EQ(frameCentreTime(4096, 1000, 8000), 4596.0 / 8000);
}

TEST(SpeechMeasures, ToneThenSilence) {
  for (bool direct : {false, true}) {
    const int rate = 22050, block = direct ? 2048 : 1024, frame = 2048;
    std::vector<float> x(static_cast<std::size_t>(rate * 2), 0.0f);
    // A 185.3 Hz tone with harmonics for the first second, silence after.
    for (int t = 0; t < rate; ++t) {
      double v = 0;
      for (int k = 1; k <= 8; ++k) v += std::sin(2 * kPi * k * 185.3 * t / rate) / k;
      x[static_cast<std::size_t>(t)] = static_cast<float>(0.3 * v);
    }
    std::vector<std::int64_t> starts;
    for (int k = 0; k * block < static_cast<int>(x.size()); ++k) starts.push_back(direct ? k * block : (k - 1) * block);
    std::vector<SpeechMeasure> m;
    std::string error;
    ASSERT_TRUE(measureSpeech(x, rate, starts, frame, 0.45, m, error)) << error;
    ASSERT_EQ(m.size(), starts.size());
    for (std::size_t i = 0; i < m.size(); ++i) {
      EXPECT_DOUBLE_EQ(m[i].time, frameCentreTime(starts[i], frame, rate));
      if (m[i].time > 0.05 && m[i].time < 0.95) {
        EXPECT_NEAR(m[i].f0, 185.3, 0.19) << m[i].time;
      }
      if (m[i].time > 1.05) {
        EXPECT_EQ(m[i].f0, 0.0) << m[i].time;
        EXPECT_EQ(m[i].formant[0], 0.0) << m[i].time;
      }
    }
  }
}

// The measures' times: a tone that steps from 150 to 200 Hz (and back down) at a known input
// sample is reported at the new pitch from the first frame whose centre lies past the step,
// or the next when that frame straddles it closely. The frames' hop is one tracker step
// (10 ms blocks) or several (46 ms, overlap-add's 1024); step positions sweep one hop.
TEST(SpeechMeasures, FirstFrameOfANewPitchIsTheFirstCentredPastTheStep) {
  const int rate = 22050, frame = 2048;
  for (int block : {220, 1024}) {
    double lateSum = 0.0;
    int count = 0;
    for (auto [from, to] : std::vector<std::pair<double, double>>{{150.0, 200.0}, {200.0, 150.0}}) {
      for (int k = 0; k < 8; ++k) {
        const long stepSample = std::lround(0.5 * rate + (k + 0.5) * block / 8.0);
        std::vector<float> x(static_cast<std::size_t>(rate), 0.0f);
        double phase = 0.0;
        for (std::size_t t = 0; t < x.size(); ++t) {
          phase += 2 * kPi * (static_cast<long>(t) < stepSample ? from : to) / rate;
          double v = 0.0;
          for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
          x[t] = static_cast<float>(0.3 * v);
        }
        std::vector<std::int64_t> starts;
        for (std::int64_t start = -block; start + frame / 2 < rate; start += block) starts.push_back(start);
        std::vector<SpeechMeasure> m;
        std::string error;
        ASSERT_TRUE(measureSpeech(x, rate, starts, frame, 0.45, m, error)) << error;
        std::size_t first = 0;
        while (first < m.size() && !(std::fabs(m[first].f0 - to) < 0.02 * to)) ++first;
        ASSERT_LT(first, m.size()) << block << ": " << from << " -> " << to;
        for (std::size_t i = first; i < m.size() && m[i].time < 0.95; ++i)
          ASSERT_NEAR(m[i].f0, to, 0.02 * to) << block << ": " << from << " -> " << to << " at " << m[i].time;
        for (std::size_t i = 0; i + 1 < first; ++i) {
          if (m[i].time > 0.05) {
            ASSERT_NEAR(m[i].f0, from, 0.02 * from) << block << " at " << m[i].time;
          }
        }
        // The step lies between samples stepSample - 1 and stepSample, at stepSample / rate.
        const double stepTime = static_cast<double>(stepSample) / rate;
        std::size_t expected = 0;
        while (m[expected].time < stepTime) ++expected;
        EXPECT_GE(first, expected) << block << ": " << from << " -> " << to << " step at " << stepSample;
        EXPECT_LE(first, expected + 1) << block << ": " << from << " -> " << to << " step at " << stepSample;
        lateSum += (m[first].time - stepTime) * rate / block;
        ++count;
      }
    }
    // In hops: evenly spread steps leave the first past the step half a hop later on average;
    // with one tracker step a hop the next frame takes over now and then (as in the tracker's
    // own test), with several the first past the step nearly always reports the new pitch.
    EXPECT_GE(lateSum / count, 0.5) << block;
    EXPECT_LE(lateSum / count, block == 220 ? 1.25 : 0.75) << block;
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
            "time\tf0_hz\tf1\tb1\tf2\tb2\tf3\tb3\n0\t0\t0\t0\t0\t0\t0\t0\n0.5\t120.5\t700\t80.25\t0\t0\t0\t0\n"
            "1.25\t99\t0\t0\t0\t0\t0\t0\n");
  // No voiced frame: an empty tier over a range that is not empty.
  EXPECT_EQ(text(writePitchTier, {}, 0.0),
            "File type = \"ooTextFile\"\nObject class = \"PitchTier\"\n\nxmin = 0\nxmax = 0.001\npoints: size = 0\n");
}

}  // namespace
