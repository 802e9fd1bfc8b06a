// The fixed sizes every layer shares: the sample buffers, the coefficient arrays, the
// highest order, and the block sizes a device (or vokari-render's --block) may use.
#pragma once

// Capacity of every sample buffer; frameSize never exceeds it.
constexpr int kMaxFrameSize = 2048;
// Capacity of the coefficient and tract arrays.
constexpr int kMaxCoefficients = 1024;
// Highest predictor order the keys allow.
constexpr int kMaxLpcOrder = 100;

// The block sizes the frame cycle can run with: a frame (two blocks with overlap-add,
// one in direct mode) must fit the sample buffers and be longer than the highest order.
struct BlockSizeRange {
  unsigned smallest;
  unsigned largest;
};
constexpr BlockSizeRange blockSizeRange(bool overlapAdd) {
  const unsigned framesPerBlock = overlapAdd ? 2u : 1u;
  return {kMaxLpcOrder / framesPerBlock + 1, static_cast<unsigned>(kMaxFrameSize) / framesPerBlock};
}
