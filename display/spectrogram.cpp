/*
 * Paints a picture of time against frequency from the per-frame tracks, one image column per frame
 * with the newest at the right edge. drawSpectrogram blanks the area, finds the loudest level
 * held, turns the columns into greys and dots in a second pass, then draws image, dots, cursor and
 * axis labels in that order. spectrogramRect fixes the area and spectrogramGrey the shade. The
 * buffers at file level are scratch shared by successive calls, so two calls must not overlap.
 */
#include "display/spectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "display/canvas.h"
#include "display/frame_tracks.h"
#include "display/freeze.h"
#include "display/shown_frame.h"
#include "display/view_state.h"
#include "engine/frame_snapshots.h"

namespace {

// The picture's image (columns x kTrackRows, top row first) and its dots; they grow with
// the tracks' capacity and are kept.
std::vector<std::uint8_t> image;
std::vector<float> f0Dots, formantDots;
float cursor[4];
char label[32];

}  // namespace

// The margins leave room for the labels: a 1000 x 800 window gives x 48, y 572, width 904 and
// height 800 - 572 - 22 = 206. The lower bound of 1 keeps a tiny window from giving an empty or
// negative size.
FlatRect spectrogramRect(int width, int height) {
  const int top = static_cast<int>(std::lround(0.715 * height));
  return {48, top, std::max(width - 96, 1), std::max(height - top - 22, 1)};
}

std::uint8_t spectrogramGrey(std::uint8_t level, std::uint8_t loudest) {
  // The dB range converted to column byte steps; a level this far below the loudest, or further,
  // comes out black.
  const double range = kSpectrogramRangeDb / -kColumnFloorDb * 255.0;
  const double g = (static_cast<double>(level) - (loudest - range)) / range;
  return static_cast<std::uint8_t>(std::lround(255.0 * std::clamp(g, 0.0, 1.0)));
}

