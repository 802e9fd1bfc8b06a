/*
 * A ring of whole frames: head_ is the oldest, size_ the number held, and the write position
 * follows from both. Positions become float offsets only through channels_.
 */
#include "audio/sample_fifo.h"

#include <algorithm>
#include <cstring>

void SampleFifo::init(std::size_t capacityFrames, std::size_t channels) {
  capacity_ = std::max<std::size_t>(capacityFrames, 1);
  channels_ = std::max<std::size_t>(channels, 1);
  store_.assign(capacity_ * channels_, 0.0f);
  head_ = size_ = 0;
}

std::size_t SampleFifo::push(const float* samples, std::size_t frames) {
  std::size_t dropped = 0;
  // With capacity 4 and 3 held, pushing 6 skips the first 2 new frames, then drops the 3 held, and
  // returns 5.
  if (frames > capacity_) {  // only the newest capacity_ frames can stay
    dropped += frames - capacity_;
    samples += (frames - capacity_) * channels_;
    frames = capacity_;
  }
  if (frames > space()) dropped += drop(frames - space());
  while (frames > 0) {
    std::size_t n = 0;
    float* to = writeArea(n);
    n = std::min(n, frames);
    std::memcpy(to, samples, n * channels_ * sizeof(float));
    commit(n);
    samples += n * channels_;
    frames -= n;
  }
  return dropped;
}

float* SampleFifo::writeArea(std::size_t& frames) {
  const std::size_t tail = (head_ + size_) % capacity_;
  frames = std::min(space(), capacity_ - tail);
  return store_.data() + tail * channels_;
}

void SampleFifo::commit(std::size_t frames) { size_ += std::min(frames, space()); }

bool SampleFifo::pop(float* out, std::size_t frames) {
  if (frames > size_) return false;
  // With capacity 4 and head_ 3, two frames come out as one from the end and one from the start.
  const std::size_t first = std::min(frames, capacity_ - head_);
  std::memcpy(out, store_.data() + head_ * channels_, first * channels_ * sizeof(float));
  if (frames > first) std::memcpy(out + first * channels_, store_.data(), (frames - first) * channels_ * sizeof(float));
  head_ = (head_ + frames) % capacity_;
  size_ -= frames;
  return true;
}

std::size_t SampleFifo::drop(std::size_t frames) {
  frames = std::min(frames, size_);
  head_ = (head_ + frames) % capacity_;
  size_ -= frames;
  // An emptied store restarts at the front, so writeArea can offer the whole capacity in one
  // piece.
  if (size_ == 0) head_ = 0;
  return frames;
}
