// What the spectrogram and the vowel chart show of each frame the picture may show (the
// last 10 s): its spectrum as one column of levels, the tracker's pitch and the formants,
// worked out once per frame (from the feed live, from the frozen history frozen) and kept
// by frame number, so a picture only adds the frames that came since the last one.
// GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class FormantAnalysis;
struct FrameSnapshot;

// Rows of a spectrum column, from 0 Hz (row 0) up to FrameTracks::topHz().
constexpr int kTrackRows = 128;
// The levels a column's bytes span: 0 is kColumnFloorDb or less, 255 is 0 dB full scale.
constexpr double kColumnFloorDb = -100.0;

struct FrameTrack {
  std::int64_t number = -1;
  float seconds = 0.0f;  // the frame's start, in input seconds
  float f0 = 0.0f;       // Hz, 0 unvoiced
  int formants = 0;      // 0 ... 3
  float frequency[3] = {};
  float bandwidth[3] = {};
  std::uint8_t column[kTrackRows] = {};
};

class FrameTracks {
 public:
  FrameTracks();
  ~FrameTracks();

  // Room for `capacity` frames; forgets every frame (a feed attached anew: initFreeze).
  // Allocates (set-up, or the ring made anew).
  void reserve(int capacity);
  int capacity() const { return static_cast<int>(tracks_.size()); }

  // Takes in the frames shown now (shownOldest ... shownNewest, newest first) that are not
  // held yet, at most `budget` of them; a new ring (generation) or frame size forgets the
  // old ones, a larger ring sizes anew. Allocates only then.
  void update(int budget);

  // Frame `number`'s track, or null when it is not held.
  const FrameTrack* find(std::int64_t number) const;
  // The top of the columns: the readouts' formant ceiling, at most half the frames' rate.
  double topHz() const { return topHz_; }

 private:
  void measure(const FrameSnapshot& frame, float f0, float peak, FrameTrack& out);

  std::vector<FrameTrack> tracks_;
  std::uint32_t generation_ = 0;
  unsigned rate_ = 0;
  int frameSize_ = 0;
  double topHz_ = 0.0;
  bool formantsReady_ = false;
  std::unique_ptr<FormantAnalysis> analysis_;
  std::unique_ptr<FrameSnapshot> scratch_;
  std::vector<float> window_, spectrum_;
};

// The picture's tracks. GUI thread only.
extern FrameTracks frameTracks;
