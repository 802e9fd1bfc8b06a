/*
 * Holds a private copy of a run of consecutive frames, so they stay readable while the feed's ring
 * moves on. reserve() sizes the storage, capture() fills it from the feed, and read(), f0() and
 * peak() answer from the copy alone. A frame's header and its samples sit at the same slot, in
 * entries_ and in strides of frameSize_ floats in samples_.
 */
#include "display/frozen_history.h"

#include <algorithm>
#include <cstring>

#include "display/frame_feed.h"

FrozenHistory::FrozenHistory() : scratch_(std::make_unique<FrameSnapshot>()) {}
FrozenHistory::~FrozenHistory() = default;

void FrozenHistory::reserve(int capacity, int frameSize) {
  capacity = std::max(capacity, 1);
  frameSize = std::clamp(frameSize, 1, kMaxFrameSize);
  // Storage only grows: 400 frames of 1024, then a call for 200 of 2048, gives 400 of 2048. Either
  // way the history ends up empty.
  if (capacity > capacity_ || frameSize > frameSize_ || entries_.empty()) {
    capacity_ = std::max(capacity, capacity_);
    frameSize_ = std::max(frameSize, frameSize_);
    entries_.assign(static_cast<std::size_t>(capacity_), Entry{});
    samples_.assign(static_cast<std::size_t>(capacity_) * static_cast<std::size_t>(frameSize_), 0.0f);
  }
  clear();
}

void FrozenHistory::clear() {
  // newest_ below oldest_ means empty; the storage stays for the next capture.
  oldest_ = 0;
  newest_ = -1;
}

bool FrozenHistory::capture(const FrameFeed& feed) {
  clear();
  if (capacity_ == 0 || feed.newest() < 0) return false;
  const std::int64_t newest = feed.newest();
  // With capacity 100, newest 250 and the feed's oldest 120, the copy reaches back to 151.
  const std::int64_t reach = std::max<std::int64_t>(feed.oldest(), newest - capacity_ + 1);
  FrameSnapshot& s = *scratch_;
  std::int64_t oldest = newest + 1;
  for (std::int64_t k = newest; k >= reach; --k) {
    // Going from newest to oldest, the first frame that is gone or too large for its stride ends
    // the copy, so the range has no gaps.
    if (!feed.read(k, s) || s.frameSize > frameSize_ || s.frameSize <= 0) break;
    Entry& e = entries_[slot(k)];
    e.start = s.start;
    e.frameSize = s.frameSize;
    e.order = s.order;
    e.sampleRate = s.sampleRate;
    e.overlapAdd = s.overlapAdd;
    e.pitch = s.pitch;
    e.analysedPitch = s.analysedPitch;
    e.gain = s.gain;
    e.trackedF0 = s.trackedF0;
    e.f0 = feed.f0(k);
    e.peak = feed.peak(k);
    std::memcpy(samples_.data() + slot(k) * static_cast<std::size_t>(frameSize_), s.samples,
                static_cast<std::size_t>(s.frameSize) * sizeof(float));
    oldest = k;
  }
  if (oldest > newest) return false;
  oldest_ = oldest;
  newest_ = newest;
  return true;
}

// Coefficients and residue in `out` are left untouched; showFrozenFrame() fits them anew.
bool FrozenHistory::read(std::int64_t number, FrameSnapshot& out) const {
  if (!holds(number)) return false;
  const Entry& e = entries_[slot(number)];
  out.number = number;
  out.start = e.start;
  out.frameSize = e.frameSize;
  out.order = e.order;
  out.sampleRate = e.sampleRate;
  out.overlapAdd = e.overlapAdd;
  out.pitch = e.pitch;
  out.analysedPitch = e.analysedPitch;
  out.gain = e.gain;
  out.trackedF0 = e.trackedF0;
  std::memcpy(out.samples, samples_.data() + slot(number) * static_cast<std::size_t>(frameSize_),
              static_cast<std::size_t>(e.frameSize) * sizeof(float));
  return true;
}

float FrozenHistory::f0(std::int64_t number) const { return holds(number) ? entries_[slot(number)].f0 : 0.0f; }
float FrozenHistory::peak(std::int64_t number) const { return holds(number) ? entries_[slot(number)].peak : 0.0f; }
