// The GL canvas's kept rows in a real window on the private display: under Mesa it has
// buffer objects; a kept row draws the very pixels a plain strip of the same points draws;
// it is drawn from the buffer (points changed under an old stamp still show the old row)
// until its stamp changes; switched off, rows go as plain strips.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "display/canvas.h"
#include "display/graphics.h"
#include "state/app_state.h"
#include "tests/display/gl_window.h"
#include "tests/support/capture_stderr.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

class KeptRowsGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    openGlWindow("test_kept_rows_gl", "kept rows test", kWidth, kHeight);
    CaptureStderr quiet;
    initGraphics();
    onReshape(kWidth, kHeight);
  }
  void SetUp() override { glCanvasKeepsRows(true); }

  // The picture of `draw` (cleared first, the camera's matrix kept), read back.
  template <typename Draw>
  std::vector<unsigned char> picture(Draw draw) {
    return glPicture(kWidth, kHeight, [&](Canvas& c) {
      c.setColour(0.4f, 1.0f, 0.4f);
      draw(c);
    });
  }
};

int lit(const std::vector<unsigned char>& p) {
  int n = 0;
  for (std::size_t i = 0; i < p.size(); i += 3) n += (p[i] | p[i + 1] | p[i + 2]) != 0;
  return n;
}

int differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size(); i += 3)
    n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
  return n;
}

// A spectrum-like row of `count` points across the scene's width, jagged, near y = -1.
std::vector<float> row(int count, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> d(0.0f, 0.6f);
  std::vector<float> xy(2 * std::size_t(count));
  for (int i = 0; i < count; ++i) {
    xy[2 * i] = -1.8f + 3.6f * float(i) / float(count);
    xy[2 * i + 1] = -1.0f + d(g) * d(g);
  }
  return xy;
}

TEST_F(KeptRowsGl, MesaHasBufferObjects) { EXPECT_TRUE(glCanvasRowBuffer()); }

TEST_F(KeptRowsGl, AKeptRowDrawsThePixelsOfAPlainStrip) {
  // Dense rows (thinned, drawn by index) and sparse ones (drawn whole), near and far.
  struct Case { int count; float z; unsigned slot; };
  std::uint64_t stamp = 1000;
  for (const Case c : {Case{1024, 0.0f, 0}, Case{1024, -4.65f, 31}, Case{200, -1.5f, 7},
                       Case{2048, -0.3f, 12}, Case{2, -2.0f, 3}}) {
    SCOPED_TRACE(c.count);
    const std::vector<float> xy = row(c.count, c.slot + 1);
    const auto plain = picture([&](Canvas& g) { g.lineStrip(xy.data(), c.count, c.z); });
    const auto kept = picture([&](Canvas& g) { g.keptStrip(c.slot, ++stamp, xy.data(), c.count, c.z); });
    EXPECT_GT(lit(plain), 100);
    EXPECT_EQ(differing(plain, kept), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(KeptRowsGl, ARowIsDrawnFromTheBufferUntilItsStampChanges) {
  // Sparse rows (no thinning): the draw uses the buffer's points alone.
  std::vector<float> first = row(100, 1), second = row(100, 2);
  for (std::size_t i = 1; i < second.size(); i += 2) second[i] += 0.5f;
  const auto plainFirst = picture([&](Canvas& g) { g.lineStrip(first.data(), 100, -1.0f); });
  const auto plainSecond = picture([&](Canvas& g) { g.lineStrip(second.data(), 100, -1.0f); });
  ASSERT_GT(differing(plainFirst, plainSecond), 100);

  std::vector<float> points = first;
  EXPECT_EQ(differing(picture([&](Canvas& g) { g.keptStrip(5, 77, points.data(), 100, -1.0f); }), plainFirst), 0);
  points = second;  // changed under the same stamp: the slot still holds the first row
  EXPECT_EQ(differing(picture([&](Canvas& g) { g.keptStrip(5, 77, points.data(), 100, -1.0f); }), plainFirst), 0);
  // Another slot, another z: its own points.
  EXPECT_EQ(differing(picture([&](Canvas& g) { g.keptStrip(6, 77, points.data(), 100, -1.0f); }), plainSecond), 0);
  // A new stamp sends the points again.
  EXPECT_EQ(differing(picture([&](Canvas& g) { g.keptStrip(5, 78, points.data(), 100, -1.0f); }), plainSecond), 0);

  // Off: every row as a plain strip of the points given; on again, every slot sent anew.
  glCanvasKeepsRows(false);
  EXPECT_FALSE(glCanvasRowBuffer());
  points = first;
  EXPECT_EQ(differing(picture([&](Canvas& g) { g.keptStrip(5, 78, points.data(), 100, -1.0f); }), plainFirst), 0);
  glCanvasKeepsRows(true);
  EXPECT_EQ(differing(picture([&](Canvas& g) { g.keptStrip(5, 78, points.data(), 100, -1.0f); }), plainFirst), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
