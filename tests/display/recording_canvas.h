// A canvas that records what the scene draws, with the colour and model-view transform in
// force at each call, so tests can check places, sizes and colours without a window.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "display/canvas.h"

using Matrix4 = std::array<double, 16>;  // column-major, like GL

inline Matrix4 identity4() {
  Matrix4 m{};
  m[0] = m[5] = m[10] = m[15] = 1.0;
  return m;
}

// Entry c * 4 + rr is row rr of column c, so the sum takes a row of a against a column of b. For a
// point put through the result, b acts first and a second, which is why the canvas multiplies each
// new transform on the right of the stack's top.
inline Matrix4 multiply4(const Matrix4& a, const Matrix4& b) {
  Matrix4 r{};
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + rr] * b[c * 4 + k];
      r[c * 4 + rr] = s;
    }
  return r;
}

struct Point3 {
  double x, y, z;
};

// Takes the point with a fourth coordinate of 1 and leaves the bottom row out, with no division by
// w: right for the moves, turns and scalings built here, not for a perspective matrix. The origin
// comes out as (m[12], m[13], m[14]), the place a call was drawn at.
inline Point3 apply4(const Matrix4& m, double x, double y, double z) {
  return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
          m[2] * x + m[6] * y + m[10] * z + m[14]};
}

struct Colour {
  float r = 0, g = 0, b = 0;
};

struct StripCall {
  std::vector<float> xy;  // as passed
  float z;
  Colour colour;
  Matrix4 transform;
  int sequence = 0;  // the canvas call it was, counted from the picture's start
};

struct CylinderCall {
  float radius, height;
  // The tube style in force at the call, copied so that a later setTubeStyle doesn't alter it.
  bool silhouette;
  Colour colour;
  Matrix4 transform;
};

struct SphereCall {
  float radius;
  Colour colour;
  Matrix4 transform;
};

struct TextCall {
  std::string text;
  Colour colour;
  Matrix4 transform;  // at the first character
  bool flat = false;  // on the flat layer, its cell's top left at (x, y) pixels
  int x = 0, y = 0;
  bool face = false;  // in the readouts' bitmap face
  int sequence = 0;
};

// One struct serves all four kinds; the fields a kind doesn't use stay zero or empty, so look at
// kind first.
struct FlatCall {
  enum Kind { Box, Lines, Dots, Image } kind;
  int x, y, width, height;  // Box, Image
  std::vector<float> xy;    // Lines, Dots
  Colour colour;
  std::vector<std::uint8_t> rgb;  // Image
  int sequence = 0;
  float zoomX = 1, zoomY = 1;     // Image
};

class RecordingCanvas : public Canvas {
 public:
  std::vector<StripCall> strips;
  std::vector<CylinderCall> cylinders;
  std::vector<SphereCall> spheres;
  std::vector<TextCall> texts;
  std::vector<FlatCall> flats;
  std::vector<Colour> colours;  // every setColour in order
  int clears = 0, pictures = 0, pushes = 0, pops = 0;
  // Cylinders and spheres take no number, so their order against strips and texts can't be read
  // from it.
  int calls = 0;  // strips, texts and flat calls so far (their sequence numbers)
  int maxDepth = 0;
  bool nonFinite = false;  // any non-finite number passed in
  bool silhouette = false;
  bool tubeStyleSet = false;
  Colour colour;
  // Starts with one identity matrix, and popMatrix keeps the last entry, so stack.back() is always
  // there to read.
  std::vector<Matrix4> stack{identity4()};
  bool inText = false;  // characters since the last pop continue one text

  // The one way to empty the lists; it also brings back the identity transform, the default colour
  // and a sequence count of 0.
  void reset() { *this = RecordingCanvas(); }

