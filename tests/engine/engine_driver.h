// Driving a FrameEngine without a device, for the tests: the caller plays the audio
// thread's role, one block at a time, as vokari-render does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/frame_engine.h"

namespace engine_driver {

// An engine prepared for 22050 Hz (or `rate`) with the block a device is asked for by
// default: 1024 samples with overlap-add, 2048 direct. Fails the test when it cannot be.
inline void prepare(FrameEngine& engine, bool ola, unsigned rate = 22050, EngineConfig config = {},
                    unsigned block = 0) {
  if (block == 0) block = ola ? 1024u : 2048u;
  std::string error;
  ASSERT_TRUE(engine.prepare(rate, block, ola ? FrameMode::OverlapAdd : FrameMode::Direct, config, error))
      << error;
  ASSERT_EQ(engine.blockSize(), static_cast<int>(block));
}

// Plays all of `input` (padded with zeros to whole blocks) and returns what was played,
// one sample per input sample of the padded length.
inline std::vector<float> run(FrameEngine& engine, const std::vector<float>& input) {
  const std::size_t b = static_cast<std::size_t>(engine.blockSize());
  const std::size_t blocks = (input.size() + b - 1) / b;
  std::vector<float> padded(input);
  padded.resize(blocks * b, 0.0f);
  std::vector<float> out(blocks * b);
  for (std::size_t k = 0; k < blocks; ++k)
    engine.process(padded.data() + k * b, nullptr, out.data() + k * b, static_cast<int>(b));
  return out;
}

// `blocks` blocks of `input` looped from sample `next` on (advanced); the frames' synthesis
// pitches (FrameResult::pitch) go to `pitches`.
inline std::vector<float> runLooped(FrameEngine& engine, const std::vector<float>& input, int blocks,
                                    std::size_t& next, std::vector<float>* pitches = nullptr) {
  const std::size_t b = static_cast<std::size_t>(engine.blockSize());
  std::vector<float> out(static_cast<std::size_t>(blocks) * b), captured(b);
  for (int k = 0; k < blocks; ++k) {
    for (std::size_t i = 0; i < b; ++i) captured[i] = input[(next + i) % input.size()];
    next += b;
    engine.process(captured.data(), nullptr, out.data() + static_cast<std::size_t>(k) * b, static_cast<int>(b));
    if (pitches) pitches->push_back(engine.lastFrame().pitch);
  }
  return out;
}

}  // namespace engine_driver
