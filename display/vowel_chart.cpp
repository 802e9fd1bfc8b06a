/*
 * Draws the F1/F2 chart straight onto the active canvas, back to front: ground, frame, scales,
 * vowel symbols, trail and last the frame on show, so that the newest point lies on top. Scales,
 * vowels and measured frames get their pixels from vowelChartPoint, which keeps them in agreement.
 * The point arrays are static scratch, refilled in each draw, which is why drawing needs no
 * allocation and must stay on one thread.
 */
#include "display/vowel_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/canvas.h"
#include "display/frame_tracks.h"
#include "display/freeze.h"
#include "display/shown_frame.h"
#include "display/view_state.h"

namespace {
// The trail: up to 2 s of frames at the shortest hop a ring may have.
constexpr int kMaxTrail = 1024;
// Filled from the front as x, y pairs; only the first `count` pairs belong to the current draw.
float trail[2 * kMaxTrail];
float point[2];
float frame[10];
char label[32];
}  // namespace

// Formants of the cardinal vowels as a trained adult male voice says them.
const CardinalVowel kCardinal[kCardinalVowels] = {
    {"i", 240, 2400}, {"e", 390, 2300}, {"E", 610, 1900}, {"a", 850, 1610},
    {"A", 750, 940},  {"O", 500, 700},  {"o", 360, 640},  {"u", 250, 595},
};

// A third of the window each way, within fixed limits: 800 x 600 gives 266 x 200 pixels at x = 800
// - 266 - 6 = 528.
FlatRect vowelChartRect(int width, int height) {
  const int w = std::min(280, std::max(width / 3, 120));
  const int h = std::min(230, std::max(height / 3, 100));
  return {width - w - 6, 128, w, h};
}

// F2 is subtracted from its high end, so it falls to the right: F2 = 1550 gives u = 1050 / 2100 =
// 0.5. Formants off the axes land on the chart's edge.
void vowelChartPoint(const FlatRect& r, double f1, double f2, float& x, float& y) {
  const double u = std::clamp((kChartF2High - f2) / (kChartF2High - kChartF2Low), 0.0, 1.0);
  const double v = std::clamp((f1 - kChartF1Low) / (kChartF1High - kChartF1Low), 0.0, 1.0);
  x = static_cast<float>(r.x + u * r.width);
  y = static_cast<float>(r.y + v * r.height);
}

void drawVowelChart() {
  Canvas& canvas = *activeCanvas();
  const FlatRect r = vowelChartRect(view.windowWidth, view.windowHeight);
  // A ground with room for the scales' labels round the plot.
  canvas.setColour(0.0f, 0.0f, 0.0f);
  // Margins of 40 left, 22 above, 6 right and 18 below; the right one ends exactly at the window's
  // edge.
  canvas.flatBox(r.x - 40, r.y - 22, r.width + 46, r.height + 40);
  canvas.setColour(0.45f, 0.45f, 0.45f);
  const float x0 = static_cast<float>(r.x), y0 = static_cast<float>(r.y);
  const float x1 = static_cast<float>(r.x + r.width), y1 = static_cast<float>(r.y + r.height);
  const float box[10] = {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0};
  std::memcpy(frame, box, sizeof box);
  canvas.flatLines(frame, 5);
  // Scales: F2 along the top (falling to the right), F1 down the left.
  canvas.setColour(0.75f, 0.75f, 0.75f);
  // Labels 2500 down to 500; only x is used from the point, so the F1 passed is arbitrary.
  for (double f2 = 2500.0; f2 >= kChartF2Low; f2 -= 500.0) {
    float x, y;
    vowelChartPoint(r, kChartF1Low, f2, x, y);
    std::snprintf(label, sizeof label, "%.0f", f2);
    canvas.flatText(static_cast<int>(x) - kFaceWidth * static_cast<int>(std::strlen(label)) / 2, r.y - 18, label);
  }
  // The steps are whole numbers, exact in a double, so the label at 900 is reached.
  for (double f1 = 300.0; f1 <= kChartF1High; f1 += 200.0) {
    float x, y;
    vowelChartPoint(r, f1, kChartF2High, x, y);
    std::snprintf(label, sizeof label, "%.0f", f1);
    canvas.flatText(r.x - 4 - kFaceWidth * static_cast<int>(std::strlen(label)), static_cast<int>(y) - 7, label);
  }
  canvas.flatText(r.x + 2, r.y + r.height + 2, "F1 down, F2 right to left, Hz");
  // The cardinal vowels, labelled.
  canvas.setColour(0.55f, 0.9f, 0.55f);
  for (const CardinalVowel& v : kCardinal) {
    float x, y;
    vowelChartPoint(r, v.f1, v.f2, x, y);
    canvas.flatText(static_cast<int>(x) - kFaceWidth / 2, static_cast<int>(y) - kFaceHeight / 2, v.symbol);
  }
  // The last second, then the frame on show.
  const std::int64_t shown = shownNumber();
  const FrameSnapshot& f = shownFrame.frame;
  const int hop = f.overlapAdd ? f.frameSize / 2 : f.frameSize;
  // Frames in one second: at 44100 Hz with a hop of 512 that is 86. A zero hop or rate leaves the
  // trail empty.
  const int reach = hop > 0 && f.sampleRate > 0 ? std::min(kMaxTrail, static_cast<int>(f.sampleRate / hop)) : 0;
  int count = 0;
  // Oldest first. Frames no longer tracked or with fewer than two formants are skipped without
  // advancing `count`, so the trail stays packed.
  for (int k = reach; k >= 1; --k) {
    const FrameTrack* t = frameTracks.find(shown - k);
    if (!t || t->formants < 2) continue;
    vowelChartPoint(r, t->frequency[0], t->frequency[1], trail[2 * count], trail[2 * count + 1]);
    ++count;
  }
  canvas.setColour(0.9f, 0.6f, 0.3f);
  canvas.flatDots(trail, count, 3.0f);
  if (const FrameTrack* t = frameTracks.find(shown); t && t->formants >= 2) {
    vowelChartPoint(r, t->frequency[0], t->frequency[1], point[0], point[1]);
    canvas.setColour(1.0f, 1.0f, 0.3f);
    canvas.flatDots(point, 1, 8.0f);
  }
}
