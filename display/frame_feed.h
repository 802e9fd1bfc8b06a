// What the picture knows of the engine's frames: the snapshot ring it reads, the accurate
// tracker's pitch of every frame (the F0 readout's), worked out here on the GUI thread
// from the snapshots in the order they came, so the audio thread never runs it (unless it
// drives the sound, --pitch-tracker: then the engine's own value is taken), and the recent
// peak each frame is measured against (the readouts' silence rule). GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/speech_settings.h"
#include "engine/frame_snapshots.h"

class LivePitchTracker;

class FrameFeed {
 public:
  // Frames a picture catches up on at most (about 1 s at the defaults): after the window
  // was hidden a while, older frames are passed over rather than tracked all at once.
  static constexpr int kCatchUpFrames = 24;

  FrameFeed();
  ~FrameFeed();

  // Half-life of the recent peak, in seconds (as the live pitch tracker's).
  static constexpr double kPeakHalfLife = 10.0;

  // Reads `ring` from now on (null: nothing). The tracker runs with `speech`'s pitch floor,
  // ceiling and voicing threshold (checkSpeechSettings' ranges; the floor raised where
  // three of its periods would not fit a frame); `engineTracks`: take the snapshots' own
  // trackedF0 instead of tracking here. Allocates.
  void attach(const FrameSnapshots* ring, const SpeechSettings& speech, bool engineTracks);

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
  int capacity() const { return ring_ ? ring_->capacity() : 0; }
  // The tracker's pitch of frame `number` in Hz, 0 unvoiced or unknown.
  float f0(std::int64_t number) const;
  // The loudness reference of frame `number`: the largest |x - mean| of the frames taken
  // in up to it, decaying by half every kPeakHalfLife seconds; 0 when unknown.
  float peak(std::int64_t number) const;

 private:
  void restart();
  void track(std::int64_t number);

  const FrameSnapshots* ring_ = nullptr;
  SpeechSettings speech_;
  bool engineTracks_ = false;
  std::uint32_t generation_ = 0;
  std::int64_t newest_ = -1;   // the newest frame taken in
  std::int64_t tracked_ = -1;  // the newest frame whose pitch is known
  std::unique_ptr<LivePitchTracker> tracker_;
  int trackerFrameSize_ = 0;
  unsigned trackerRate_ = 0;
  double recentPeak_ = 0.0;
  std::vector<float> f0_;
  std::vector<float> peak_;
  std::vector<std::int64_t> f0Number_;
  std::unique_ptr<FrameSnapshot> scratch_;
};

// The picture's feed. GUI thread only.
extern FrameFeed frameFeed;
