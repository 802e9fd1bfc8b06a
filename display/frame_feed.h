// What the picture knows of the engine's frames: the snapshot ring it reads, and the
// accurate tracker's pitch of every frame (the F0 readout's), worked out here on the GUI
// thread from the snapshots in the order they came, so the audio thread never runs it
// (unless it drives the sound, --pitch-tracker: then the engine's own value is taken).
// GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/frame_snapshots.h"

class LivePitchTracker;

class FrameFeed {
 public:
  // Frames a picture catches up on at most (about 1 s at the defaults): after the window
  // was hidden a while, older frames are passed over rather than tracked all at once.
  static constexpr int kCatchUpFrames = 24;

  FrameFeed();
  ~FrameFeed();

  // Reads `ring` from now on (null: nothing). `voicingThreshold` for the tracker;
  // `engineTracks`: take the snapshots' own trackedF0 instead of tracking here.
  void attach(const FrameSnapshots* ring, float voicingThreshold, bool engineTracks);

  // Takes in the frames published since the last call (tracking their pitch) and returns
  // true when the newest frame is one not taken before. Allocates only when the ring was
  // made anew (a new rate or period) since the last call.
  bool update();

  std::int64_t newest() const { return newest_; }
  // The newest frame the engine has published (taken in or not), and the ring's
  // generation: what the picture timer looks at. Allocates nothing.
  std::int64_t published() const { return ring_ ? ring_->newest() : -1; }
  std::uint32_t publishedGeneration() const { return ring_ ? ring_->generation() : 0; }
  std::int64_t oldest() const { return ring_ ? ring_->oldest() : 0; }
  std::uint32_t generation() const { return generation_; }
  // Whether frame `number` may still be read (it may yet be overwritten while read).
  bool holds(std::int64_t number) const { return ring_ && number >= oldest() && number <= newest_; }
  // Copies frame `number` out: false when it is gone.
  bool read(std::int64_t number, FrameSnapshot& out) const { return ring_ && ring_->read(number, out); }
  // The tracker's pitch of frame `number` in Hz, 0 unvoiced or unknown.
  float f0(std::int64_t number) const;

 private:
  void restart();
  void track(std::int64_t number);

  const FrameSnapshots* ring_ = nullptr;
  float threshold_ = 0.45f;
  bool engineTracks_ = false;
  std::uint32_t generation_ = 0;
  std::int64_t newest_ = -1;   // the newest frame taken in
  std::int64_t tracked_ = -1;  // the newest frame whose pitch is known
  std::unique_ptr<LivePitchTracker> tracker_;
  int trackerFrameSize_ = 0;
  unsigned trackerRate_ = 0;
  std::vector<float> f0_;
  std::vector<std::int64_t> f0Number_;
  std::unique_ptr<FrameSnapshot> scratch_;
};

// The picture's feed. GUI thread only.
extern FrameFeed frameFeed;
