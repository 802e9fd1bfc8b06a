#include "display/freeze.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/scene.h"
#include "display/waterfall.h"
#include "dsp/fft.h"
#include "dsp/lpc.h"
#include "state/app_state.h"
#include "state/frame_history.h"

namespace {

Lpc* viewer = nullptr;            // fits the frozen frame; never touches the live analyser
float spectrumScratch[kMaxFrameSize];
std::int64_t frozenAt = 0;        // the newest frame when the picture froze

int hopOf() { return app.olaEnabled ? app.frameSize / 2 : app.frameSize; }

// The spectrum of samples[0 .. n-1] as the scene draws it, into a waterfall row.
void spectrumRow(const float* samples, int n, float* row) {
  std::memcpy(spectrumScratch, samples, static_cast<std::size_t>(n) * sizeof(float));
  applyWindow(spectrumScratch, app.hannWindow, static_cast<unsigned>(n));
  realFft(spectrumScratch, n / 2, true);
  const int zoom = app.spectrumZoom;
  const int count = n / zoom;
  const float step = static_cast<float>(zoom) * (kSceneWidth / static_cast<float>(n));
  float x = kSceneLeft;
  for (int k = 0; k < count; ++k) {
    const double re = spectrumScratch[2 * k];
    const double im = spectrumScratch[2 * k + 1];
    row[2 * k] = x;
    row[2 * k + 1] = spectrumHeight(std::sqrt(re * re + im * im), app.dbSpectrum);
    x += step;
  }
}

// Rows of ages first ... depth-1 from the frames before `index` (age a: frame index - a).
void rebuildWaterfall(std::int64_t index, unsigned first) {
  if (waterfallRows == nullptr) return;
  const unsigned depth = app.waterfallDepth;
  for (unsigned age = first; age < depth; ++age) {
    const unsigned r = (app.waterfallIndex + age) % depth;
    const std::int64_t frame = index - static_cast<std::int64_t>(age);
    const bool shown = app.waterfallVisible && frameHistory.holds(frame) &&
                       frameHistory.length(frame) == app.frameSize;
    waterfallValid[r] = shown;
    if (shown) {
      spectrumRow(frameHistory.samples(frame), app.frameSize, waterfallRows[r]);
      touchWaterfallRow(r);
    }
  }
}

}  // namespace

void initFreeze() {
  const int capacity = static_cast<int>(std::ceil(kHistorySeconds * app.sampleRate / hopOf())) + 1;
  frameHistory.allocate(capacity, app.frameSize);
  if (viewer == nullptr) viewer = Lpc::create();
  app.frozen = false;
}

void releaseFreeze() {
  frameHistory.release();
  delete viewer;
  viewer = nullptr;
  app.frozen = false;
}

void recordFrame() { frameHistory.push(app.frameBuffer, app.frameSize, app.trackedF0); }

void toggleFreeze() {
  if (!frameHistory.allocated() || frameHistory.count() == 0) return;
  if (!app.frozen) {
    app.frozen = true;
    app.frozenFrame = frozenAt = frameHistory.newest();
    return;
  }
  app.frozen = false;
  // The next live picture writes the current row; the rows behind it hold the frames
  // before the newest, as if the picture had never stopped.
  rebuildWaterfall(frameHistory.newest() + 1, 1);
}

void stepFrozen(int steps) {
  if (!app.frozen) return;
  app.frozenFrame = std::clamp(app.frozenFrame + steps, frameHistory.oldest(), frameHistory.newest());
}

float showFrozenFrame() {
  // Frames older than the history's reach are gone: show the oldest one left.
  if (!frameHistory.holds(app.frozenFrame)) app.frozenFrame = frameHistory.oldest();
  const int n = app.frameSize;
  std::memcpy(app.frameBuffer, frameHistory.samples(app.frozenFrame), static_cast<std::size_t>(n) * sizeof(float));
  float gain = 0.0f, pitch = 0.0f;
  viewer->analyze(app.frameBuffer, n, app.coefficients, app.lpcOrder, gain, pitch, app.residueBuffer);
  rebuildWaterfall(app.frozenFrame, 1);
  return pitch;
}

float shownF0() {
  if (app.frozen && frameHistory.holds(app.frozenFrame)) return frameHistory.f0(app.frozenFrame);
  return app.trackedF0;
}

double shownSecondsBack() {
  if (!app.frozen || app.sampleRate == 0) return 0.0;
  return static_cast<double>(frozenAt - app.frozenFrame) * hopOf() / app.sampleRate;
}
