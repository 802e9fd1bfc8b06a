// The GL canvas's text from its texture of the face, in a real window on the private
// display: the atlas is made under Mesa, and every string it draws has the very pixels the
// font's bitmaps give (glutBitmapCharacter, the atlas switched off) wherever it lies: on
// the flat layer, through the scene's perspective, at raster positions a hair either side
// of a whole pixel, partly off the window, over other drawing, in any colour.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "display/canvas.h"
#include "display/graphics.h"
#include "state/app_state.h"
#include "tests/display/gl_window.h"
#include "tests/support/capture_stderr.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

class TextAtlasGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    openGlWindow("test_text_atlas_gl", "text atlas test", kWidth, kHeight);
    CaptureStderr quiet;
    initGraphics();
    onReshape(kWidth, kHeight);
  }
  void TearDown() override { glCanvasTextFromAtlas(true); }

  // The picture of `draw` (cleared first, the camera's matrix kept), read back.
  template <typename Draw>
  static std::vector<unsigned char> picture(bool fromAtlas, Draw draw) {
    glCanvasTextFromAtlas(fromAtlas);
    return glPicture(kWidth, kHeight, draw);
  }

  // The pixels of `draw` from the atlas and from the font's bitmaps: how many differ, and
  // how many the font lit.
  template <typename Draw>
  static void compare(Draw draw, int& differing, int& lit) {
    const auto font = picture(false, draw);
    const auto atlas = picture(true, draw);
    differing = 0;
    lit = 0;
    for (std::size_t i = 0; i < font.size(); i += 3) {
      differing += font[i] != atlas[i] || font[i + 1] != atlas[i + 1] || font[i + 2] != atlas[i + 2];
      lit += (font[i] | font[i + 1] | font[i + 2]) != 0;
    }
  }
};

// Every character the face has, printable ASCII and Latin-1.
std::string allCharacters() {
  std::string s;
  for (int c = 32; c < 256; ++c)
    if (c < 127 || c >= 160) s += static_cast<char>(c);
  return s;
}

TEST_F(TextAtlasGl, TheAtlasIsMadeUnderMesa) {
  EXPECT_TRUE(glCanvasTextAtlas());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextAtlasGl, FlatTextHasTheFontsPixels) {
  const std::string all = allCharacters();
  struct Case {
    int x, y;
    std::string text;
    float r, g, b;
    int minLit;  // 0: off the window, nothing drawn either way
  };
  const Case cases[] = {
      {10, 10, "F0 196.2 Hz  G3 +2 c", 1.0f, 1.0f, 0.6f, 200},
      {10, 40, "FROZEN  t 0.37 s back", 1.0f, 0.5f, 0.3f, 200},  // halves: a rounding edge
      {0, 70, all.substr(0, 70), 0.7f, 0.7f, 0.7f, 1000},
      {3, 100, all.substr(70, 70), 0.33f, 0.66f, 0.99f, 1000},
      {1, 130, all.substr(140), 1.0f, 1.0f, 1.0f, 1000},
      {600, 200, "runs off the right edge", 0.2f, 1.0f, 0.2f, 40},
      {100, -7, "half above the top", 0.9f, 0.9f, 0.1f, 50},
      {100, kHeight - 13, "gjpqy descend below the bottom", 0.9f, 0.1f, 0.9f, 100},
      // The start (the baseline's) off the window: nothing, as with the font's bitmaps.
      {-20, 230, "starts left of the window", 1.0f, 0.2f, 0.2f, 0},
      {100, kHeight - 6, "baseline below the bottom", 0.9f, 0.1f, 0.9f, 0},
      {100, kHeight + 20, "below the window", 1.0f, 1.0f, 1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int differing = 0, lit = 0;
    compare(
        [&](Canvas& g) {
          g.setColour(c.r, c.g, c.b);
          g.flatText(c.x, c.y, c.text.c_str());
        },
        differing, lit);
    EXPECT_EQ(differing, 0);
    if (c.minLit > 0) {
      EXPECT_GE(lit, c.minLit);
    } else {
      EXPECT_EQ(lit, 0);
    }
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextAtlasGl, TextOverOtherDrawingLeavesItsGroundAlone) {
  // The readouts' column: a ground, lines on it in two colours; a chart's label over dots.
  int differing = 0, lit = 0;
  compare(
      [](Canvas& g) {
        g.setColour(0.2f, 0.2f, 0.5f);
        g.flatBox(6, 6, 220, 80);
        g.setColour(1.0f, 1.0f, 0.6f);
        g.flatText(10, 9, "F1 406 Hz  B 29 Hz");
        g.setColour(1.0f, 0.5f, 0.3f);
        g.flatText(10, 27, "FROZEN  12.345 s");
        const float dots[] = {300, 300, 305, 303, 310, 306};
        g.setColour(0.9f, 0.5f, 0.2f);
        g.flatDots(dots, 3, 5.0f);
        g.setColour(0.5f, 1.0f, 0.5f);
        g.flatText(298, 296, "e");
      },
      differing, lit);
  EXPECT_EQ(differing, 0);
  EXPECT_GT(lit, 220 * 80);
}

TEST_F(TextAtlasGl, FaceTextInTheScenesPerspectiveHasTheFontsPixels) {
  // World points across the scene and its depth (the axes' labels lie in the waterfall's
  // planes): raster positions of every fraction.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> x(-2.0f, 2.0f), y(-1.2f, 1.0f), z(-4.5f, 0.5f);
  int drawn = 0;
  for (int i = 0; i < 60; ++i) {
    const float px = x(random), py = y(random), pz = z(random);
    SCOPED_TRACE(testing::Message() << px << " " << py << " " << pz);
    int differing = 0, lit = 0;
    compare(
        [&](Canvas& g) {
          g.setColour(0.7f, 0.7f, 0.7f);
          g.faceText(px, py, pz, "-40 dBFS 5 kHz");
        },
        differing, lit);
    EXPECT_EQ(differing, 0);
    drawn += lit > 0;
  }
  // Most of those points lie on the window.
  EXPECT_GT(drawn, 30);
}

TEST_F(TextAtlasGl, RasterPositionsNearAWholePixelRoundAsTheFontsDo) {
  // A window-pixel projection: the raster position is the world point itself.
  const float fractions[] = {0.0f, 0.00001f, 0.00009f, 0.0002f, 0.25f, 0.5f, 0.75f, 0.9999f, 0.99995f, 0.999999f};
  for (const float f : fractions) {
    for (const float base : {40.0f, 311.0f}) {
      SCOPED_TRACE(testing::Message() << base << " + " << f);
      int differing = 0, lit = 0;
      compare(
          [&](Canvas& g) {
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadIdentity();
            glOrtho(0, kWidth, 0, kHeight, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            g.setColour(1.0f, 1.0f, 1.0f);
            g.faceText(base + f, base - f, 0.0f, "Hz |WM|");
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
          },
          differing, lit);
      EXPECT_EQ(differing, 0);
      EXPECT_GT(lit, 100);
    }
  }
}

}  // namespace
