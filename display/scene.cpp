#include "display/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/canvas.h"
#include "display/envelope.h"
#include "display/frame_feed.h"
#include "display/frame_keeper.h"
#include "display/frame_tracks.h"
#include "display/freeze.h"
#include "display/pointer_readout.h"
#include "display/spectrogram.h"
#include "display/vowel_chart.h"
#include "display/readouts.h"
#include "display/shown_frame.h"
#include "display/waterfall.h"
#include "dsp/fft.h"
#include "dsp/vocal_tract.h"
#include "display/view_state.h"
#include "state/app_state.h"

namespace {

// Scratch for the strips of one picture, (x, y) pairs: a waveform has up to
// kMaxFrameSize points, a tract staircase 2 * kMaxLpcOrder. Fixed, so a picture
// allocates nothing.
float stripPoints[2 * kMaxFrameSize];
float lowerPoints[4 * kMaxLpcOrder];

constexpr float kTractLeft = -1.5f;
// Frames the spectrogram's tracks take in per picture at most: the 10 s of a first look
// come in over a few pictures.
constexpr int kTrackBudget = 64;

enum class Curve { Original, Predicted, Residue };

// One waveform into stripPoints: the centre frameSize / waveformZoom samples across the
// full width. Returns the number of points.
int waveformPoints(Curve curve) {
  const int n = shownFrame.frame.frameSize;
  const float* windowed = shownFrame.spectrum;  // windowed, not yet transformed
  const float* residue = shownFrame.frame.residue;
  const int zoom = view.waveformZoom;
  const int count = n / zoom;
  const int first = (n - count) / 2;
  const float dx = kSceneWidth / static_cast<float>(n);
  const float step = static_cast<float>(zoom) * dx;
  const double scale = static_cast<double>(view.waveformScale) * view.displayScale;
  float x = kSceneLeft;
  for (int j = 0; j < count; ++j) {
    const int i = first + j;
    double y = 0.0;
    switch (curve) {
      case Curve::Original:
        y = windowed[i] * scale * 0.75 + 1.0;
        break;
      case Curve::Predicted:
        y = (static_cast<double>(windowed[i]) - residue[i]) * scale * 0.75 + 0.5;
        break;
      case Curve::Residue:
        y = residue[i] * scale;
        // The teaching view keeps the residue in its band, clear of the tract's.
        if (view.readoutsVisible) y = std::clamp(y, -double{kResidueHalf}, double{kResidueHalf});
        break;
    }
    stripPoints[2 * j] = x;
    stripPoints[2 * j + 1] = static_cast<float>(y);
    x += step;
  }
  return count;
}

// The shown frame's spectrum (packed pairs) into the current waterfall row.
void spectrumPass() {
  spectrumRowPoints(shownFrame.spectrum, shownFrame.frame.frameSize, waterfallRows[view.waterfallIndex]);
  touchWaterfallRow(view.waterfallIndex);
}

// Draws the valid rows, newest first, so the oldest row's colour stays current.
void historyPass(Canvas& canvas) {
  const unsigned depth = view.waterfallDepth;
  const int count = shownFrame.frame.frameSize / view.spectrumZoom;
  for (unsigned age = 0; age < depth; ++age) {
    const unsigned r = (view.waterfallIndex + age) % depth;
    if (!waterfallValid[r]) continue;
    float colour[3];
    waterfallColour(age, colour);
    canvas.setColour(colour[0], colour[1], colour[2]);
    const float z = static_cast<float>(static_cast<double>(view.waterfallZ) -
                                       static_cast<double>(view.waterfallSpacing) * age);
    canvas.keptStrip(r, waterfallStamps[r], waterfallRows[r], count, z);
  }
}

void drawWaveforms(Canvas& canvas) {
  canvas.lineStrip(stripPoints, waveformPoints(Curve::Original), 0.0f);
  canvas.setColour(0.4f, 0.8f, 1.0f);
  canvas.lineStrip(stripPoints, waveformPoints(Curve::Predicted), 0.0f);
  canvas.setColour(0.8f, 0.8f, 0.4f);
  canvas.lineStrip(stripPoints, waveformPoints(Curve::Residue), 0.0f);
}

void drawLabels() {
  drawText(0.4f, 0.8f, 0.0f, "original", 0.5f);
  drawText(0.4f, 0.3f, 0.0f, "predicted", 0.5f);
  drawText(0.4f, -0.2f, 0.0f, "residue (error)", 0.5f);
  std::snprintf(view.textBuffer, sizeof view.textBuffer, "pitch factor: %.4f",
                static_cast<double>(app.pitchFactor));
  activeCanvas()->setColour(0.8f, 0.4f, 0.4f);
  drawText(1.2f, -0.25f, 0.0f, view.textBuffer, 0.35f);
  std::snprintf(view.textBuffer, sizeof view.textBuffer, "LPC order: %i", app.lpcOrder);
  drawText(1.2f, -0.35f, 0.0f, view.textBuffer, 0.35f);
}

void drawVoicingSphere(Canvas& canvas, float pitch) {
  const VoicingSphere sphere = voicingSphere(pitch);
  canvas.pushMatrix();
  canvas.setColour(sphere.colour[0], sphere.colour[1], sphere.colour[2]);
  canvas.translate(sphere.x, sphere.y, sphere.z);
  canvas.solidSphere(sphere.radius);
  canvas.popMatrix();
  drawText(1.2f, -0.55f, 0.0f, "non-pitch | pitched", 0.35f);
}

}  // namespace

