// Where the played blocks go: aligned, OUTPUT is the played stream from the engine's delay
// on (one block direct, two with overlap-add), exactly INPUT's length; with --live-timing
// every played block whole. On the writer thread the samples also pass the DC blocker,
// every block but the first, as the engine would filter them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/dc_blocker.h"
#include "render/aligned_sink.h"
#include "render/sound_file.h"
#include "tests/support/speech.h"

namespace {

constexpr int kRate = 22050;

struct Case {
  int length, block;
  bool direct, liveTiming;
  int jobs;
};

// Played block k holds the stream's samples k * block ...: distinct values, not silence.
float playedSample(std::int64_t j) { return static_cast<float>(std::sin(0.01 * static_cast<double>(j)) * 0.5 + 0.1); }

std::vector<float> readBack(const std::string& path) {
  SoundFileReader r;
  std::string error;
  EXPECT_TRUE(r.open(path, error)) << error;
  std::vector<float> all(static_cast<std::size_t>(std::max<std::int64_t>(r.frames(), 0)));
  if (!all.empty()) {
    EXPECT_EQ(r.readMono(all.data(), static_cast<int>(all.size())), static_cast<int>(all.size()));
  }
  return all;
}

TEST(AlignedSink, CutsTheDelayAndKeepsInputsLengthOrWritesWholeBlocks) {
  const Case cases[] = {
      {1000, 100, false, false, 1}, {1000, 100, true, false, 1}, {1000, 100, false, true, 1},
      {1000, 100, true, true, 1},   {1050, 100, false, false, 1}, {1, 64, false, false, 1},
      {0, 64, false, false, 1},     {64, 64, true, false, 1},     {4099, 256, false, false, 2},
      {4099, 256, true, false, 3},  {4099, 256, false, true, 2},  {0, 64, true, false, 2},
  };
  for (const Case& c : cases) for (bool noLimit : {false, true}) {
    SCOPED_TRACE(std::string(noLimit ? "no limiter, " : "") +"length " + std::to_string(c.length) + ", block " + std::to_string(c.block) +
                 (c.direct ? ", direct" : ", overlap-add") + (c.liveTiming ? ", live timing" : "") + ", jobs " +
                 std::to_string(c.jobs));
    RenderOptions options;
    options.direct = c.direct;
    options.liveTiming = c.liveTiming;
    options.jobs = c.jobs;
    options.noLimit = noLimit;
    options.outputPath = scratchPath(".wav");
    const int fd = open(options.outputPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string error;
    SoundFileWriter sound;
    ASSERT_TRUE(sound.open(fd, kRate, error)) << error;

    std::vector<float> stream;  // every sample played, in order
    {
      AlignedSink sink;
      ASSERT_TRUE(sink.start(sound, fd, options, c.block, kRate, error)) << error;
      // The limiter follows the DC blocker in the engine: the writer takes it over only
      // without the limiter.
      const bool threadFilters = c.jobs > 1 && noLimit;
      EXPECT_EQ(sink.filtersDc(), threadFilters);
      // The blocks a render feeds: full ones, the last short, then flush blocks on demand.
      int left = c.length;
      std::vector<float> played(static_cast<std::size_t>(c.block));
      for (int blocks = 0;; ++blocks) {
        const int got = std::min(left, c.block);
        if (got == 0 && !sink.owesTail()) break;
        ASSERT_LT(blocks, c.length / c.block + 4) << "the tail never ends";
        left -= got;
        for (int i = 0; i < c.block; ++i) played[static_cast<std::size_t>(i)] = playedSample(static_cast<std::int64_t>(stream.size()) + i);
        stream.insert(stream.end(), played.begin(), played.end());
        ASSERT_TRUE(sink.write(played.data(), got, error)) << error;
      }
      EXPECT_EQ(sink.consumed(), c.length);
      ASSERT_TRUE(sink.finish(error)) << error;
    }
    ASSERT_TRUE(sound.close(error)) << error;
    close(fd);

    if (c.jobs > 1 && noLimit) {  // the engine left the DC blocker to the writer: every block but the first
      DcBlocker dc;
      dc.setSampleRate(kRate);
      dc.process(stream.data() + c.block, static_cast<int>(stream.size()) - c.block);
    }
    const std::int64_t delay = c.liveTiming ? 0 : (c.direct ? 1 : 2) * c.block;
    const std::size_t from = std::min(stream.size(), static_cast<std::size_t>(delay));
    const std::size_t to = c.liveTiming ? stream.size() : std::min(stream.size(), from + static_cast<std::size_t>(c.length));
    const std::vector<float> expected(stream.begin() + static_cast<std::ptrdiff_t>(from),
                                      stream.begin() + static_cast<std::ptrdiff_t>(to));
    if (!c.liveTiming) {
      EXPECT_EQ(expected.size(), static_cast<std::size_t>(c.length));
    }
    EXPECT_EQ(readBack(options.outputPath), expected);
    // The peak the writer saw is the peak of what the file holds.
    double peak = 0.0;
    for (float v : expected) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    EXPECT_EQ(sound.peak(), peak);
    std::remove(options.outputPath.c_str());
  }
}

}  // namespace