  // Counts the call and drops nothing: without reset, records and sequence numbers run on from one
  // picture into the next.
  void clear() override { ++clears; }
  void setColour(float r, float g, float b) override {
    check(r), check(g), check(b);
    colour = {r, g, b};
    colours.push_back(colour);
  }
  // Reads 2 * count floats, x and y in turn, and keeps a copy, so the caller may reuse its buffer.
  void lineStrip(const float* xy, int count, float z) override {
    check(z);
    for (int i = 0; i < 2 * count; ++i) check(xy[i]);
    strips.push_back({std::vector<float>(xy, xy + 2 * count), z, colour, stack.back(), ++calls});
  }
  void pushMatrix() override {
    ++pushes;
    stack.push_back(stack.back());
    // The depth includes the base matrix: a single push gives 2.
    if (static_cast<int>(stack.size()) > maxDepth) maxDepth = static_cast<int>(stack.size());
    inText = false;
  }
  void popMatrix() override {
    ++pops;
    // A pop too many is counted but leaves the base matrix, so it shows as pops above pushes
    // instead of an empty stack.
    if (stack.size() > 1) stack.pop_back();
    inText = false;
  }
  // As in GL the new transform acts on points before the earlier ones: after translate(1, 0, 0)
  // and scale(2), the point (1, 0, 0) lands at x = 2 * 1 + 1 = 3.
  void translate(float x, float y, float z) override {
    check(x), check(y), check(z);
    Matrix4 t = identity4();
    t[12] = x, t[13] = y, t[14] = z;
    stack.back() = multiply4(stack.back(), t);
  }
  // Builds the axis-angle matrix for an axis of any length but zero, since the axis is divided by
  // its length n. With 90 degrees about z, c is about 0 and s is 1, so r[1] = 1 and the x axis
  // turns onto y.
  void rotate(float degrees, float x, float y, float z) override {
    check(degrees), check(x), check(y), check(z);
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double n = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    const double ux = x / n, uy = y / n, uz = z / n;
    Matrix4 r = identity4();
    r[0] = c + ux * ux * (1 - c), r[4] = ux * uy * (1 - c) - uz * s, r[8] = ux * uz * (1 - c) + uy * s;
    r[1] = uy * ux * (1 - c) + uz * s, r[5] = c + uy * uy * (1 - c), r[9] = uy * uz * (1 - c) - ux * s;
    r[2] = uz * ux * (1 - c) - uy * s, r[6] = uz * uy * (1 - c) + ux * s, r[10] = c + uz * uz * (1 - c);
    stack.back() = multiply4(stack.back(), r);
  }
  void scale(float factor) override {
    check(factor);
    Matrix4 m = identity4();
    m[0] = m[5] = m[10] = factor;
    stack.back() = multiply4(stack.back(), m);
  }
  void setTubeStyle(bool s) override {
    silhouette = s;
    tubeStyleSet = true;
  }
  void cylinder(float radius, float height) override {
    check(radius), check(height);
    cylinders.push_back({radius, height, silhouette, colour, stack.back()});
  }
  void solidSphere(float radius) override {
    check(radius);
    spheres.push_back({radius, colour, stack.back()});
  }
  // Characters gather into one TextCall, which keeps the colour, transform and sequence number of
  // its first. A push, a pop, faceText or flatText ends it; translate or setColour doesn't, so two
  // strings with no push or pop between them come out joined.
  void strokeCharacter(char c) override {
    if (!inText) texts.push_back({"", colour, stack.back()}), texts.back().sequence = ++calls;
    inText = true;
    texts.back().text += c;
  }
  void finishPicture() override { ++pictures; }
  // The offset goes into the recorded transform alone; the matrix on the stack stays as it was.
  void faceText(float x, float y, float z, const char* text) override {
    check(x), check(y), check(z);
    Matrix4 t = identity4();
    t[12] = x, t[13] = y, t[14] = z;
    TextCall call{text, colour, multiply4(stack.back(), t)};
    call.face = true;
    call.sequence = ++calls;
    texts.push_back(call);
    inText = false;
  }
  // Placed in pixels, so the model-view stack has no part in it and the transform is the identity.
  void flatText(int x, int y, const char* text) override {
    TextCall call{text, colour, identity4()};
    call.flat = call.face = true;
    call.x = x, call.y = y;
    call.sequence = ++calls;
    texts.push_back(call);
    inText = false;
  }
  void flatBox(int x, int y, int width, int height) override {
    flats.push_back({FlatCall::Box, x, y, width, height, {}, colour, {}, ++calls});
  }
  void flatLines(const float* xy, int count) override {
    for (int i = 0; i < 2 * count; ++i) check(xy[i]);
    flats.push_back({FlatCall::Lines, 0, 0, 0, 0, std::vector<float>(xy, xy + 2 * count), colour, {}, ++calls});
  }
  // The last argument is neither stored nor checked.
  void flatDots(const float* xy, int count, float) override {
    for (int i = 0; i < 2 * count; ++i) check(xy[i]);
    flats.push_back({FlatCall::Dots, 0, 0, 0, 0, std::vector<float>(xy, xy + 2 * count), colour, {}, ++calls});
  }
  void flatImage(int x, int y, int width, int height, const std::uint8_t* rgb, float zoomX, float zoomY) override {
    flats.push_back({FlatCall::Image, x, y, width, height, {}, colour,
                     std::vector<std::uint8_t>(rgb, rgb + 3 * width * height), ++calls, zoomX, zoomY});
  }

  // rfind with position 0 tries a match at the start alone, so this is a starts-with test: "F1"
  // finds "F1 500" but not "xF1". Gives the first match in drawing order, or null. The pointer
  // goes into texts, so it is good only until the next text is recorded or reset is called.
  const TextCall* findText(const std::string& prefix) const {
    for (const auto& t : texts)
      if (t.text.rfind(prefix, 0) == 0) return &t;
    return nullptr;
  }

 private:
  // Sets a flag that stays up until reset, so a test can draw a whole scene and ask once at the
  // end.
  void check(double v) {
    if (!std::isfinite(v)) nonFinite = true;
  }
};
