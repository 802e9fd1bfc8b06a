#include "display/readouts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "display/canvas.h"
#include "display/freeze.h"
#include "display/scene_layout.h"
#include "display/shown_frame.h"
#include "dsp/formants.h"
#include "dsp/speech_settings.h"
#include "display/view_state.h"
#include "state/app_state.h"

namespace {

std::unique_ptr<FormantAnalysis> analysis;
std::uint32_t analysisRate = 0;  // the rate and frame size initReadouts readied it for
int analysisFrameSize = 0;
ShownFormants shown;
char line[128];
float axisPoints[16];

constexpr float kTextSize = 0.3f;
constexpr float kSmallText = 0.22f;
constexpr float kLineStep = 0.065f;
constexpr float kTop = 1.36f;
// Heights of the axes.
constexpr float kFrequencyAxisY = -1.04f;
constexpr float kTimeAxisY = 0.76f;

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

double readoutCeilingHz(double maxFormantHz, unsigned fileRate) {
  return fileRate > 0 ? std::min(maxFormantHz, fileRate / 2.0) : maxFormantHz;
}

void initReadouts() {
  const unsigned rate = shownFrame.frame.sampleRate > 0 ? shownFrame.frame.sampleRate : app.sampleRate;
  const int frameSize = shownFrame.frame.frameSize > 0 ? shownFrame.frame.frameSize : app.frameSize;
  analysisRate = rate;
  analysisFrameSize = frameSize;
  analysis = std::make_unique<FormantAnalysis>();
  FormantAnalysisSettings settings = formantSettingsOf(view.speech);
  // A file played at a lower rate than the stream's holds nothing above its own Nyquist
  // frequency: the ceiling stops there, as vokari-render's analysis of the file itself does.
  settings.maxFormantHz = readoutCeilingHz(view.speech.maxFormantHz, view.playedFileRate);
  // The analysis reads the middle of the frame: shorten its window until it fits.
  for (int tries = 0; tries < 8; ++tries) {
    if (analysis->configure(rate, settings) && analysis->inputLength() <= frameSize) return;
    settings.windowSeconds *= 0.5;
  }
  analysis.reset();
}

void prepareReadouts() {
  // The device's rate changed while vokari ran (and vokari followed it): readied anew.
  if (analysisRate != shownFrame.frame.sampleRate || analysisFrameSize != shownFrame.frame.frameSize)
    initReadouts();
  shown = ShownFormants{};
  if (!analysis) return;
  const int length = analysis->inputLength();
  Formant found[3];
  // Measured against the recent peak: a frame of silence or dither has no formants.
  const int n = analysis->analyse(shownFrame.frame.samples + (shownFrame.frame.frameSize - length) / 2,
                                  shownFrame.recentPeak, found, 3);
  shown.count = n;
  for (int i = 0; i < n; ++i) {
    shown.frequency[i] = found[i].frequency;
    shown.bandwidth[i] = found[i].bandwidth;
  }
}

const ShownFormants& shownFormants() { return shown; }

void drawReadouts() {
  Canvas& canvas = *activeCanvas();
  canvas.setColour(1.0f, 1.0f, 0.6f);
  float y = kTop;
  formatF0(shownF0(), line, sizeof line);
  drawText(-1.85f, y, 0.0f, line, kTextSize);
  for (int i = 0; i < 3; ++i) {
    y -= kLineStep;
    if (i < shown.count)
      std::snprintf(line, sizeof line, "F%d %.0f Hz  B %.0f Hz", i + 1, shown.frequency[i], shown.bandwidth[i]);
    else
      std::snprintf(line, sizeof line, "F%d -", i + 1);
    drawText(-1.85f, y, 0.0f, line, kTextSize);
  }
  y = kTop;
  std::snprintf(line, sizeof line, "order %d", app.lpcOrder);
  drawText(0.75f, y, 0.0f, line, kTextSize);
  y -= kLineStep;
  std::snprintf(line, sizeof line, "spectrum %s", view.dbSpectrum ? "dB" : "linear");
  drawText(0.75f, y, 0.0f, line, kTextSize);
  y -= kLineStep;
  // The excitation in force: the carrier when it plays, else the instrument's pulses or
  // the classic ones; a carrier input switched off ('c') says so.
  const char* excitation = app.carrierEnabled          ? "carrier (second input)"
                           : app.instrumentExcitation ? "instrument pulses"
                           : app.impulseTrain         ? "impulse train"
                                                      : "glottal pulses";
  std::snprintf(line, sizeof line, "%s%s%s", excitation, app.emphasisEnabled ? ", emphasis" : "",
                app.inputChannels >= 2 && !app.carrierEnabled ? ", carrier off" : "");
  drawText(0.75f, y, 0.0f, line, kTextSize);
  y -= kLineStep;
  std::snprintf(line, sizeof line, "MIDI %s%s", app.midiPitchEnabled ? "on" : "off",
                app.trackerDrivesSynthesis ? ", tracked pitch" : "");
  drawText(0.75f, y, 0.0f, line, kTextSize);
  if (view.frozen) {
    y -= kLineStep;
    canvas.setColour(1.0f, 0.5f, 0.3f);
    char time[64];
    frozenTimeText(time, sizeof time);
    std::snprintf(line, sizeof line, "FROZEN  %s", time);
    drawText(0.75f, y, 0.0f, line, kTextSize);
  }
}

void drawAxes() {
  Canvas& canvas = *activeCanvas();
  canvas.setColour(0.7f, 0.7f, 0.7f);
  const int n = shownFrame.frame.frameSize;
  const double rate = shownFrame.frame.sampleRate;
  const float z = view.waterfallZ;
  if (n <= 0 || rate <= 0.0) return;

  // Frequency: the spectrum shows bins 0 ... n/zoom - 1, bin k at k rate / n Hz.
  const double hzPerUnit = rate / n / (view.spectrumZoom * (kSceneWidth / n));
  const double topHz = (n / view.spectrumZoom) * rate / n;
  const float right = static_cast<float>(kSceneLeft + topHz / hzPerUnit);
  segment(kSceneLeft, kFrequencyAxisY, right, kFrequencyAxisY, z);
  for (int khz = 0; khz * 1000.0 <= topHz; ++khz) {
    const float x = static_cast<float>(kSceneLeft + khz * 1000.0 / hzPerUnit);
    segment(x, kFrequencyAxisY, x, kFrequencyAxisY - 0.03f, z);
    std::snprintf(line, sizeof line, "%d", khz);
    drawText(x - 0.01f, kFrequencyAxisY - 0.09f, z, line, kSmallText);
  }
  drawText(right - 0.12f, kFrequencyAxisY - 0.16f, z, "kHz", kSmallText);

  // Level: in dB mode, a scale every 20 dB on the right of the spectrum.
  if (view.dbSpectrum) {
    const float x = 1.82f;
    const float low = spectrumHeight(std::pow(10.0, -120.0 / 20.0) / 0.125, true);
    const float high = spectrumHeight(std::pow(10.0, 0.0) / 0.125, true);
    segment(x, low, x, high, z);
    for (int db = -120; db <= 0; db += 20) {
      const float y = spectrumHeight(std::pow(10.0, db / 20.0) / 0.125, true);
      segment(x, y, x + 0.02f, y, z);
      std::snprintf(line, sizeof line, "%d", db);
      drawText(x + 0.03f, y - 0.01f, z, line, kSmallText);
    }
    drawText(x - 0.02f, high + 0.05f, z, "dB", kSmallText);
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
      drawText(x - 0.01f, kTimeAxisY - 0.08f, 0.0f, line, kSmallText);
    }
  }
  drawText(kSceneLeft + count * static_cast<float>(unitsPerSample) - 0.1f, kTimeAxisY + 0.02f, 0.0f, "ms",
           kSmallText);
}
