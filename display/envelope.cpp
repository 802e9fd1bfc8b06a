#include "display/envelope.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "display/canvas.h"
#include "display/freeze.h"
#include "display/readout_analysis.h"
#include "display/shown_frame.h"
#include "display/scene_layout.h"
#include "display/view_state.h"
#include "state/app_state.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
float envelopePoints[kMaxFrameSize];  // (x, y) pairs of up to kMaxFrameSize / 2 points
}  // namespace

double residueDeviation() {
  const int n = shownFrame.frame.frameSize, m = shownFrame.frame.order;
  if (m >= n) return 0.0;
  double sum = 0.0;
  for (int t = m; t < n; ++t) sum += static_cast<double>(shownFrame.frame.residue[t]) * shownFrame.frame.residue[t];
  return std::sqrt(sum / (n - m));
}

double excitationLevel(const float* window, int n, double sigma, double pitch) {
  if (n <= 0) return 0.0;
  double sum = 0.0, energy = 0.0;
  for (int i = 0; i < n; ++i) {
    sum += window[i];
    energy += static_cast<double>(window[i]) * window[i];
  }
  if (pitch > 0.0) return sum / n * sigma / std::sqrt(pitch);
  return std::sqrt(energy) * sigma / n;
}

void drawEnvelope(float pitch) {
  const int n = shownFrame.frame.frameSize;
  const int zoom = view.spectrumZoom;
  // Up to the ceiling the formant analysis reads the voice to, and not beyond: above it
  // the predictor fits what the analysis does not look at.
  const double ceiling = readoutCeilingHz(view.speech.maxFormantHz, view.playedFileRate);
  const double rate = shownFrame.frame.sampleRate > 0 ? shownFrame.frame.sampleRate : 1.0;
  const int count = std::min(n / zoom, static_cast<int>(std::floor(ceiling * n / rate)) + 1);
  // The accurate tracker's period where it hears a pitch, else the frame analysis' own.
  const double f0 = shownF0();
  const double period = f0 > 0.0 ? shownFrame.frame.sampleRate / f0 : pitch;
  const double scale = excitationLevel(shownFrame.hannWindow, n, residueDeviation(), period);
  const float step = static_cast<float>(zoom) * (kSceneWidth / static_cast<float>(n));
  float x = kSceneLeft;
  for (int k = 0; k < count; ++k) {
    const double w = 2.0 * kPi * k / n;
    // A(e^jw) = 1 - sum c[m] e^{-jw(m+1)}, by a rotating phasor.
    const std::complex<double> turn = std::polar(1.0, -w);
    std::complex<double> z = turn, a = 1.0;
    for (int m = 0; m < shownFrame.frame.order; ++m) {
      a -= static_cast<double>(shownFrame.frame.coefficients[m]) * z;
      z *= turn;
    }
    const double magnitude = std::abs(a);
    envelopePoints[2 * k] = x;
    envelopePoints[2 * k + 1] = spectrumHeight(magnitude > 0.0 ? scale / magnitude : 1e30, view.dbSpectrum);
    x += step;
  }
  Canvas& canvas = *activeCanvas();
  canvas.setColour(1.0f, 1.0f, 1.0f);
  // Just in front of the spectrum's plane, so the current row does not hide it.
  canvas.lineStrip(envelopePoints, count, view.waterfallZ + kEnvelopeLift);
}
