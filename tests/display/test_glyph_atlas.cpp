// The atlas of the face without GL: glyphs taken from a picture of them land in their
// cells, neighbours' pixels left out; a string's quads, filled as a rasteriser fills them
// (nearest texel at each pixel centre), light the pixels of each glyph's own pattern
// stamped at its pen's pixel, the pen moving by each glyph's advance; cut into several
// draws, the quads are the same.
#include "display/glyph_atlas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPictureWidth = 200, kPictureHeight = 60;

// A glyph pattern of its own for each code: lit pixels relative to the pen, some left of
// it and below it (as a font's descenders and overhangs).
bool patternLit(unsigned char code, int dx, int dy) {
  if (code == ' ') return false;
  if (dx < -2 || dx > 9 || dy < -4 || dy > 12) return false;
  const unsigned h = (code * 2654435761u) ^ static_cast<unsigned>((dx + 7) * 131 + (dy + 11) * 17);
  return ((h >> 7) % 3) == 0;
}

float advanceOf(unsigned char code) { return code == 'W' ? 11.0f : 9.0f; }

struct Picture {
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(3 * kPictureWidth * kPictureHeight, 0);
  void stamp(unsigned char code, int penX, int penY, std::uint8_t level) {
    for (int dy = -8; dy <= 16; ++dy)
      for (int dx = -6; dx <= 14; ++dx) {
        const int x = penX + dx, y = penY + dy;
        if (x < 0 || y < 0 || x >= kPictureWidth || y >= kPictureHeight || !patternLit(code, dx, dy)) continue;
        std::uint8_t* p = &rgb[3 * (y * kPictureWidth + x)];
        p[0] = level, p[1] = level / 2, p[2] = 0;
      }
  }
  bool lit(int x, int y) const {
    const std::uint8_t* p = &rgb[3 * (y * kPictureWidth + x)];
    return (p[0] | p[1] | p[2]) != 0;
  }
};

// An atlas of the codes in `codes`, each taken from a picture where its neighbours stand
// right beside its cell on every side, as in a grid of cells.
std::unique_ptr<GlyphAtlas> atlasOf(const std::string& codes) {
  auto atlas = std::make_unique<GlyphAtlas>();
  for (const char c : codes) {
    const auto code = static_cast<unsigned char>(c);
    Picture p;
    const int penX = 60, penY = 20;
    p.stamp('#', penX - 14, penY, 200);  // its last column one left of the cell
    p.stamp('%', penX + 14, penY + 1, 1);  // its first column one right of it
    p.stamp('&', penX, penY - 19, 90);   // its top row one below the cell
    p.stamp('*', penX + 1, penY + 22, 30);  // its bottom row one above
    p.stamp(code, penX, penY, 255);
    atlas->takeGlyph(code, p.rgb.data(), kPictureWidth, kPictureHeight, penX, penY, advanceOf(code));
  }
  return atlas;
}

bool texel(const GlyphAtlas& atlas, float s, float t) {
  const int x = static_cast<int>(std::floor(s * GlyphAtlas::kTextureWidth));
  const int y = static_cast<int>(std::floor(t * GlyphAtlas::kTextureHeight));
  return atlas.texture()[y * GlyphAtlas::kTextureWidth + x] == 255;
}

TEST(GlyphAtlas, TakesEachGlyphIntoItsCellAndNothingOfItsNeighbours) {
  const std::string codes = "AgW ~";
  auto atlas = atlasOf(codes);
  for (const char c : codes) {
    const auto code = static_cast<unsigned char>(c);
    SCOPED_TRACE(c);
    const int left = (code % GlyphAtlas::kColumns) * GlyphAtlas::kCellWidth;
    const int bottom = (code / GlyphAtlas::kColumns) * GlyphAtlas::kCellHeight;
    int litCount = 0;
    for (int row = 0; row < GlyphAtlas::kCellHeight; ++row)
      for (int column = 0; column < GlyphAtlas::kCellWidth; ++column) {
        const std::uint8_t v = atlas->texture()[(bottom + row) * GlyphAtlas::kTextureWidth + left + column];
        const bool want = patternLit(code, column - GlyphAtlas::kPenX, row - GlyphAtlas::kPenY);
        EXPECT_EQ(v, want ? 255 : 0) << "cell pixel " << column << ", " << row;
        litCount += v != 0;
      }
    if (c != ' ') {
      EXPECT_GT(litCount, 20);
    }
    EXPECT_EQ(atlas->advance(code), advanceOf(code));
  }
  // A code never taken is clear.
  for (int i = 0; i < GlyphAtlas::kCellWidth * GlyphAtlas::kCellHeight; ++i) {
    const int code = 'B';
    const int x = (code % GlyphAtlas::kColumns) * GlyphAtlas::kCellWidth + i % GlyphAtlas::kCellWidth;
    const int y = (code / GlyphAtlas::kColumns) * GlyphAtlas::kCellHeight + i / GlyphAtlas::kCellWidth;
    ASSERT_EQ(atlas->texture()[y * GlyphAtlas::kTextureWidth + x], 0);
  }
}

