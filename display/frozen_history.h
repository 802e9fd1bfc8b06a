// What the frozen picture may show: the frames the snapshot ring held at the moment of
// freezing (its last 10 s), copied into the view's own store, with the tracker's pitch and
// the recent peak of each, so the frozen picture and every scrub step stay the same however
// long the sound goes on meanwhile. Sized once per ring (reserve); freezing copies into it
// without allocating. GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/frame_snapshots.h"

class FrameFeed;

class FrozenHistory {
 public:
  FrozenHistory();
  ~FrozenHistory();

  // Room for `capacity` frames of up to `frameSize` (1 ... kMaxFrameSize) samples; keeps
  // what room there is when it already suffices. Empties the history. Allocates.
  void reserve(int capacity, int frameSize);
  int capacity() const { return capacity_; }
  int frameSize() const { return frameSize_; }

  // Copies the frames `feed` holds, the newest back to the oldest, up to capacity(); a
  // frame the engine overwrites as it is copied ends the copy (the older ones are gone
  // too). False when nothing could be copied (the history is then empty). Allocates
  // nothing.
  bool capture(const FrameFeed& feed);
  void clear();

  // The frames held: oldest() ... newest(), none while newest() < oldest().
  std::int64_t oldest() const { return oldest_; }
  std::int64_t newest() const { return newest_; }
  bool holds(std::int64_t number) const { return number >= oldest_ && number <= newest_; }

  // Frame `number`'s header and samples into `out` (its residue and coefficients are left
  // as they are: the frozen view fits its own). False when it is not held. Allocates
  // nothing.
  bool read(std::int64_t number, FrameSnapshot& out) const;
  // The tracker's pitch (Hz, 0 unvoiced) and the recent peak of frame `number` as the feed
  // knew them; 0 when it is not held.
  float f0(std::int64_t number) const;
  float peak(std::int64_t number) const;

 private:
  struct Entry {
    std::int64_t start = 0;
    std::int32_t frameSize = 0;
    std::int32_t order = 0;
    std::uint32_t sampleRate = 0;
    bool overlapAdd = true;
    float pitch = 0.0f, analysedPitch = 0.0f, gain = 0.0f, trackedF0 = 0.0f;
    float f0 = 0.0f, peak = 0.0f;
  };
  std::size_t slot(std::int64_t number) const { return static_cast<std::size_t>(number % capacity_); }

  int capacity_ = 0;
  int frameSize_ = 0;
  std::int64_t oldest_ = 0;
  std::int64_t newest_ = -1;
  std::vector<Entry> entries_;
  std::vector<float> samples_;  // capacity_ * frameSize_
  std::unique_ptr<FrameSnapshot> scratch_;
};
