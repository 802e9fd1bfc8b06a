/*
 * Captures the X screen through ImageMagick, maps scene points onto it and counts matching pixels.
 * countPixels projects two scene corners with projectToScreen and scans the rectangle between them
 * in an image from grabScreen. Both work in root-window coordinates, so the window's offset of 100
 * is already included.
 */
#include "tests/e2e/screen_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tests/support/process.h"

ScreenImage grabScreen() {
  ScreenImage image;
  ProcessResult r = runProcess({"/usr/bin/import", "-window", "root", "-depth", "8", "ppm:-"},
                               std::chrono::seconds(20));
  if (r.exitStatus != 0) return image;
  // Binary PPM: "P6\n<w> <h>\n<max>\n" then the pixels.
  std::istringstream header(r.out);
  std::string magic;
  int max = 0;
  header >> magic >> image.width >> image.height >> max;
  if (magic != "P6" || max != 255) return ScreenImage();
  // Extraction stops right after the digits of max; exactly one whitespace byte follows, and
  // skipping more could swallow pixels whose values look like whitespace.
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  const size_t bytes = size_t(3) * image.width * image.height;
  if (r.out.size() < start + bytes) return ScreenImage();
  image.rgb.assign(r.out.begin() + long(start), r.out.begin() + long(start + bytes));
  return image;
}

bool saveWindowPng(const std::string& path) {
  ProcessResult r = runProcess(
      {"/usr/bin/import", "-window", "root", "-crop", "800x600+100+100", "+repage", path},
      std::chrono::seconds(20));
  return r.exitStatus == 0;
}

ScreenPoint projectToScreen(double x, double y, double z) {
  const double f = 1.0 / std::tan(22.5 * M_PI / 180.0);
  const double depth = 3.5 - z;
  const double nx = x / depth * f / (800.0 / 600.0);
  const double ny = y / depth * f;
  // Screen y grows downwards, hence 1 - ny. The origin lands on (500, 400), and (1.8, 1.3, 0) on
  // (872, 131).
  return {int(std::lround(100 + 400 * (1 + nx))), int(std::lround(100 + 300 * (1 - ny)))};
}

int countPixels(const ScreenImage& image, double x0, double y0, double x1, double y1,
                const PixelTest& match, double z) {
  if (image.empty()) return 0;
  const ScreenPoint a = projectToScreen(x0, y0, z), b = projectToScreen(x1, y1, z);
  // The corners may come in either order. Clamping keeps at() in bounds, but a rectangle wholly
  // off the screen still counts the nearest edge pixels.
  const int left = std::clamp(std::min(a.x, b.x), 0, image.width - 1);
  const int right = std::clamp(std::max(a.x, b.x), 0, image.width - 1);
  const int top = std::clamp(std::min(a.y, b.y), 0, image.height - 1);
  const int bottom = std::clamp(std::max(a.y, b.y), 0, image.height - 1);
  int n = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const std::uint8_t* p = image.at(x, y);
      if (match(p[0], p[1], p[2])) ++n;
    }
  return n;
}
