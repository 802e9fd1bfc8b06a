#include "display/readouts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "display/canvas.h"
#include "display/frame_tracks.h"
#include "display/freeze.h"
#include "display/readout_analysis.h"
#include "display/scene_layout.h"
#include "display/shown_frame.h"
#include "dsp/formants.h"
#include "display/view_state.h"
#include "state/app_state.h"

namespace {

std::unique_ptr<FormantAnalysis> analysis;
std::uint32_t analysisRate = 0;  // the rate and frame size initReadouts readied it for
int analysisFrameSize = 0;
ShownFormants shown;
char line[128];
float axisPoints[16];
constexpr int kLineSize = 96;
char lines[6][kLineSize];

// The flat columns: lines kLineStep pixels apart, kMargin from the window's edges, on a
// black ground, so nothing drawn before shows through them.
constexpr int kMargin = 6;
constexpr int kLineStep = kFaceHeight + 3;
constexpr int kCursorRoom = 10;   // the file position's bar under the left column
constexpr int kCursorWidth = 180;
// Heights of the axes: the kHz axis under the spectrum's band (linear: under its foot).
constexpr float kTimeAxisY = 0.76f;
float frequencyAxisY() { return view.dbSpectrum ? kSpectrumBottom - 0.02f : -1.04f; }
// A line of the face below an axis.
constexpr float kFaceLine = 0.07f;  // a line of the face in world units at z = 0

// `count` lines on a black ground at the top left (or right-aligned at the top right);
// returns the ground's height. The ground reaches `extra` pixels below the last line.
int flatColumn(Canvas& canvas, char (*text)[kLineSize], int count, int top, bool right, int extra) {
  int widest = 0;
  for (int i = 0; i < count; ++i) widest = std::max(widest, static_cast<int>(std::strlen(text[i])));
  const int width = widest * kFaceWidth + 8;
  const int height = count * kLineStep + 4 + extra;
  const int left = right ? view.windowWidth - kMargin - width : kMargin;
  canvas.setColour(0.0f, 0.0f, 0.0f);
  canvas.flatBox(left, top, width, height);
  for (int i = 0; i < count; ++i) {
    // The freeze in orange, the rest pale yellow.
    const bool frozenLine = std::strncmp(text[i], "FROZEN", 6) == 0;
    canvas.setColour(1.0f, frozenLine ? 0.5f : 1.0f, frozenLine ? 0.3f : 0.6f);
    const int x = right ? view.windowWidth - kMargin - 4 - static_cast<int>(std::strlen(text[i])) * kFaceWidth
                        : left + 4;
    canvas.flatText(x, top + 3 + i * kLineStep, text[i]);
  }
  return height;
}

void segment(float x0, float y0, float x1, float y1, float z) {
  axisPoints[0] = x0;
  axisPoints[1] = y0;
  axisPoints[2] = x1;
  axisPoints[3] = y1;
  activeCanvas()->lineStrip(axisPoints, 2, z);
}

}  // namespace

void nearestNote(double hz, char* name, std::size_t size, double& cents) {
  static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  const double midi = 69.0 + 12.0 * std::log2(hz / 440.0);
  const double note = std::round(midi);
  cents = 100.0 * (midi - note);
  const long n = static_cast<long>(note);
  const long pitchClass = ((n % 12) + 12) % 12;
  const long octave = (n - pitchClass) / 12 - 1;
  std::snprintf(name, size, "%s%ld", names[pitchClass], octave);
}

void formatF0(double hz, char* out, std::size_t size) {
  if (!(hz > 0.0)) {
    std::snprintf(out, size, "F0 -");
    return;
  }
  char note[32];
  double cents = 0.0;
  nearestNote(hz, note, sizeof note, cents);
  const long c = std::lround(cents);
  std::snprintf(out, size, "F0 %.1f Hz  %s %+ld c", hz, note, c == 0 ? 0L : c);
}

void initReadouts() {
  const unsigned rate = shownFrame.frame.sampleRate > 0 ? shownFrame.frame.sampleRate : app.sampleRate;
  const int frameSize = shownFrame.frame.frameSize > 0 ? shownFrame.frame.frameSize : app.frameSize;
  analysisRate = rate;
  analysisFrameSize = frameSize;
  analysis = std::make_unique<FormantAnalysis>();
  if (!configureFormantAnalysis(*analysis, rate, frameSize)) analysis.reset();
}

