/*
 * Turns magnitudes, tract sizes and text into scene coordinates. spectrumRowPoints walks the bins
 * and asks spectrumHeight for each y, which goes through spectrumLevelDb on the dB scale. Scales,
 * zoom and the readouts flag are read from view at each call, so a changed setting shows in the
 * next points computed.
 */
#include "display/scene_layout.h"

#include <algorithm>
#include <cmath>

#include "display/canvas.h"
#include "display/view_state.h"

double spectrumLevelDb(double magnitude) { return 20.0 * std::log10(4.0 * magnitude); }

double spectrumMagnitudeOfDb(double db) { return 0.25 * std::pow(10.0, db / 20.0); }

float spectrumHeight(double magnitude, bool decibels) {
  const double scale = static_cast<double>(view.spectrumScale) * view.displayScale;
  if (!decibels) {
    const double y = std::sqrt(25.0 * magnitude) * (scale * 0.7) - 1.0;
    return static_cast<float>(view.readoutsVisible ? std::min(y, static_cast<double>(kSpectrumTop)) : y);
  }
  double level = spectrumLevelDb(magnitude);
  // log10(0) is -inf: silence (and anything quieter than the floor) sits at the floor.
  if (!(level >= kSpectrumFloorDb)) level = kSpectrumFloorDb;
  level = std::min(level, 0.0);
  const double band = static_cast<double>(kSpectrumTop) - kSpectrumBottom;
  // The scale stretches the band from its bottom, so the floor never moves: -60 dB at scale 1
  // gives -1.30 + 0.5 * 0.68 = -0.96.
  return static_cast<float>(kSpectrumBottom + (level - kSpectrumFloorDb) / -kSpectrumFloorDb * band * scale);
}

float tractCentreY() { return view.readoutsVisible ? kTractBandCentre : 0.0f; }

float tractHalfHeight(float size) {
  const float h = 0.33f * size;
  if (!view.readoutsVisible) return h;
  // Sizes above about 1.47 meet the limit, since 0.35 * 0.33 * 1.47 is 0.17.
  return std::clamp(0.35f * h, -kTractHalf, kTractHalf);
}

int spectrumRowPoints(const float* spectrum, int n, float* row) {
  const int zoom = view.spectrumZoom;
  // A point takes two floats and row holds n, so the zoom has to be at least 2.
  const int count = n / zoom;
  const float step = static_cast<float>(zoom) * (kSceneWidth / static_cast<float>(n));
  float x = kSceneLeft;
  for (int k = 0; k < count; ++k) {
    const double re = spectrum[2 * k];
    const double im = spectrum[2 * k + 1];
    row[2 * k] = x;
    row[2 * k + 1] = spectrumHeight(std::sqrt(re * re + im * im), view.dbSpectrum);
    x += step;
  }
  return count;
}

void drawText(float x, float y, float z, const char* text, float size) {
  Canvas& canvas = *activeCanvas();
  canvas.pushMatrix();
  // Translating before scaling keeps the origin in scene units.
  canvas.translate(x, y, z);
  canvas.scale(size * 0.001f);
  for (const char* c = text; *c; ++c) canvas.strokeCharacter(*c);
  canvas.popMatrix();
}
