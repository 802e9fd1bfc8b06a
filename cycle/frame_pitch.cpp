/*
 * Keeps one pitch tracker, built from the app's settings and fed the middle of each frame; without
 * it the pitch reads 0.
 */
#include "cycle/frame_pitch.h"

#include <algorithm>
#include <memory>

#include "dsp/pitch_tracker.h"
#include "state/app_state.h"

namespace {
std::unique_ptr<LivePitchTracker> tracker;
}  // namespace

bool initFramePitch() {
  tracker.reset();
  const double rate = app.sampleRate;
  const int n = app.frameSize;
  if (rate <= 0.0 || n <= 0) return false;
  PitchSettings settings;
  settings.voicingThreshold = app.voicingThreshold;
  // Three periods of the floor must fit the frame.
  settings.floorHz = std::max(settings.floorHz, settings.periodsPerWindow * rate / n);
  // At 48000 Hz, 1024 samples give a floor of 3 * 48000 / 1024 = 140.6 Hz; too short a frame lifts
  // it to the ceiling.
  if (settings.floorHz >= settings.ceilingHz) return false;
  const double hop = (app.olaEnabled ? n / 2 : n) / rate;
  auto t = std::make_unique<LivePitchTracker>();
  if (!t->configure(rate, settings, hop) || t->windowLength() > n) return false;
  tracker = std::move(t);
  return true;
}

void releaseFramePitch() { tracker.reset(); }

float trackFramePitch(const float* frame, int n) {
  if (!tracker) return 0.0f;
  const int w = tracker->windowLength();
  if (w > n) return 0.0f;
  // Centres the window: n = 1024 and w = 1000 skip 12 samples.
  return static_cast<float>(tracker->next(frame + (n - w) / 2));
}