void prepareReadouts() {
  // The device's rate changed while vokari ran (and vokari followed it): readied anew.
  if (analysisRate != shownFrame.frame.sampleRate || analysisFrameSize != shownFrame.frame.frameSize)
    initReadouts();
  shown = ShownFormants{};
  // The spectrogram's tracks measured this frame already, the same way: taken from there.
  if (view.spectrogramVisible || view.vowelChartVisible) {
    if (const FrameTrack* t = frameTracks.find(shownNumber())) {
      shown.count = t->formants;
      for (int i = 0; i < t->formants; ++i) {
        shown.frequency[i] = t->frequency[i];
        shown.bandwidth[i] = t->bandwidth[i];
      }
      return;
    }
  }
  if (!analysis) return;
  const int length = analysis->inputLength();
  Formant found[3];
  // Measured against the recent peak: a frame of silence or dither has no formants.
  const FrameSnapshot& f = shownFrame.frame;
  if (length > f.frameSize) return;
  const int offset = readoutInstant(f.start, f.frameSize, f.sampleRate, length).offset;
  const int n = analysis->analyse(f.samples + offset, shownFrame.recentPeak, found, 3);
  shown.count = n;
  for (int i = 0; i < n; ++i) {
    shown.frequency[i] = found[i].frequency;
    shown.bandwidth[i] = found[i].bandwidth;
  }
}

const ShownFormants& shownFormants() { return shown; }

int readoutInputLength() { return analysis ? analysis->inputLength() : 0; }

void readoutTimeText(char* out, std::size_t size) {
  const double file = shownFileSeconds();
  if (file >= 0.0) std::snprintf(out, size, "t %.3f s in the file", file);
  else if (view.frozen) std::snprintf(out, size, "t %.2f s back", shownSecondsBack());
  else std::snprintf(out, size, "t now");
}

void drawReadouts() {
  Canvas& canvas = *activeCanvas();
  // The left column: the tone, the formants, the time.
  int count = 0;
  formatF0(shownF0(), lines[count++], kLineSize);
  for (int i = 0; i < 3; ++i, ++count) {
    if (i < shown.count)
      std::snprintf(lines[count], kLineSize, "F%d %.0f Hz  B %.0f Hz", i + 1, shown.frequency[i], shown.bandwidth[i]);
    else
      std::snprintf(lines[count], kLineSize, "F%d -", i + 1);
  }
  readoutTimeText(lines[count++], kLineSize);
  const bool filed = shownFileSeconds() >= 0.0;
  const int leftHeight = flatColumn(canvas, lines, count, kMargin, false, filed ? kCursorRoom : 0);
  if (filed) {
    // Where the frame lies in the file: a bar the file's length, a mark at the frame.
    const double length = static_cast<double>(view.playedFileLength) /
                          (shownFrame.frame.sampleRate > 0 ? shownFrame.frame.sampleRate : 1);
    const int y = kMargin + leftHeight - kCursorRoom + 2;
    const float fraction = length > 0.0 ? static_cast<float>(std::clamp(shownFileSeconds() / length, 0.0, 1.0)) : 0.0f;
    canvas.setColour(0.45f, 0.45f, 0.45f);
    canvas.flatBox(kMargin + 4, y + 3, kCursorWidth, 2);
    canvas.setColour(1.0f, 0.5f, 0.3f);
    canvas.flatBox(kMargin + 4 + static_cast<int>(fraction * (kCursorWidth - 3)), y, 3, 8);
  }

  // The right column: the modes in force.
  count = 0;
  std::snprintf(lines[count++], kLineSize, "order %d", app.lpcOrder);
  std::snprintf(lines[count++], kLineSize, "spectrum %s", view.dbSpectrum ? "dB" : "linear");
  // The excitation in force: the carrier when it plays, else the instrument's pulses or
  // the classic ones; a carrier input switched off ('c') says so.
  const char* excitation = app.carrierEnabled          ? "carrier (second input)"
                           : app.instrumentExcitation ? "instrument pulses"
                           : app.impulseTrain         ? "impulse train"
                                                      : "glottal pulses";
  std::snprintf(lines[count++], kLineSize, "%s%s%s", excitation, app.emphasisEnabled ? ", emphasis" : "",
                app.inputChannels >= 2 && !app.carrierEnabled ? ", carrier off" : "");
  std::snprintf(lines[count++], kLineSize, "MIDI %s%s", app.midiPitchEnabled ? "on" : "off",
                app.trackerDrivesSynthesis ? ", tracked pitch" : "");
  if (view.frozen) {
    char time[64];
    frozenTimeText(time, sizeof time);
    std::snprintf(lines[count++], kLineSize, "FROZEN  %s", time);
  }
  flatColumn(canvas, lines, count, kMargin, true, 0);
}

