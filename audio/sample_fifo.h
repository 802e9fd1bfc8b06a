// A first-in-first-out store of interleaved float frames with a fixed capacity: the ALSA
// client's capture side (audio/alsa_device.h) reads whatever the device has into it and
// takes whole blocks out. Plain C++, no device; one thread at a time (the ALSA client's).
#pragma once

#include <cstddef>
#include <vector>

class SampleFifo {
 public:
  // Room for `capacityFrames` frames of `channels` samples (both at least 1). Allocates;
  // set-up only. Empties the store.
  void init(std::size_t capacityFrames, std::size_t channels);

  std::size_t capacity() const { return capacity_; }  // frames
  std::size_t channels() const { return channels_; }
  std::size_t size() const { return size_; }          // frames held
  std::size_t space() const { return capacity_ - size_; }

  // Appends `frames` frames from `samples` (frames × channels floats). Frames beyond the
  // space are not taken: the oldest frames make way for them first, so the store keeps
  // the newest. Returns the number of old frames dropped. No allocation.
  std::size_t push(const float* samples, std::size_t frames);

  // Where the next push may write directly, and how many frames fit there contiguously
  // (at most space()); commit(n) then counts n of them as held. For a device read
  // without a copy. No allocation.
  float* writeArea(std::size_t& frames);
  void commit(std::size_t frames);

  // Copies the oldest `frames` frames to `out` (frames × channels floats) and removes them.
  // False, with nothing taken, when fewer are held. No allocation.
  bool pop(float* out, std::size_t frames);

  // Removes the oldest min(frames, size()) frames; returns how many went.
  std::size_t drop(std::size_t frames);

  void clear() { head_ = size_ = 0; }

 private:
  std::vector<float> store_;
  std::size_t capacity_ = 0, channels_ = 1, head_ = 0, size_ = 0;
};