void drawSpectrogram() {
  Canvas& canvas = *activeCanvas();
  const FlatRect r = spectrogramRect(view.windowWidth, view.windowHeight);
  const int columns = frameTracks.capacity();
  const std::int64_t newest = shownNewest();
  canvas.setColour(0.0f, 0.0f, 0.0f);
  // Covers the label margins too, 46 pixels at each side and 22 below, and comes before the early
  // return so the area is blanked even with no frames.
  canvas.flatBox(r.x - 46, r.y - 4, r.width + 92, r.height + 26);
  if (columns < 1 || newest < 0) return;
  const std::size_t pixels = static_cast<std::size_t>(columns) * kTrackRows;
  // The buffers only grow, so they may be larger than this picture needs; the counts passed to the
  // canvas set what is drawn.
  if (image.size() < 3 * pixels) image.resize(3 * pixels);
  if (f0Dots.size() < 2 * static_cast<std::size_t>(columns)) f0Dots.resize(2 * static_cast<std::size_t>(columns));
  if (formantDots.size() < 6 * static_cast<std::size_t>(columns))
    formantDots.resize(6 * static_cast<std::size_t>(columns));

  // Column c holds frame newest - (columns - 1 - c); the loudest level of them all sets
  // the grey scale's top.
  std::uint8_t loudest = 0;
  // Needs a pass of its own: no grey can be computed before the loudest level of all columns is
  // known.
  for (int c = 0; c < columns; ++c)
    if (const FrameTrack* t = frameTracks.find(newest - (columns - 1 - c)))
      for (int row = 0; row < kTrackRows; ++row) loudest = std::max(loudest, t->column[row]);
  const double xStep = static_cast<double>(r.width) / columns;
  // The fallback of 1 Hz keeps the divisions by top defined while topHz() is 0.
  const double top = frameTracks.topHz() > 0.0 ? frameTracks.topHz() : 1.0;
  const double floorHz = view.speech.pitchFloorHz, ceilingHz = view.speech.pitchCeilingHz;
  int f0Count = 0, formantCount = 0;
  for (int c = 0; c < columns; ++c) {
    const FrameTrack* t = frameTracks.find(newest - (columns - 1 - c));
    for (int row = 0; row < kTrackRows; ++row) {
      const std::uint8_t g = t ? spectrogramGrey(t->column[row], loudest) : 0;
      // Track row 0 is the lowest frequency and goes to the last image line, as the image is
      // stored top row first.
      std::uint8_t* p = &image[3 * (static_cast<std::size_t>(kTrackRows - 1 - row) * columns + c)];
      p[0] = p[1] = p[2] = g;
    }
    if (!t) continue;
    const float x = static_cast<float>(r.x + (c + 0.5) * xStep);
    if (t->f0 > 0.0f) {
      // An F0 outside the pitch range sticks to the edge of its scale, while a formant above top
      // is left out.
      const double f = std::clamp((t->f0 - floorHz) / (ceilingHz - floorHz), 0.0, 1.0);
      f0Dots[2 * f0Count] = x;
      f0Dots[2 * f0Count++ + 1] = static_cast<float>(r.y + r.height * (1.0 - f));
    }
    // formantDots has room for three dots per column, so formants must not exceed 3.
    for (int i = 0; i < t->formants; ++i) {
      if (t->frequency[i] > top) continue;
      formantDots[2 * formantCount] = x;
      formantDots[2 * formantCount++ + 1] = static_cast<float>(r.y + r.height * (1.0 - t->frequency[i] / top));
    }
  }
  canvas.setColour(1.0f, 1.0f, 1.0f);
  canvas.flatImage(r.x, r.y, columns, kTrackRows, image.data(), static_cast<float>(xStep),
                   static_cast<float>(r.height) / kTrackRows);
  canvas.setColour(1.0f, 0.25f, 0.25f);
  canvas.flatDots(formantDots.data(), formantCount, 3.0f);
  canvas.setColour(0.3f, 0.7f, 1.0f);
  canvas.flatDots(f0Dots.data(), f0Count, 3.0f);

  // The cursor at the frame on show.
  const std::int64_t shown = shownNumber();
  // With 400 columns, newest 1000 and shown 990 this is 399 - 10 = 389; a frame older than the
  // first column gives a negative value and no cursor.
  const double c = static_cast<double>(columns - 1) - static_cast<double>(newest - shown);
  if (c >= 0.0) {
    cursor[0] = cursor[2] = static_cast<float>(r.x + (c + 0.5) * xStep);
    cursor[1] = static_cast<float>(r.y);
    cursor[3] = static_cast<float>(r.y + r.height);
    canvas.setColour(1.0f, 0.5f, 0.3f);
    canvas.flatLines(cursor, 2);
  }

  // Axes: kHz on the left, the F0 scale on the right, seconds before the newest frame
  // under it (a frame's hop from the newest frame's header).
  canvas.setColour(0.75f, 0.75f, 0.75f);
  for (int khz = 0; khz * 1000.0 <= top; ++khz) {
    std::snprintf(label, sizeof label, "%dk", khz);
    canvas.flatText(r.x - 6 - kFaceWidth * static_cast<int>(std::char_traits<char>::length(label)),
                    static_cast<int>(r.y + r.height * (1.0 - khz * 1000.0 / top)) - kFaceHeight / 2, label);
  }
  canvas.setColour(0.3f, 0.7f, 1.0f);
  std::snprintf(label, sizeof label, "%.0f", ceilingHz);
  canvas.flatText(r.x + r.width + 4, r.y, label);
  std::snprintf(label, sizeof label, "%.0f", floorHz);
  canvas.flatText(r.x + r.width + 4, r.y + r.height - kFaceHeight, label);
  const FrameSnapshot& f = shownFrame.frame;
  // Overlapping frames advance by half their size: 1024 samples at 48000 Hz make a hop of 512 and
  // 93.75 columns per second.
  const int hop = f.overlapAdd ? f.frameSize / 2 : f.frameSize;
  if (hop > 0 && f.sampleRate > 0) {
    const double columnsPerSecond = static_cast<double>(f.sampleRate) / hop;
    canvas.setColour(0.75f, 0.75f, 0.75f);
    for (int s = 0; s * columnsPerSecond < columns; ++s) {
      // Counts back from the centre of the newest column: with 400 columns at 93.75 per second,
      // "-1" stands at 399.5 - 93.75 = 305.75 columns.
      const int x = static_cast<int>(r.x + (columns - 0.5 - s * columnsPerSecond) * xStep);
      std::snprintf(label, sizeof label, s == 0 ? "0 s" : "-%d", s);
      canvas.flatText(s == 0 ? x - kFaceWidth : x - kFaceWidth, r.y + r.height + 3, label);
    }
  }
}