void drawAxes() {
  Canvas& canvas = *activeCanvas();
  canvas.setColour(0.7f, 0.7f, 0.7f);
  const int n = shownFrame.frame.frameSize;
  const double rate = shownFrame.frame.sampleRate;
  const float z = view.waterfallZ;
  if (n <= 0 || rate <= 0.0) return;
  const float axisY = frequencyAxisY();

  // The spectrogram in the spectrum's place has axes of its own; the waveforms' stays.
  if (!view.spectrogramVisible) {
  // Frequency: the spectrum shows bins 0 ... n/zoom - 1, bin k at k rate / n Hz.
  const double hzPerUnit = rate / n / (view.spectrumZoom * (kSceneWidth / n));
  const double topHz = (n / view.spectrumZoom) * rate / n;
  const float right = static_cast<float>(kSceneLeft + topHz / hzPerUnit);
  segment(kSceneLeft, axisY, right, axisY, z);
  for (int khz = 0; khz * 1000.0 <= topHz; ++khz) {
    const float x = static_cast<float>(kSceneLeft + khz * 1000.0 / hzPerUnit);
    segment(x, axisY, x, axisY - 0.03f, z);
    std::snprintf(line, sizeof line, "%d", khz);
    canvas.faceText(x - 0.01f, axisY - kFaceLine, z, line);
  }
  // Beside the first tick's label, clear of the dB scale on the right.
  canvas.faceText(kSceneLeft + 0.06f, axisY - kFaceLine, z, "kHz");

  // Level: in dB mode, a scale every 20 dB relative to full scale on the right of the
  // spectrum (a full-scale sine's peak at 0 dB).
  if (view.dbSpectrum) {
    const float x = 1.60f;
    const float low = spectrumHeight(spectrumMagnitudeOfDb(kSpectrumFloorDb), true);
    const float high = spectrumHeight(spectrumMagnitudeOfDb(0.0), true);
    segment(x, low, x, high, z);
    for (int db = static_cast<int>(kSpectrumFloorDb); db <= 0; db += 20) {
      const float y = spectrumHeight(spectrumMagnitudeOfDb(db), true);
      segment(x, y, x + 0.02f, y, z);
      // The floor's tick unlabelled: its label would meet the kHz axis' ones.
      if (db == static_cast<int>(kSpectrumFloorDb)) continue;
      std::snprintf(line, sizeof line, "%d", db);
      canvas.faceText(x + 0.03f, y - 0.02f, z, line);
    }
    canvas.faceText(x - 0.2f, high - 0.02f, z, "dBFS");
  }

  }
  // Time: the waveforms show the middle n / zoom samples of the frame across the width;
  // ticks every 10 ms from the frame's start, labelled every 20 ms.
  const int zoom = view.waveformZoom;
  const int count = n / zoom;
  const int first = (n - count) / 2;
  const double unitsPerSample = static_cast<double>(zoom) * (kSceneWidth / n);
  segment(kSceneLeft, kTimeAxisY, kSceneLeft + count * static_cast<float>(unitsPerSample), kTimeAxisY, 0.0f);
  const double firstMs = 1000.0 * first / rate, lastMs = 1000.0 * (first + count - 1) / rate;
  for (int ms = static_cast<int>(std::ceil(firstMs / 10.0)) * 10; ms <= lastMs; ms += 10) {
    const float x = static_cast<float>(kSceneLeft + (ms / 1000.0 * rate - first) * unitsPerSample);
    const bool labelled = ms % 20 == 0;
    segment(x, kTimeAxisY, x, kTimeAxisY - (labelled ? 0.03f : 0.015f), 0.0f);
    if (labelled) {
      std::snprintf(line, sizeof line, "%d", ms);
      canvas.faceText(x - 0.01f, kTimeAxisY - kFaceLine, 0.0f, line);
    }
  }
  canvas.faceText(kSceneLeft + count * static_cast<float>(unitsPerSample) - 0.12f, kTimeAxisY + 0.02f, 0.0f, "ms");
}