float drawnTractSize(float size) { return std::isfinite(size) ? size : kTractSizeBound; }

VoicingSphere voicingSphere(float pitch) {
  const int n = shownFrame.frame.frameSize;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += std::fabs(shownFrame.spectrum[i]);
  VoicingSphere s{};
  s.radius = n > 0 ? static_cast<float>(sum / n * 120.0 + 0.001) : 0.001f;
  s.y = -0.45f;
  s.z = 0.0f;
  if (pitch != 0.0f) {
    s.x = 1.55f;
    s.colour[0] = 1.0f;
    s.colour[1] = static_cast<float>(1.2 - 4.0 * static_cast<double>(pitch) / n);
    s.colour[2] = 0.4f;
  } else {
    s.x = 1.28f;
    s.colour[0] = 1.0f;
    s.colour[1] = 0.4f;
    s.colour[2] = 0.4f;
  }
  return s;
}

void waterfallColour(unsigned age, float colour[3]) {
  const float f = static_cast<float>(view.waterfallDepth - age) /
                  static_cast<float>(view.waterfallDepth);
  colour[0] = 0.4f * f;
  colour[1] = f;
  colour[2] = 0.4f * f;
}

void drawTractLines(const float* areas, int count) {
  const float step = 1.0f / static_cast<float>(count + 2);
  const float centre = tractCentreY();
  float t = step;
  for (int i = 0; i < count; ++i) {
    const float x = 2.0f * t + kTractLeft;
    const float h = tractHalfHeight(drawnTractSize(areas[i]));
    stripPoints[2 * i] = x;
    stripPoints[2 * i + 1] = centre + h;
    lowerPoints[2 * i] = x;
    lowerPoints[2 * i + 1] = centre - h;
    t += step;
  }
  Canvas& canvas = *activeCanvas();
  canvas.lineStrip(stripPoints, count, 0.0f);
  canvas.lineStrip(lowerPoints, count, 0.0f);
}

void drawTractSteps(const float* areas, int count) {
  const float step = 1.0f / static_cast<float>(count + 3);
  const float centre = tractCentreY();
  float t = step;
  for (int i = 0; i < count; ++i) {
    const float next = t + step;
    const float h = tractHalfHeight(drawnTractSize(areas[i]));
    float* up = stripPoints + 4 * i;
    float* low = lowerPoints + 4 * i;
    up[0] = low[0] = 2.0f * t + kTractLeft;
    up[2] = low[2] = 2.0f * next + kTractLeft;
    up[1] = up[3] = centre + h;
    low[1] = low[3] = centre - h;
    t = next;
  }
  Canvas& canvas = *activeCanvas();
  canvas.lineStrip(stripPoints, 2 * count, 0.0f);
  canvas.lineStrip(lowerPoints, 2 * count, 0.0f);
}

void drawTractTubes(const float* areas, int count) {
  const float step = 1.0f / static_cast<float>(count + 2);
  Canvas& canvas = *activeCanvas();
  canvas.pushMatrix();
  canvas.translate(kTractLeft, tractCentreY(), 0.0f);
  canvas.rotate(90.0f, 0.0f, 1.0f, 0.0f);  // the cylinders' axis now runs along +x
  for (int i = 0; i < count; ++i) {
    canvas.cylinder(tractHalfHeight(drawnTractSize(areas[i])), 2.0f * step);
    canvas.translate(0.0f, 0.0f, 2.0f * step);
  }
  canvas.popMatrix();
}

