/*
 * Drives the audio callback and the frame cycle in turn on one thread, block by block.
 */
#include "cycle/offline_stream.h"

#include <algorithm>
#include <cstring>

#include "audio/block_exchange.h"
#include "cycle/frame_cycle.h"

float runOfflineBlock(const float* captured, float* played) {
  const unsigned frames = adoptedBlockSize();
  if (played != captured) std::memcpy(played, captured, frames * sizeof(float));
  // Runs before processFrame, which would otherwise wait for a block that no other thread
  // delivers.
  audioCallback(played, frames, nullptr);
  const float pitch = processFrame();
  publishOutputBlock();
  return pitch;
}

std::vector<float> runOffline(const std::vector<float>& input) {
  const std::size_t frames = adoptedBlockSize();
  if (frames == 0) return {};
  // Rounds up: 1000 samples in blocks of 256 make 4 blocks, 1024 samples.
  const std::size_t blocks = (input.size() + frames - 1) / frames;
  std::vector<float> padded(blocks * frames, 0.0f);
  std::copy(input.begin(), input.end(), padded.begin());
  std::vector<float> output(padded.size());
  for (std::size_t b = 0; b < blocks; ++b)
    runOfflineBlock(padded.data() + b * frames, output.data() + b * frames);
  return output;
}
