#include "display/scene_layout.h"

#include <cmath>

#include "display/canvas.h"
#include "display/view_state.h"

float spectrumHeight(double magnitude, bool decibels) {
  const double scale = static_cast<double>(view.spectrumScale) * view.displayScale;
  if (!decibels) return static_cast<float>(std::sqrt(25.0 * magnitude) * (scale * 0.7) - 1.0);
  double level = 20.0 * std::log10(0.125 * magnitude);
  // log10(0) is -inf: silence (and anything quieter than the floor) sits at the floor.
  if (!(level >= kSpectrumFloorDb)) level = kSpectrumFloorDb;
  // The offset is the single-precision number just below 0.27.
  return static_cast<float>((level + 80.0) * (scale * 0.8) * 0.0125 - 0.26999998092651367);
}

int spectrumRowPoints(const float* spectrum, int n, float* row) {
  const int zoom = view.spectrumZoom;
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
  canvas.translate(x, y, z);
  canvas.scale(size * 0.001f);
  for (const char* c = text; *c; ++c) canvas.strokeCharacter(*c);
  canvas.popMatrix();
}
