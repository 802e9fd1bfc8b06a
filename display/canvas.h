// The drawing surface of the scene: the few fixed-function operations one picture uses.
// The scene computes every position, size and colour itself and hands them over here, so
// the same drawing runs against OpenGL in the program and against a recorder in tests.
#pragma once

#include <cstdint>

class Canvas {
 public:
  virtual ~Canvas() = default;
  // Clears the colour and depth buffers.
  virtual void clear() = 0;
  // The current colour (through colour material it becomes the lit material colour).
  virtual void setColour(float r, float g, float b) = 0;
  // One line strip through `count` points given as (x, y) pairs, all in the plane z.
  virtual void lineStrip(const float* xy, int count, float z) = 0;
  // One row of the waterfall, drawn as lineStrip(xy, count, z) would draw it; a canvas may
  // keep the points between pictures. `slot` names the row (0 ... waterfallDepth - 1) and
  // `stamp` changes whenever the row's points do: equal slot, stamp and count, equal points.
  virtual void keptStrip(unsigned slot, std::uint64_t stamp, const float* xy, int count, float z) {
    (void)slot;
    (void)stamp;
    lineStrip(xy, count, z);
  }
  virtual void pushMatrix() = 0;
  virtual void popMatrix() = 0;
  virtual void translate(float x, float y, float z) = 0;
  virtual void rotate(float degrees, float x, float y, float z) = 0;
  // Uniform scale of all three axes.
  virtual void scale(float factor) = 0;
  // Draw style of the tube quadric: silhouette lines or filled.
  virtual void setTubeStyle(bool silhouette) = 0;
  // A cylinder of the tube quadric along +z, equal base and top radius, 10 slices and
  // 10 stacks.
  virtual void cylinder(float radius, float height) = 0;
  // A solid sphere about the origin, 10 slices and 10 stacks.
  virtual void solidSphere(float radius) = 0;
  // One character of the Roman stroke font at the pen; advances the pen.
  virtual void strokeCharacter(char c) = 0;
  // Flushes and shows the finished picture.
  virtual void finishPicture() = 0;

  // --- text in the readouts' face and the flat layer over the scene ---
  // `text` in the bitmap face of kFaceWidth x kFaceHeight pixels a character, unlit, in the
  // current colour, its baseline's start at the world point (x, y, z) as the current
  // transform places it. Nothing where that point is off the window.
  virtual void faceText(float x, float y, float z, const char* text) {
    (void)x, (void)y, (void)z, (void)text;
  }
  // The flat layer: window pixels, x right and y down from the top left corner, drawn
  // over everything drawn before it (no depth, no lighting) in the current colour.
  // `text` with the top left of its first character cell at (x, y).
  virtual void flatText(int x, int y, const char* text) { (void)x, (void)y, (void)text; }
  // A filled rectangle.
  virtual void flatBox(int x, int y, int width, int height) { (void)x, (void)y, (void)width, (void)height; }
  // `count` points as (x, y) pairs: a line strip, or square dots of `dot` pixels.
  virtual void flatLines(const float* xy, int count) { (void)xy, (void)count; }
  virtual void flatDots(const float* xy, int count, float dot) { (void)xy, (void)count, (void)dot; }
  // width x height RGB pixels (rows top first) with their top left corner at (x, y), each
  // drawn zoomX x zoomY pixels large.
  virtual void flatImage(int x, int y, int width, int height, const std::uint8_t* rgb, float zoomX, float zoomY) {
    (void)x, (void)y, (void)width, (void)height, (void)rgb, (void)zoomX, (void)zoomY;
  }
  // The picture drawn so far as width x height RGB pixels, rows top first, into `rgb`
  // (room for 3 * width * height): false when the canvas has no pixels.
  virtual bool readPixels(int width, int height, std::uint8_t* rgb) {
    (void)width, (void)height, (void)rgb;
    return false;
  }
};

// The readouts' face: a fixed cell per character (GLUT's 9 x 15 bitmap font).
constexpr int kFaceWidth = 9;
constexpr int kFaceHeight = 15;

// The canvas the scene draws on; null until initGraphics (or a test) sets one.
Canvas* activeCanvas();
// Sets the canvas; GUI thread, between pictures. The canvas outlives its use.
void setCanvas(Canvas* canvas);

// The OpenGL canvas (needs the window's GL context and the quadric of initGraphics).
Canvas& glCanvas();
// Whether the GL canvas keeps the waterfall's rows in a buffer object (on by default; off,
// they go as any other strip). GUI thread, between pictures.
void glCanvasKeepsRows(bool on);
// True when the GL canvas keeps the rows in a buffer object: wanted, and the GL of the
// current context has buffer objects (found out at the first call). GUI thread, GL current.
bool glCanvasRowBuffer();
// Whether the GL canvas draws the readouts' face from a texture of its glyphs, made at the
// first picture (on by default; off, each character goes as the font's bitmap: the same
// pixels, at many times the cost in a software renderer). GUI thread, between pictures.
void glCanvasTextFromAtlas(bool on);
// True when the GL canvas draws text from the atlas: wanted, and the atlas made (made now
// if it was not yet: GL current, between pictures, the back buffer's contents are lost).
bool glCanvasTextAtlas();
