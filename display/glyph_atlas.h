// The readouts' face as one texture: every character's pixels as the bitmap font draws
// them, taken once from a picture of them, and the quads that draw a string from it.
// Drawn from the texture with nearest texels on whole pixels, a string's pixels are the
// very pixels the font's bitmaps give at the same raster position, at a fraction of the
// cost (one draw a string instead of one bitmap a character). No GL here: the GL canvas
// draws the glyphs, reads them back and hands them over (display/gl_canvas.cpp).
#pragma once

#include <cstdint>

class GlyphAtlas {
 public:
  // A cell per character code, the pen kPenX, kPenY pixels in from the cell's bottom left:
  // room on every side for a glyph drawn left of or below its pen.
  static constexpr int kCellWidth = 16;
  static constexpr int kCellHeight = 24;
  static constexpr int kPenX = 4;
  static constexpr int kPenY = 6;
  static constexpr int kColumns = 16;  // 16 x 16 cells: codes 0 ... 255
  static constexpr int kTextureWidth = kColumns * kCellWidth;  // 256
  static constexpr int kTextureHeight = 512;                   // 16 rows of 24, to a power of two
  // The smallest fraction a raster position can lie below a whole pixel and still count
  // as that pixel (the bitmaps' own rounding).
  static constexpr float kPixelSlack = 1e-4f;

  // The pixel a raster coordinate `r` (window pixels) puts a bitmap's origin on.
  static int pixelOf(float r);

  // Takes character `code` from `rgb`: a picture width x height RGB pixels, rows bottom
  // first (as GL reads them back), on black, the glyph drawn with its pen at pixel
  // (penX, penY); any lit pixel of the cell around the pen is the glyph's. `advance`: how
  // far the glyph moved the pen (x). The cell must lie inside the picture. No allocation.
  void takeGlyph(unsigned char code, const std::uint8_t* rgb, int width, int height, int penX, int penY,
                 float advance);
  // Marks the atlas whole once every code is taken.
  void setComplete(bool complete) { complete_ = complete; }
  bool complete() const { return complete_; }

  // The texture: kTextureWidth x kTextureHeight coverage bytes (255 lit, 0 clear), rows
  // bottom first; cell (code % 16, code / 16) from the bottom left.
  const std::uint8_t* texture() const { return texture_; }
  float advance(unsigned char code) const { return advance_[code]; }

  // The quads of `text` with its pen at the raster position (x, y) (window pixels, y up):
  // four (x, y) corners a character into `xy`, their texture coordinates into `st` (8
  // floats a character each), at most `maxQuads` characters; returns how many. The pen
  // moves as the font moves it; `x` comes back as the pen after them. No allocation.
  int quads(float& x, float y, const char* text, float* xy, float* st, int maxQuads) const;

 private:
  std::uint8_t texture_[kTextureWidth * kTextureHeight] = {};
  float advance_[256] = {};
  bool complete_ = false;
};