bool takeNewestFrame() {
  frameFeed.update();
  followFeed();
  const std::int64_t newest = frameFeed.newest();
  if (newest < 0) return false;
  ShownFrame& f = shownFrame;
  const bool sameRing = f.liveGeneration == frameFeed.generation();
  if (sameRing && f.liveNumber >= 0 && newest == f.liveWanted) {
    // Nothing new: the live frame again (read anew when a frozen frame took its place).
    if (f.frame.number != f.liveNumber) frameFeed.read(f.liveNumber, f.frame);
    f.fresh = false;
  } else {
    // A frame being overwritten as it is read is passed over: the one before it is whole.
    bool got = false;
    for (std::int64_t k = newest; !got && k >= frameFeed.oldest() && k > newest - 4; --k)
      got = frameFeed.read(k, f.frame);
    if (!got) return f.frame.number >= 0 && sameRing;
    f.fresh = true;
    f.liveNumber = f.frame.number;
    f.liveWanted = newest;
    f.liveGeneration = frameFeed.generation();
  }
  f.trackedF0 = frameFeed.f0(f.frame.number);
  f.recentPeak = frameFeed.peak(f.frame.number);
  return true;
}

void onDisplay() {
  // Nothing analysed yet: no picture.
  if (!takeNewestFrame()) return;
  Canvas& canvas = *activeCanvas();
  canvas.clear();
  canvas.pushMatrix();
  if (shownFrame.fresh) view.spinAngle += view.spinSpeed;
  canvas.rotate(view.spinAngle, 0.0f, 1.0f, 0.0f);
  canvas.setColour(0.4f, 0.4f, 1.0f);
  const float pitch = shownFrame.frame.pitch;
  drawScene(view.frozen ? showFrozenFrame() : pitch);
}

void drawScene(float pitch) {
  Canvas& canvas = *activeCanvas();
  ShownFrame& f = shownFrame;
  const int n = f.frame.frameSize;
  const int order = f.frame.order;

  if (view.tractVisible) {
    computeTractAreas(f.frame.coefficients, order, f.tractAreas);
    canvas.setColour(1.0f, 0.4f, 0.4f);
    switch (view.tractMode) {
      case 0:
        drawTractLines(f.tractAreas, order);
        break;
      case 1:
        drawTractSteps(f.tractAreas, order);
        break;
      case 2:
      case 3:
        canvas.setTubeStyle(view.tractMode == 3);
        drawTractTubes(f.tractAreas, order);
        break;
      default:
        break;
    }
    canvas.setColour(0.4f, 0.4f, 1.0f);
  }
  // The spectrogram's and the chart's tracks first: the readouts take the shown frame's
  // formants from them.
  if (view.spectrogramVisible || view.vowelChartVisible) frameTracks.update(kTrackBudget);
  if (view.readoutsVisible) prepareReadouts();

  // A frame drawn again (a key, the window uncovered) rewrites its own row rather than
  // taking a new one: the waterfall holds one row per frame.
  if (!f.fresh) view.waterfallIndex = (view.waterfallIndex + 1) % view.waterfallDepth;
  prepareShownWindow();
  std::memcpy(f.spectrum, f.frame.samples, static_cast<std::size_t>(n) * sizeof(float));
  applyWindow(f.spectrum, f.hannWindow, static_cast<unsigned>(n));
  drawWaveforms(canvas);
  realFft(f.spectrum, n / 2, true);
  spectrumPass();
  waterfallValid[view.waterfallIndex] = true;
  // The spectrogram takes the place of the spectrum and its waterfall (whose rows go on
  // being written, so they are there when it goes).
  if (!view.spectrogramVisible) historyPass(canvas);
  if (view.envelopeVisible && !view.spectrogramVisible) drawEnvelope(pitch);
  // Off: the current row was shown once; older rows drain as the index reaches them.
  if (!view.waterfallVisible) waterfallValid[view.waterfallIndex] = false;
  view.waterfallIndex = (view.waterfallIndex + view.waterfallDepth - 1) % view.waterfallDepth;

  drawLabels();
  drawVoicingSphere(canvas, pitch);
  if (view.readoutsVisible) drawAxes();
  // The flat views, then the readouts last: nothing is drawn over them.
  if (view.spectrogramVisible) drawSpectrogram();
  if (view.vowelChartVisible) drawVowelChart();
  drawPointerReadout();
  if (view.readoutsVisible) drawReadouts();
  // 'z': the picture as it will be shown, and the frame's numbers (measured even when the
  // readouts are off).
  if (keepRequested()) {
    if (!view.readoutsVisible) prepareReadouts();
    keepPicture(canvas, view.windowWidth, view.windowHeight);
  }
  canvas.popMatrix();
  f.fresh = false;
  canvas.finishPicture();
}
