// Where the readouts measure a frame of a played file: the instant of the time grid
// nearest the frame's centre, its window inside the frame and centred on the instant to
// half a sample, the time shown a multiple of the step; the frame's centre where that
// window would reach past the frame, across the file's loop or past its ends, and without
// a file.
#include "display/measured_instant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace {

struct Setting {
  unsigned rate;
  int frameSize;
  int length;
  double step;
};

TEST(MeasuredInstant, OnTheGridItIsTheNearestInstantWithItsWindowCentredOnIt) {
  const Setting settings[] = {{22050, 2048, 1103, 0.01}, {48000, 2048, 1201, 0.01}, {44100, 4096, 2205, 0.005},
                              {16000, 1024, 401, 0.001}, {22050, 2048, 2047, 0.01}};
  std::mt19937 random(11);
  for (const Setting& s : settings) {
    SCOPED_TRACE(testing::Message() << s.rate << " Hz, frame " << s.frameSize << ", window " << s.length);
    const std::int64_t fileLength = 30 * static_cast<std::int64_t>(s.rate);
    std::uniform_int_distribution<std::int64_t> starts(s.frameSize, fileLength - 2 * s.frameSize);
    int onGrid = 0;
    for (int k = 0; k < 400; ++k) {
      const std::int64_t start = starts(random);
      const MeasuredInstant m = measuredInstant(start, s.frameSize, s.rate, s.length, fileLength, s.step);
      const double centre = static_cast<double>(start + s.frameSize / 2) / s.rate;
      if (!m.onGrid) {
        // Only a window too long to move by up to half a step may miss the grid.
        EXPECT_GT(s.length + 2 * std::ceil(0.5 * s.step * s.rate), s.frameSize);
        EXPECT_DOUBLE_EQ(m.fileSeconds, centre);
        EXPECT_EQ(m.offset, (s.frameSize - s.length) / 2);
        continue;
      }
      ++onGrid;
      // A multiple of the step, the nearest one to the frame's centre.
      const double steps = m.fileSeconds / s.step;
      EXPECT_NEAR(steps, std::round(steps), 1e-9);
      EXPECT_LE(std::fabs(m.fileSeconds - centre), 0.5 * s.step + 1e-9);
      // Inside the frame, centred on the instant: sample j lies at (j + 0.5) / rate.
      ASSERT_GE(m.offset, 0);
      ASSERT_LE(m.offset + s.length, s.frameSize);
      const double windowCentre = (static_cast<double>(start + m.offset) + 0.5 * (s.length - 1) + 0.5) / s.rate;
      EXPECT_LE(std::fabs(windowCentre - m.fileSeconds), 0.5 / s.rate + 1e-12);
    }
    if (s.length + 2 * std::ceil(0.5 * s.step * s.rate) <= s.frameSize) {
      EXPECT_EQ(onGrid, 400);
    }
  }
}

TEST(MeasuredInstant, TheFramesCentreWhereTheGridsWindowDoesNotFit) {
  const unsigned rate = 22050;
  const int n = 2048, length = 1103;
  const std::int64_t fileLength = 10 * rate;
  struct Case {
    const char* what;
    std::int64_t start;
    std::int64_t fileLength;
    double centre;  // s, -1: no time
  };
  const Case cases[] = {
      {"no file", 5000, 0, -1.0},
      // The first overlap-add frame starts a block before the file, across the loop: its
      // window would read before the file's start (vokari-render reads silence there, the
      // loop the file's end), as would one of a later pass at the same place.
      {"before the start", -1024, fileLength, 0.0},
      {"before the start, a later pass", 3 * fileLength - 1024, fileLength, 0.0},
      {"near the start", -n / 2 + 300, fileLength, 300.0 / rate},
      // Its window would reach past the file's end.
      {"near the end", fileLength - n / 2 - 200, fileLength, double(fileLength - 200) / rate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MeasuredInstant m = measuredInstant(c.start, n, rate, length, c.fileLength, 0.01);
    EXPECT_FALSE(m.onGrid);
    EXPECT_EQ(m.offset, (n - length) / 2);
    if (c.centre < 0) {
      EXPECT_EQ(m.fileSeconds, -1.0);
    } else {
      EXPECT_NEAR(m.fileSeconds, c.centre, 1e-12);
    }
  }
  // A frame of the second pass is measured as the same frame of the first.
  const MeasuredInstant first = measuredInstant(44100, n, rate, length, fileLength, 0.01);
  const MeasuredInstant second = measuredInstant(44100 + fileLength, n, rate, length, fileLength, 0.01);
  EXPECT_TRUE(first.onGrid);
  EXPECT_TRUE(second.onGrid);
  EXPECT_EQ(first.offset, second.offset);
  EXPECT_EQ(first.fileSeconds, second.fileSeconds);
}

}  // namespace
