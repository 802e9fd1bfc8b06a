/*
 * Copies drawn glyphs into a coverage texture and later lays strings out as quads over it.
 * takeGlyph and quads each work out a code's cell from the code alone, so their grid arithmetic
 * must stay the same.
 */
#include "display/glyph_atlas.h"

#include <cmath>

// The slack goes in before the floor: 9.99995 gives 10, 9.5 still gives 9.
int GlyphAtlas::pixelOf(float r) { return static_cast<int>(std::floor(r + kPixelSlack)); }

void GlyphAtlas::takeGlyph(unsigned char code, const std::uint8_t* rgb, int width, int height, int penX, int penY,
                           float advance) {
  (void)height;
  // Code 65 sits in column 1, row 4, so its cell starts at texel (16, 96).
  const int cellLeft = (code % kColumns) * kCellWidth;
  const int cellBottom = (code / kColumns) * kCellHeight;
  for (int row = 0; row < kCellHeight; ++row) {
    const int y = penY - kPenY + row;
    for (int column = 0; column < kCellWidth; ++column) {
      const int x = penX - kPenX + column;
      const std::uint8_t* p = rgb + 3 * (static_cast<long>(y) * width + x);
      texture_[(cellBottom + row) * kTextureWidth + cellLeft + column] = (p[0] | p[1] | p[2]) != 0 ? 255 : 0;
    }
  }
  advance_[code] = advance;
}

int GlyphAtlas::quads(float& x, float y, const char* text, float* xy, float* st, int maxQuads) const {
  const float bottom = static_cast<float>(pixelOf(y) - kPenY);
  const float top = bottom + kCellHeight;
  int n = 0;
  // Text beyond maxQuads is left over; x then holds the pen, so a caller can go on from text plus
  // the returned count.
  for (const char* c = text; *c && n < maxQuads; ++c, ++n) {
    const auto code = static_cast<unsigned char>(*c);
    // Only the drawn corner is rounded; x keeps its fraction, so rounding errors do not add up
    // along the string.
    const float left = static_cast<float>(pixelOf(x) - kPenX);
    const float right = left + kCellWidth;
    // Whole texels of a power-of-two texture: exact in float.
    const float s0 = static_cast<float>((code % kColumns) * kCellWidth) / kTextureWidth;
    const float s1 = s0 + static_cast<float>(kCellWidth) / kTextureWidth;
    const float t0 = static_cast<float>((code / kColumns) * kCellHeight) / kTextureHeight;
    const float t1 = t0 + static_cast<float>(kCellHeight) / kTextureHeight;
    float* v = xy + 8 * n;
    float* t = st + 8 * n;
    v[0] = left, v[1] = bottom, t[0] = s0, t[1] = t0;
    v[2] = right, v[3] = bottom, t[2] = s1, t[3] = t0;
    v[4] = right, v[5] = top, t[4] = s1, t[5] = t1;
    v[6] = left, v[7] = top, t[6] = s0, t[7] = t1;
    x += advance_[code];
  }
  return n;
}
