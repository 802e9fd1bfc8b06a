#include "display/freeze.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "display/frame_feed.h"
#include "display/scene_layout.h"
#include "display/shown_frame.h"
#include "display/waterfall.h"
#include "dsp/fft.h"
#include "dsp/lpc.h"
#include "display/view_state.h"
#include "state/app_state.h"

namespace {

std::unique_ptr<Lpc> viewer;      // fits the frozen frame; never touches the engine's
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
  const int zoom = view.spectrumZoom;
  const int count = n / zoom;
  const float step = static_cast<float>(zoom) * (kSceneWidth / static_cast<float>(n));
  float x = kSceneLeft;
  for (int k = 0; k < count; ++k) {
    const double re = spectrumScratch[2 * k];
    const double im = spectrumScratch[2 * k + 1];
    row[2 * k] = x;
    row[2 * k + 1] = spectrumHeight(std::sqrt(re * re + im * im), view.dbSpectrum);
    x += step;
  }
}

// Rows of ages first ... last from the frames before `index` (age a: frame index - a),
// of the size `frameSize`, behind the row `current` (age 0).
void rebuildWaterfall(std::int64_t index, unsigned first, unsigned last, int frameSize, unsigned current) {
  if (waterfallRows == nullptr) return;
  const unsigned depth = view.waterfallDepth;
  for (unsigned age = first; age <= last; ++age) {
    const unsigned r = (current + age) % depth;
    const std::int64_t frame = index - static_cast<std::int64_t>(age);
    const bool shown = view.waterfallVisible && frameFeed.read(frame, historyFrame) &&
                       historyFrame.frameSize == frameSize;
    waterfallValid[r] = shown;
    if (shown) {
      spectrumRow(historyFrame.samples, frameSize, waterfallRows[r]);
      touchWaterfallRow(r);
    }
  }
}

}  // namespace

void initFreeze() {
  if (!viewer) {
    viewer.reset(Lpc::create());
    viewer->reserve(kMaxFrameSize, kMaxLpcOrder);
  }
  view.frozen = false;
}

void releaseFreeze() {
  viewer.reset();
  view.frozen = false;
}

void toggleFreeze() {
  if (frameFeed.newest() < 0) return;
  if (!view.frozen) {
    view.frozen = true;
    view.frozenFrame = frozenAt = frameFeed.newest();
    const FrameSnapshot& f = shownFrame.frame;
    frozenHop = f.overlapAdd ? f.frameSize / 2 : f.frameSize;
    frozenRate = f.sampleRate;
    return;
  }
  view.frozen = false;
  // The next live picture writes the current row; the rows behind it hold the frames
  // before the newest, as if the picture had never stopped.
  // Up to the row the next picture writes, and one row more: a picture without a new frame
  // rewrites the newest frame's row instead, and then that row is the oldest one shown.
  rebuildWaterfall(frameFeed.newest() + 1, 1, view.waterfallDepth, shownFrame.frame.frameSize, view.waterfallIndex);
}

void stepFrozen(int steps) {
  if (!view.frozen) return;
  view.frozenFrame = std::clamp(view.frozenFrame + steps, frameFeed.oldest(), frameFeed.newest());
}

float showFrozenFrame() {
  // Frames older than the history's reach are gone: show the oldest one left.
  if (!frameFeed.holds(view.frozenFrame)) view.frozenFrame = frameFeed.oldest();
  FrameSnapshot& f = shownFrame.frame;
  if (!frameFeed.read(view.frozenFrame, f)) {
    // Overwritten while read (the oldest frame as the ring moved on): the next one.
    view.frozenFrame = std::min(view.frozenFrame + 1, frameFeed.newest());
    if (!frameFeed.read(view.frozenFrame, f)) return f.pitch;
  }
  const int n = f.frameSize;
  const int order = std::clamp(app.lpcOrder, 1, kMaxLpcOrder);
  float gain = 0.0f, pitch = 0.0f;
  viewer->analyze(f.samples, n, f.coefficients, order, gain, pitch, f.residue);
  f.order = order;
  shownFrame.trackedF0 = frameFeed.f0(view.frozenFrame);
  // A picture without a new frame rewrites the row it wrote last (drawScene), one on.
  const unsigned current = shownFrame.fresh ? view.waterfallIndex : (view.waterfallIndex + 1) % view.waterfallDepth;
  rebuildWaterfall(view.frozenFrame, 1, view.waterfallDepth - 1, n, current);
  return pitch;
}

float shownF0() { return shownFrame.trackedF0; }

double shownSecondsBack() {
  if (!view.frozen || frozenRate == 0) return 0.0;
  return static_cast<double>(frozenAt - view.frozenFrame) * frozenHop / frozenRate;
}
