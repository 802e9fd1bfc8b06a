/*
 * Keeps frames in a ring of equal slots laid out in flat arrays, where the frame number modulo the
 * capacity picks the slot, so a push overwrites the oldest frame once the ring is full.
 */
#include "state/frame_history.h"

#include <algorithm>
#include <cstring>

FrameHistory frameHistory;

void FrameHistory::allocate(int capacity, int frameSize) {
  capacity_ = std::max(1, capacity);
  frameSize_ = std::max(1, frameSize);
  pushed_ = 0;
  samples_.assign(static_cast<std::size_t>(capacity_) * static_cast<std::size_t>(frameSize_), 0.0f);
  lengths_.assign(static_cast<std::size_t>(capacity_), 0);
  f0_.assign(static_cast<std::size_t>(capacity_), 0.0f);
}

void FrameHistory::release() {
  capacity_ = frameSize_ = 0;
  pushed_ = 0;
  samples_ = {};
  lengths_ = {};
  f0_ = {};
}

void FrameHistory::push(const float* samples, int n, float f0) {
  // slot() divides by capacity_, which is 0 without a ring.
  if (capacity_ == 0) return;
  const int s = slot(pushed_);
  const int m = std::clamp(n, 0, frameSize_);
  std::memcpy(samples_.data() + static_cast<std::size_t>(s) * static_cast<std::size_t>(frameSize_), samples,
              static_cast<std::size_t>(m) * sizeof(float));
  // Readers must stop at this length: the rest of the slot may still hold samples of an older,
  // longer frame.
  lengths_[static_cast<std::size_t>(s)] = m;
  f0_[static_cast<std::size_t>(s)] = f0;
  ++pushed_;
}

const float* FrameHistory::samples(std::int64_t index) const {
  return samples_.data() + static_cast<std::size_t>(slot(index)) * static_cast<std::size_t>(frameSize_);
}
int FrameHistory::length(std::int64_t index) const { return lengths_[static_cast<std::size_t>(slot(index))]; }
float FrameHistory::f0(std::int64_t index) const { return f0_[static_cast<std::size_t>(slot(index))]; }