TEST(GlyphAtlas, AStringsQuadsLightEachGlyphAtItsPensPixel) {
  const std::string text = "gAW~ AWg";
  auto atlas = atlasOf("AgW ~");
  std::mt19937 random(3);
  std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
  const float starts[][2] = {{20.0f, 10.0f}, {20.99995f, 10.00005f}, {20.5f, 9.9999f}, {21.3f, 10.7f}};
  for (int trial = 0; trial < 12; ++trial) {
    float x0 = trial < 4 ? starts[trial][0] : 15.0f + 10.0f * fraction(random);
    const float y0 = trial < 4 ? starts[trial][1] : 8.0f + 10.0f * fraction(random);
    SCOPED_TRACE(testing::Message() << x0 << ", " << y0);
    // What the font would light: each pattern at floor of its pen (the slack below a whole
    // pixel counting as that pixel), the pen moved by each advance.
    Picture want;
    float pen = x0;
    for (const char c : text) {
      want.stamp(static_cast<unsigned char>(c), static_cast<int>(std::floor(pen + 1e-4f)),
                 static_cast<int>(std::floor(y0 + 1e-4f)), 255);
      pen += advanceOf(static_cast<unsigned char>(c));
    }
    // The quads, filled: a pixel is lit when its centre lies in a quad and the texel there is.
    float xy[8 * 16], st[8 * 16];
    float x = x0;
    const int n = atlas->quads(x, y0, text.c_str(), xy, st, 16);
    ASSERT_EQ(n, static_cast<int>(text.size()));
    EXPECT_FLOAT_EQ(x, pen);
    Picture got;
    for (int q = 0; q < n; ++q) {
      const float* v = xy + 8 * q;
      const float* t = st + 8 * q;
      for (int py = 0; py < kPictureHeight; ++py)
        for (int px = 0; px < kPictureWidth; ++px) {
          const float cx = px + 0.5f, cy = py + 0.5f;
          if (cx < v[0] || cx >= v[2] || cy < v[1] || cy >= v[5]) continue;
          const float s = t[0] + (cx - v[0]) / (v[2] - v[0]) * (t[2] - t[0]);
          const float tt = t[1] + (cy - v[1]) / (v[5] - v[1]) * (t[5] - t[1]);
          if (texel(*atlas, s, tt)) got.rgb[3 * (py * kPictureWidth + px)] = 255;
        }
    }
    int differing = 0, lit = 0;
    for (int py = 0; py < kPictureHeight; ++py)
      for (int px = 0; px < kPictureWidth; ++px) {
        differing += want.lit(px, py) != got.lit(px, py);
        lit += want.lit(px, py);
      }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 150);
  }
}

TEST(GlyphAtlas, AStringCutIntoSeveralDrawsHasTheSameQuads) {
  auto atlas = atlasOf("AgW ~");
  const std::string text = "AWg~ gWA AAW";
  float whole[8 * 16], wholeSt[8 * 16];
  float x = 33.3f;
  ASSERT_EQ(atlas->quads(x, 12.5f, text.c_str(), whole, wholeSt, 16), static_cast<int>(text.size()));
  const float end = x;
  float parts[8 * 16], partsSt[8 * 16];
  float px = 33.3f;
  int done = 0;
  while (done < static_cast<int>(text.size())) {
    const int n = atlas->quads(px, 12.5f, text.c_str() + done, parts + 8 * done, partsSt + 8 * done, 5);
    ASSERT_GT(n, 0);
    ASSERT_LE(n, 5);
    done += n;
  }
  EXPECT_EQ(px, end);
  for (int i = 0; i < 8 * done; ++i) {
    EXPECT_EQ(parts[i], whole[i]) << i;
    EXPECT_EQ(partsSt[i], wholeSt[i]) << i;
  }
}

}  // namespace
