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
