// The last seconds of analysed frames, kept in a fixed ring so the picture can be frozen
// and stepped back and forth: each entry holds the frame as analysed and the accurate
// tracker's pitch of it, numbered from 0 in the order they came. GUI thread.
#pragma once

#include <cstdint>
#include <vector>

class FrameHistory {
 public:
  // Room for `capacity` frames of up to `frameSize` samples (both >= 1); empties the ring.
  // Allocates (set-up time only).
  void allocate(int capacity, int frameSize);
  // Releases the ring (tests).
  void release();
  bool allocated() const { return capacity_ > 0; }
  int capacity() const { return capacity_; }

  // Appends samples[0 .. n-1] (n <= frameSize; more are cut) with its pitch in Hz
  // (0 unvoiced); the oldest frame goes when the ring is full. Nothing without a ring.
  // Allocates nothing.
  void push(const float* samples, int n, float f0);

  // Numbers of the newest and oldest frames held; newest() < oldest() when empty.
  std::int64_t newest() const { return pushed_ - 1; }
  std::int64_t oldest() const { return pushed_ - count(); }
  int count() const { return pushed_ < capacity_ ? static_cast<int>(pushed_) : capacity_; }
  bool holds(std::int64_t index) const { return index >= oldest() && index <= newest(); }

  // Frame `index` (holds(index) must be true): its samples, length and pitch.
  const float* samples(std::int64_t index) const;
  int length(std::int64_t index) const;
  float f0(std::int64_t index) const;

 private:
  int slot(std::int64_t index) const { return static_cast<int>(index % capacity_); }
  int capacity_ = 0;
  int frameSize_ = 0;
  std::int64_t pushed_ = 0;
  std::vector<float> samples_;
  std::vector<int> lengths_;
  std::vector<float> f0_;
};

// The live program's history (allocated by the display's set-up).
extern FrameHistory frameHistory;
