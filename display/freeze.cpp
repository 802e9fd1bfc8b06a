#include "display/freeze.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "display/frame_feed.h"
#include "display/frame_tracks.h"
#include "display/frozen_history.h"
#include "display/readout_analysis.h"
#include "display/readouts.h"
#include "display/scene_layout.h"
#include "display/shown_frame.h"
#include "display/view_state.h"
#include "display/waterfall.h"
#include "dsp/fft.h"
#include "dsp/lpc.h"
#include "state/app_state.h"

namespace {

std::unique_ptr<Lpc> viewer;      // fits the frozen frame; never touches the engine's
FrozenHistory history;            // the frames the frozen picture may show
std::uint32_t historyGeneration = 0;  // the feed's ring the history is sized for
float spectrumScratch[kMaxFrameSize];
float rowWindow[kMaxFrameSize];
int rowWindowSize = 0;
FrameSnapshot historyFrame;       // a frame of the history, read for a waterfall row
std::int64_t frozenAt = 0;        // the newest frame when the picture froze
int frozenHop = 0;                // its hop and rate, for the seconds back
unsigned frozenRate = 0;

// The spectrum of samples[0 .. n-1] as the scene draws it, into a waterfall row.
void spectrumRow(const float* samples, int n, float* row) {
  if (n != rowWindowSize) {
    makeHannWindow(rowWindow, static_cast<std::uint32_t>(n));
    rowWindowSize = n;
  }
  std::memcpy(spectrumScratch, samples, static_cast<std::size_t>(n) * sizeof(float));
  applyWindow(spectrumScratch, rowWindow, static_cast<unsigned>(n));
  realFft(spectrumScratch, n / 2, true);
  spectrumRowPoints(spectrumScratch, n, row);
}

// Rows of ages first ... last from the frames before `index` (age a: frame index - a), read
// by `read`, of the size `frameSize`, behind the row `current` (age 0).
template <typename Read>
void rebuildWaterfall(std::int64_t index, unsigned first, unsigned last, int frameSize, unsigned current,
                      Read read) {
  if (waterfallRows == nullptr) return;
  const unsigned depth = view.waterfallDepth;
  for (unsigned age = first; age <= last; ++age) {
    const unsigned r = (current + age) % depth;
    const std::int64_t frame = index - static_cast<std::int64_t>(age);
    const bool shown = view.waterfallVisible && read(frame, historyFrame) && historyFrame.frameSize == frameSize;
    waterfallValid[r] = shown;
    if (shown) {
      spectrumRow(historyFrame.samples, frameSize, waterfallRows[r]);
      touchWaterfallRow(r);
    }
  }
}

bool fromHistory(std::int64_t number, FrameSnapshot& out) { return history.read(number, out); }
bool fromFeed(std::int64_t number, FrameSnapshot& out) { return frameFeed.read(number, out); }

// The history sized for the feed's ring: its capacity, frames of the newest frame's size.
void sizeHistory() {
  historyGeneration = frameFeed.generation();
  const int frameSize = frameFeed.newest() >= 0 && frameFeed.read(frameFeed.newest(), historyFrame)
                            ? historyFrame.frameSize
                            : std::max(app.frameSize, 1);
  history.reserve(std::max(frameFeed.capacity(), 1), frameSize);
}

// The instant the readouts measure in a frame starting at input sample `start`, in the
// file --play plays (it starts again at its end): a row of vokari-render's tables where
// the frame holds that row's window, else the frame's centre; -1 without a file.
double fileSeconds(std::int64_t start, int frameSize, unsigned rate) {
  if (view.playedFileRate == 0 || view.playedFileLength <= 0 || rate == 0) return -1.0;
  return readoutInstant(start, frameSize, rate, readoutInputLength()).fileSeconds;
}

void timeText(double file, char* out, std::size_t size) {
  if (file >= 0.0)
    std::snprintf(out, size, "%.3f s in the file", file);
  else
    std::snprintf(out, size, "%.2f s back", shownSecondsBack());
}

// The frozen frame's time, then what it says about the history's ends, on standard error.
void reportFrozen(int steps) {
  char time[64];
  const FrameSnapshot& f = historyFrame;
  const bool read = history.read(view.frozenFrame, historyFrame);
  timeText(read ? fileSeconds(f.start, f.frameSize, f.sampleRate) : -1.0, time, sizeof time);
  const char* end = "";
  if (steps < 0 && view.frozenFrame == history.oldest()) end = " (the oldest frame kept)";
  if (steps > 0 && view.frozenFrame == history.newest()) end = " (the newest frame kept)";
  std::fprintf(stderr, "vokari: frozen, %s%s\n", time, end);
}

}  // namespace

