// The blocks a render feeds the engine: INPUT in order, whatever the chunking, each block
// full but the last (zero-padded), wild samples played as 0, then flush blocks of zeros;
// with several jobs the frames also go to the analysis threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "render/block_source.h"
#include "render/render_inputs.h"
#include "render/sound_file.h"
#include "tests/support/speech.h"

namespace {

// A mono float WAV of `n` distinct samples, one of them NaN when n > 5.
std::string writeInput(int n, std::vector<float>& samples) {
  samples.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) samples[static_cast<std::size_t>(i)] = static_cast<float>((i % 20000) + 1) * 1e-4f;
  if (n > 5) samples[5] = std::numeric_limits<float>::quiet_NaN();
  const std::string path = scratchPath(".wav");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  std::string error;
  SoundFileWriter w;
  EXPECT_TRUE(w.open(fileno(f), 22050, error)) << error;
  if (n > 0) {
    EXPECT_TRUE(w.write(samples.data(), n, error)) << error;
  }
  EXPECT_TRUE(w.close(error)) << error;
  std::fclose(f);
  if (n > 5) samples[5] = 0.0f;  // what the render plays
  return path;
}

struct Case {
  int length, block, jobs;
};

TEST(BlockSource, HandsOutInputInWholeBlocksThenFlushBlocks) {
  const int chunk = BlockSource::kChunkBlocks;
  const Case cases[] = {
      {0, 64, 1},           {1, 64, 1},
      {63, 64, 1},          {64, 64, 1},
      {65, 64, 1},          {chunk * 64, 64, 1},
      {chunk * 64 + 1, 64, 1}, {37 * 64 + 5, 64, 3},
      {3 * chunk * 100 - 1, 100, 2}, {5000, 1024, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length) + ", block " + std::to_string(c.block) + ", jobs " +
                 std::to_string(c.jobs));
    std::vector<float> samples;
    RenderOptions options;
    options.inputPath = writeInput(c.length, samples);
    options.block = c.block;
    options.jobs = c.jobs;
    std::string error;
    RenderInputs inputs;
    ASSERT_TRUE(inputs.open(options, error)) << error;
    BlockSource source;
    ASSERT_TRUE(source.start(inputs, options, c.block, nullptr, error)) << error;
    EXPECT_EQ(source.analysisSource() != nullptr, c.jobs > 1);

    std::vector<float> heard;
    std::vector<int> counts;
    for (;;) {
      ASSERT_TRUE(source.fill(error)) << error;
      if (source.drained()) break;
      int got = -1;
      const float* b = source.next(got);
      ASSERT_GE(got, 1);
      ASSERT_LE(got, c.block);
      counts.push_back(got);
      heard.insert(heard.end(), b, b + got);
      for (int i = got; i < c.block; ++i) ASSERT_EQ(b[i], 0.0f) << "padding at " << i;
    }
    EXPECT_EQ(heard, samples);
    const std::size_t blocks = static_cast<std::size_t>((c.length + c.block - 1) / c.block);
    ASSERT_EQ(counts.size(), blocks);
    for (std::size_t k = 0; k + 1 < counts.size(); ++k) EXPECT_EQ(counts[k], c.block) << "block " << k;

    // The tail: blocks of zeros on demand, each read nothing.
    for (int k = 0; k < 3; ++k) {
      source.addFlushBlock();
      ASSERT_FALSE(source.drained());
      int got = -1;
      const float* b = source.next(got);
      EXPECT_EQ(got, 0);
      for (int i = 0; i < c.block; ++i) ASSERT_EQ(b[i], 0.0f);
      EXPECT_TRUE(source.drained());
    }
    std::remove(options.inputPath.c_str());
  }
}

}  // namespace
