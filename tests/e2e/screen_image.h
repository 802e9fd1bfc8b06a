// The private display's screen as RGB pixels (through ImageMagick's import), and where a
// point of vokari's scene lands on it with the default window and camera.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ScreenImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // row-major, top row first
  bool empty() const { return rgb.empty(); }
  const std::uint8_t* at(int x, int y) const { return &rgb[3 * (size_t(y) * width + x)]; }
};

// Reads the whole screen of $DISPLAY; empty on failure.
ScreenImage grabScreen();

// Saves the window area of the screen (800 x 600 at (100, 100)) as a PNG at `path`.
bool saveWindowPng(const std::string& path);

// A pixel of the screen for the world point (x, y, z), with the window at (100, 100),
// 800 x 600, and the camera at its start (eye (0, 0, 3.5), field of view 45 degrees).
struct ScreenPoint {
  int x, y;
};
ScreenPoint projectToScreen(double x, double y, double z);

// Counts the pixels in the screen rectangle spanned by two world points (z = 0) that
// satisfy `match`.
using PixelTest = std::function<bool(int r, int g, int b)>;
int countPixels(const ScreenImage& image, double x0, double y0, double x1, double y1,
                const PixelTest& match, double z = 0.0);
