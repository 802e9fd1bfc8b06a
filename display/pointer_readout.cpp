/*
 * Turns the pointer's pixel into a label of frequency and level. drawPointerReadout casts a ray
 * from the camera through the pixel with pointerOnPlane, passes the scene x it hits to
 * pointerReading, and draws the text in a box near the pointer. The result depends on the shared
 * view and shownFrame, and a step that fails leaves nothing drawn.
 */
#include "display/pointer_readout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/canvas.h"
#include "display/graphics.h"
#include "display/scene_layout.h"
#include "display/shown_frame.h"
#include "display/view_state.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
char text[64];
}  // namespace

bool pointerOnPlane(int px, int py, int width, int height, float cameraAngle, float spinDegrees, float planeZ,
                    float& x, float& y) {
  if (width < 1 || height < 1) return false;
  const CameraPose pose = cameraPose(cameraAngle);
  // The camera's frame: forward to the origin, side and up square to it (as gluLookAt).
  double f[3] = {-pose.eye[0], -pose.eye[1], -pose.eye[2]};
  const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  for (double& c : f) c /= fl;
  const double* u = pose.up;
  double s[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
  const double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  for (double& c : s) c /= sl;
  const double up[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
  // The pixel's centre in normalised device coordinates, through the 45-degree projection.
  const double t = std::tan(22.5 * kPi / 180.0);
  // Half a pixel is added to aim at the pixel's centre: in a window 800 wide, px 400 gives 1/800 =
  // 0.00125 before scaling.
  const double nx = (2.0 * (px + 0.5) / width - 1.0) * t * perspectiveAspect(width, height);
  const double ny = (1.0 - 2.0 * (py + 0.5) / height) * t;
  double d[3], e[3];
  for (int i = 0; i < 3; ++i) d[i] = f[i] + nx * s[i] + ny * up[i], e[i] = pose.eye[i];
  // Into the scene's own coordinates: undo its turn about y.
  const double a = -spinDegrees * kPi / 180.0, c = std::cos(a), sn = std::sin(a);
  auto turn = [&](double* v) {
    const double vx = c * v[0] + sn * v[2], vz = -sn * v[0] + c * v[2];
    v[0] = vx, v[2] = vz;
  };
  // The ray is turned back instead of the scene being turned forward, so the plane stays at
  // constant z and one division finds the hit; origin and direction must both turn.
  turn(d), turn(e);
  if (std::fabs(d[2]) < 1e-12) return false;
  const double k = (planeZ - e[2]) / d[2];
  // Zero or negative k would place the hit at the eye or behind it.
  if (k <= 0.0) return false;
  x = static_cast<float>(e[0] + k * d[0]);
  y = static_cast<float>(e[1] + k * d[1]);
  return true;
}

bool pointerReading(float x, double& hz, double& db) {
  const int n = shownFrame.frame.frameSize;
  const double rate = shownFrame.frame.sampleRate;
  if (n <= 0 || rate <= 0.0) return false;
  const int count = n / view.spectrumZoom;
  const double step = view.spectrumZoom * (kSceneWidth / n);
  const double bin = (x - kSceneLeft) / step;
  // Each bin owns half a step to either side, so with 512 bins the accepted range is -0.5 to
  // 511.5.
  if (bin < -0.5 || bin > count - 0.5) return false;
  // The fractional bin is kept for the frequency: bin 10.4 at 48000 Hz and 1024 samples reads
  // 487.5 Hz, while the level search centres on bin 10.
  hz = bin * rate / n;
  const int centre = static_cast<int>(std::lround(bin));
  double loudest = 0.0;
  for (int k = std::max(0, centre - kPointerBins); k <= std::min(count - 1, centre + kPointerBins); ++k)
    loudest = std::max(loudest, std::hypot(static_cast<double>(shownFrame.spectrum[2 * k]), shownFrame.spectrum[2 * k + 1]));
  db = loudest > 0.0 ? spectrumLevelDb(loudest) : -HUGE_VAL;
  return true;
}

void drawPointerReadout() {
  if (!view.pointerInside || view.spectrogramVisible) return;
  float x = 0.0f, y = 0.0f;
  if (!pointerOnPlane(view.pointerX, view.pointerY, view.windowWidth, view.windowHeight, view.cameraAngle,
                      view.spinAngle, view.waterfallZ, x, y))
    return;
  // Over the spectrum's band only.
  const float bottom = view.dbSpectrum ? kSpectrumBottom : -1.0f;
  if (y < bottom - 0.06f || y > kSpectrumTop + 0.04f) return;
  double hz = 0.0, db = 0.0;
  if (!pointerReading(x, hz, db)) return;
  if (std::isfinite(db)) std::snprintf(text, sizeof text, "%.0f Hz  %.1f dB", hz, db);
  else std::snprintf(text, sizeof text, "%.0f Hz  silence", hz);
  const int width = static_cast<int>(std::strlen(text)) * kFaceWidth + 8;
  // The inner max keeps the upper bound from falling below 0 in a window narrower than the box,
  // which std::clamp forbids.
  const int left = std::clamp(view.pointerX + 12, 0, std::max(0, view.windowWidth - width));
  const int top = std::clamp(view.pointerY - 30, 0, std::max(0, view.windowHeight - kFaceHeight - 6));
  Canvas& canvas = *activeCanvas();
  canvas.setColour(0.0f, 0.0f, 0.0f);
  canvas.flatBox(left, top, width, kFaceHeight + 6);
  canvas.setColour(1.0f, 1.0f, 1.0f);
  canvas.flatText(left + 4, top + 3, text);
}