void initFreeze() {
  if (!viewer) {
    viewer.reset(Lpc::create());
    viewer->reserve(kMaxFrameSize, kMaxLpcOrder);
  }
  sizeHistory();
  frameTracks.reserve(frameFeed.capacity());
  view.frozen = false;
}

void releaseFreeze() {
  viewer.reset();
  history.clear();
  view.frozen = false;
}

void followFeed() {
  if (!view.frozen && frameFeed.generation() != historyGeneration && frameFeed.newest() >= 0) sizeHistory();
}

void toggleFreeze() {
  if (frameFeed.newest() < 0) return;
  if (!view.frozen) {
    // A frame too large for the history (it was sized before the ring changed): sized anew.
    if (history.frameSize() < shownFrame.frame.frameSize || history.capacity() < frameFeed.capacity()) sizeHistory();
    if (!history.capture(frameFeed)) return;
    view.frozen = true;
    view.frozenFrame = frozenAt = history.newest();
    const FrameSnapshot& f = shownFrame.frame;
    frozenHop = f.overlapAdd ? f.frameSize / 2 : f.frameSize;
    frozenRate = f.sampleRate;
    reportFrozen(0);
    return;
  }
  view.frozen = false;
  history.clear();
  // The next live picture writes the current row; the rows behind it hold the frames
  // before the newest, as if the picture had never stopped.
  // Up to the row the next picture writes, and one row more: a picture without a new frame
  // rewrites the newest frame's row instead, and then that row is the oldest one shown.
  rebuildWaterfall(frameFeed.newest() + 1, 1, view.waterfallDepth, shownFrame.frame.frameSize, view.waterfallIndex,
                   fromFeed);
}

void stepFrozen(int steps) {
  if (!view.frozen) return;
  view.frozenFrame = std::clamp(view.frozenFrame + steps, history.oldest(), history.newest());
  reportFrozen(steps);
}

float showFrozenFrame() {
  FrameSnapshot& f = shownFrame.frame;
  if (!history.read(view.frozenFrame, f)) return f.pitch;
  const int n = f.frameSize;
  const int order = std::clamp(app.lpcOrder, 1, kMaxLpcOrder);
  float gain = 0.0f, pitch = 0.0f;
  viewer->analyze(f.samples, n, f.coefficients, order, gain, pitch, f.residue);
  f.order = order;
  shownFrame.trackedF0 = history.f0(view.frozenFrame);
  shownFrame.recentPeak = history.peak(view.frozenFrame);
  // A picture without a new frame rewrites the row it wrote last (drawScene), one on.
  const unsigned current = shownFrame.fresh ? view.waterfallIndex : (view.waterfallIndex + 1) % view.waterfallDepth;
  rebuildWaterfall(view.frozenFrame, 1, view.waterfallDepth - 1, n, current, fromHistory);
  return pitch;
}

float shownF0() { return shownFrame.trackedF0; }

double shownSecondsBack() {
  if (!view.frozen || frozenRate == 0) return 0.0;
  return static_cast<double>(frozenAt - view.frozenFrame) * frozenHop / frozenRate;
}

double shownFileSeconds() {
  const FrameSnapshot& f = shownFrame.frame;
  return fileSeconds(f.start, f.frameSize, f.sampleRate);
}

void frozenTimeText(char* out, std::size_t size) { timeText(shownFileSeconds(), out, size); }

std::int64_t shownOldest() { return view.frozen ? history.oldest() : frameFeed.oldest(); }
std::int64_t shownNewest() { return view.frozen ? history.newest() : frameFeed.newest(); }
bool readShown(std::int64_t number, FrameSnapshot& out) {
  return view.frozen ? history.read(number, out) : frameFeed.read(number, out);
}
float shownF0Of(std::int64_t number) { return view.frozen ? history.f0(number) : frameFeed.f0(number); }
float shownPeakOf(std::int64_t number) { return view.frozen ? history.peak(number) : frameFeed.peak(number); }
std::int64_t shownNumber() { return view.frozen ? view.frozenFrame : shownFrame.frame.number; }
