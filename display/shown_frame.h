// The frame the picture shows, as the view's own copy: taken from the engine's snapshot
// ring (the newest frame live, a held frame frozen), never written back. The picture's
// scratch (the windowed frame and its spectrum, the tract) lives here too, so drawing
// touches no engine buffer. GUI thread.
#pragma once

#include <cstdint>

#include "engine/frame_snapshots.h"
#include "state/limits.h"

struct ShownFrame {
  FrameSnapshot frame;  // samples as analysed, residue, coefficients, pitch, time
  // The frame windowed (the waveforms draw it), then in place its packed spectrum.
  float spectrum[kMaxFrameSize] = {};
  float hannWindow[kMaxFrameSize] = {};
  int windowSize = 0;  // the frame size hannWindow is made for
  float tractAreas[kMaxCoefficients] = {};
  float trackedF0 = 0.0f;  // the accurate tracker's pitch of the frame, Hz (0 unvoiced)
  float recentPeak = 0.0f; // the loudness the frame is measured against (FrameFeed::peak)
  bool fresh = false;      // a frame not drawn before (the waterfall takes a row for it)
  // The live frame last taken from the feed: its number, the newest number when it was
  // taken, and the ring's generation then (a frozen picture puts another frame in `frame`).
  std::int64_t liveNumber = -1;
  std::int64_t liveWanted = -1;
  std::uint32_t liveGeneration = 0;
};

// The picture's frame. GUI thread only.
extern ShownFrame shownFrame;

// The Hann window of shownFrame's size (made anew when the size changed).
void prepareShownWindow();
