// What one picture draws and how the scene's state moves from picture to picture, drawn on
// a recording canvas: places, sizes and colours against values computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "display/view_state.h"
#include "state/app_state.h"
#include "display/graphics.h"
#include "display/shown_frame.h"
#include "display/waterfall.h"
#include "display/scene.h"
#include "tests/display/recording_canvas.h"

namespace {

constexpr int kN = 2048;
constexpr double kPi = 3.14159265358979323846;

// The shown frame's samples (as analysed).
float* const frameSamples = shownFrame.frame.samples;

class Scene : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAppState();
    resetViewState();
    allocateWaterfall();
    setCanvas(&canvas);
    shownFrame = ShownFrame{};
    shownFrame.frame.number = 0;
    shownFrame.frame.frameSize = kN;
    shownFrame.frame.sampleRate = 22050;
    // The window the tests set (prepareShownWindow keeps one made for this size).
    shownFrame.windowSize = kN;
    for (int i = 0; i < kN; ++i) shownFrame.hannWindow[i] = float(0.5 * (1 - std::cos(2 * kPi * i / kN)));
  }
  void TearDown() override {
    setCanvas(nullptr);
    shownFrame = ShownFrame{};
    resetAppState();
    resetViewState();
  }
  // One picture of the frame in shownFrame, a new frame (`fresh`) or the same one drawn
  // again, analysed at app.lpcOrder; returns what it drew.
  RecordingCanvas& picture(float pitch = 0.0f, bool fresh = true) {
    canvas.reset();
    shownFrame.frame.order = app.lpcOrder;
    shownFrame.fresh = fresh;
    drawScene(pitch);
    return canvas;
  }
  // The spectrum rows drawn in the last picture: strips of frameSize / spectrumZoom points.
  std::vector<StripCall> waterfallStrips() const {
    std::vector<StripCall> out;
    for (const auto& s : canvas.strips)
      if (s.xy.size() == size_t(2 * app.frameSize / view.spectrumZoom)) out.push_back(s);
    return out;
  }
  // The three waveform strips, in drawing order.
  std::vector<StripCall> waveformStrips() const {
    std::vector<StripCall> out;
    for (const auto& s : canvas.strips)
      if (s.xy.size() == size_t(2 * app.frameSize / view.waveformZoom)) out.push_back(s);
    return out;
  }
  RecordingCanvas canvas;
};

void expectColour(const Colour& c, float r, float g, float b) {
  EXPECT_NEAR(c.r, r, 1e-6f);
  EXPECT_NEAR(c.g, g, 1e-6f);
  EXPECT_NEAR(c.b, b, 1e-6f);
}

TEST_F(Scene, WaterfallIndexWrapsDownward) {
  std::vector<unsigned> seen;
  for (int i = 0; i < 34; ++i) {
    seen.push_back(view.waterfallIndex);
    picture();
  }
  std::vector<unsigned> expected = {0};
  for (unsigned r = 31; r >= 1; --r) expected.push_back(r);
  expected.push_back(0);
  expected.push_back(31);
  EXPECT_EQ(seen, expected);
}

TEST_F(Scene, WaterfallFillsWhileOnAndDrainsOneRowPerPictureWhenOff) {
  std::vector<size_t> drawn;
  for (int i = 0; i < 40; ++i) {
    picture();
    drawn.push_back(waterfallStrips().size());
  }
  for (int i = 0; i < 40; ++i) EXPECT_EQ(drawn[i], size_t(std::min(i + 1, 32))) << i;

  view.waterfallVisible = false;  // the 'w' key
  drawn.clear();
  for (int i = 0; i < 36; ++i) {
    picture();
    drawn.push_back(waterfallStrips().size());
  }
  for (int i = 0; i < 36; ++i) EXPECT_EQ(drawn[i], size_t(std::max(32 - i, 1))) << i;

  view.waterfallVisible = true;
  drawn.clear();
  for (int i = 0; i < 5; ++i) {
    picture();
    drawn.push_back(waterfallStrips().size());
  }
  EXPECT_EQ(drawn, (std::vector<size_t>{1, 2, 3, 4, 5}));
}

TEST_F(Scene, RowsRecedeAndFadeAndTheLabelsTakeTheOldestRowsColour) {
  // Off from the start: only the current row, in full green, and green labels.
  view.waterfallVisible = false;
  picture();
  ASSERT_EQ(waterfallStrips().size(), 1u);
  expectColour(waterfallStrips()[0].colour, 0.4f, 1.0f, 0.4f);
  for (const char* label : {"original", "predicted", "residue (error)"}) {
    const TextCall* t = canvas.findText(label);
    ASSERT_NE(t, nullptr) << label;
    EXPECT_EQ(t->text, label);
    expectColour(t->colour, 0.4f, 1.0f, 0.4f);
  }

  view.waterfallVisible = true;
  view.waterfallZ = 0.3f;
  for (int i = 0; i < 40; ++i) picture();
  const auto rows = waterfallStrips();
  ASSERT_EQ(rows.size(), 32u);
  for (unsigned age = 0; age < 32; ++age) {
    const float f = float(32 - age) / 32.0f;
    expectColour(rows[age].colour, 0.4f * f, f, 0.4f * f);
    EXPECT_NEAR(rows[age].z, 0.3 - 0.15 * age, 1e-5);
  }
  const TextCall* original = canvas.findText("original");
  ASSERT_NE(original, nullptr);
  expectColour(original->colour, 0.4f / 32, 1.0f / 32, 0.4f / 32);

  // With the default depth offset the oldest row stands at z = -4.65.
  view.waterfallZ = 0.0f;
  picture();
  EXPECT_NEAR(waterfallStrips().back().z, -4.65, 1e-5);
}

TEST_F(Scene, LabelsShowPitchFactorAndOrderInTheirPlaces) {
  app.pitchFactor = 1.25f;
  app.lpcOrder = 17;
  picture();
  const TextCall* pf = canvas.findText("pitch factor: ");
  const TextCall* order = canvas.findText("LPC order: ");
  ASSERT_NE(pf, nullptr);
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(pf->text, "pitch factor: 1.2500");
  EXPECT_EQ(order->text, "LPC order: 17");
  expectColour(pf->colour, 0.8f, 0.4f, 0.4f);
  expectColour(order->colour, 0.8f, 0.4f, 0.4f);
  // Origin and scale of the text: the transform maps (0, 0, 0) to the origin given and
  // one font unit to size * 0.001.
  const Point3 o = apply4(pf->transform, 0, 0, 0);
  EXPECT_NEAR(o.x, 1.2, 1e-6);
  EXPECT_NEAR(o.y, -0.25, 1e-6);
  EXPECT_NEAR(pf->transform[0], 0.35 * 0.001, 1e-9);
  const Point3 oo = apply4(canvas.findText("original")->transform, 0, 0, 0);
  EXPECT_NEAR(oo.x, 0.4, 1e-6);
  EXPECT_NEAR(oo.y, 0.8, 1e-6);
  EXPECT_NEAR(canvas.findText("original")->transform[5], 0.5 * 0.001, 1e-9);
  const TextCall* bar = canvas.findText("non-pitch | pitched");
  ASSERT_NE(bar, nullptr);
  EXPECT_NEAR(apply4(bar->transform, 0, 0, 0).y, -0.55, 1e-6);
  // Every push has its pop, and one pop more: the matrix the display callback pushed.
  EXPECT_EQ(canvas.pops, canvas.pushes + 1);
}

// The windowed frame of `x` and its packed spectrum computed here by a plain DFT (kernel
// e^{+i 2 pi k t / n}, divided by n), as pairs: (DC, half-rate), (re_k, im_k) ...
std::vector<double> plainPackedSpectrum(const std::vector<double>& x) {
  const int n = int(x.size());
  std::vector<double> out(n);
  for (int k = 0; k <= n / 2; ++k) {
    double re = 0, im = 0;
    for (int t = 0; t < n; ++t) {
      re += x[t] * std::cos(2 * kPi * k * t / n);
      im += x[t] * std::sin(2 * kPi * k * t / n);
    }
    if (k == 0) out[0] = re / n;
    else if (k == n / 2) out[1] = re / n;
    else out[2 * k] = re / n, out[2 * k + 1] = im / n;
  }
  return out;
}

double linearHeight(double mag) { return std::sqrt(25 * mag) * 0.7 - 1.0; }
// dB relative to full scale (a full-scale sine's peak bin through the Hann window is 1/4)
// from -120 dB at y = -1.3 up to 0 dB at y = -0.62.
double dbHeight(double mag) {
  const double level = std::clamp(20 * std::log10(4 * mag), -120.0, 0.0);
  return -1.30 + (level + 120) / 120 * 0.68;
}

TEST_F(Scene, SpectrumHeightsInBothScalesForAKnownFrame) {
  // Two tones, a constant and a half-rate term; the window spreads each to its neighbours.
  std::vector<double> windowed(kN);
  for (int i = 0; i < kN; ++i) {
    const double x = 0.3 + 0.5 * std::cos(2 * kPi * 100 * i / kN) +
                     0.05 * std::sin(2 * kPi * 301 * i / kN) + 0.02 * (i % 2 ? -1 : 1);
    frameSamples[i] = float(x);
    windowed[i] = double(float(x)) * shownFrame.hannWindow[i];
  }
  const std::vector<double> spectrum = plainPackedSpectrum(windowed);
  std::vector<float> frame(frameSamples, frameSamples + kN);

  for (bool db : {false, true}) {
    SCOPED_TRACE(db ? "dB" : "linear");
    std::memcpy(frameSamples, frame.data(), sizeof(float) * kN);
    view.dbSpectrum = db;
    picture();
    const auto rows = waterfallStrips();
    ASSERT_FALSE(rows.empty());
    const std::vector<float>& row = rows[0].xy;
    ASSERT_EQ(row.size(), size_t(2 * 1024));
    for (int k = 0; k < 1024; ++k) {
      const double mag = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
      EXPECT_NEAR(row[2 * k], -1.8 + k * 2 * 3.6 / kN, 1e-4) << k;  // x accumulates in floats
      if (mag > 1e-4) {
        const double want = db ? dbHeight(mag) : linearHeight(mag);
        ASSERT_NEAR(row[2 * k + 1], want, 1e-3 * std::fabs(want) + 1e-4) << k;
      }
    }
    // The tone of amplitude 0.5 at bin 100 through the Hann window: magnitude 0.125.
    EXPECT_NEAR(row[2 * 100 + 1], db ? dbHeight(0.125) : linearHeight(0.125), 2e-3);
  }
}

TEST_F(Scene, PairZeroCombinesDcAndHalfRate) {
  // With a flat window the DC and half-rate terms land untouched in pair 0.
  for (int i = 0; i < kN; ++i) {
    shownFrame.hannWindow[i] = 1.0f;
    frameSamples[i] = 0.3f + (i % 2 ? -0.4f : 0.4f);
  }
  picture();
  const auto row = waterfallStrips().at(0).xy;
  EXPECT_NEAR(row[1], linearHeight(std::hypot(0.3, 0.4)), 1e-4);
  EXPECT_NEAR(row[3], -1.0, 1e-3);  // nothing in bin 1
}

TEST_F(Scene, DigitalSilenceInDecibelsSitsAtAFiniteFloor) {
  view.dbSpectrum = true;
  picture();
  EXPECT_FALSE(canvas.nonFinite);
  const auto row = waterfallStrips().at(0).xy;
  const float floorY = -1.30f;
  for (int k = 0; k < 1024; ++k) ASSERT_FLOAT_EQ(row[2 * k + 1], floorY) << k;
  EXPECT_LT(floorY, -1.0f);  // below the lowest linear point, still in view
  EXPECT_GT(floorY, -2.0f);
  // Linear: zeros lie along y = -1.
  view.dbSpectrum = false;
  picture();
  const auto linear = waterfallStrips().at(0).xy;
  for (size_t i = 1; i < linear.size(); i += 2) ASSERT_FLOAT_EQ(linear[i], -1.0f) << i;
}

TEST_F(Scene, SpectrumHeightFunction) {
  EXPECT_NEAR(spectrumHeight(0.04, false), std::sqrt(1.0) * 0.7 - 1.0, 1e-6);
  // A full-scale sine's peak (1/4) at the band's top, a -6 dB one's 6/120 of the band below.
  EXPECT_NEAR(spectrumHeight(0.25, true), -0.62, 1e-6);
  EXPECT_NEAR(spectrumHeight(0.125, true), -0.62 - 20 * std::log10(2.0) / 120 * 0.68, 1e-6);
  EXPECT_NEAR(spectrumLevelDb(0.125), -6.0206, 1e-3);
  EXPECT_NEAR(spectrumLevelDb(spectrumMagnitudeOfDb(-37.5)), -37.5, 1e-9);
  // Nothing above the band's top, nothing below its floor.
  EXPECT_FLOAT_EQ(spectrumHeight(3.0, true), spectrumHeight(0.25, true));
  EXPECT_FLOAT_EQ(spectrumHeight(0.0, true), spectrumHeight(1e-30, true));
  EXPECT_TRUE(std::isfinite(spectrumHeight(0.0, true)));
  // Just above the floor the height still follows the level.
  EXPECT_GT(spectrumHeight(spectrumMagnitudeOfDb(-119.0), true), spectrumHeight(0.0, true));
}

TEST_F(Scene, WaveformVerticesForAKnownFrame) {
  for (int i = 0; i < kN; ++i) {
    frameSamples[i] = float(0.6 * std::sin(2 * kPi * 7 * i / kN));
    shownFrame.frame.residue[i] = float(0.1 * std::cos(2 * kPi * 3 * i / kN));
  }
  std::vector<float> frame(frameSamples, frameSamples + kN);
  picture();
  const auto waves = waveformStrips();
  ASSERT_EQ(waves.size(), 3u);
  expectColour(waves[0].colour, 0.4f, 0.4f, 1.0f);
  expectColour(waves[1].colour, 0.4f, 0.8f, 1.0f);
  expectColour(waves[2].colour, 0.8f, 0.8f, 0.4f);
  for (int i = 0; i < kN; ++i) {
    const double w = shownFrame.hannWindow[i] * double(frame[i]);
    const double r = shownFrame.frame.residue[i];
    const double x = -1.8 + i * 3.6 / kN;
    ASSERT_NEAR(waves[0].xy[2 * i], x, 1e-4) << i;  // x accumulates in floats
    ASSERT_NEAR(waves[0].xy[2 * i + 1], w * 0.75 + 1.0, 1e-6) << i;
    ASSERT_NEAR(waves[1].xy[2 * i + 1], (w - r) * 0.75 + 0.5, 1e-6) << i;
    ASSERT_NEAR(waves[2].xy[2 * i + 1], r, 1e-6) << i;
  }
  for (const auto& s : waves) EXPECT_EQ(s.z, 0.0f);
  EXPECT_LT(waves[0].xy[2 * (kN - 1)], 1.8f);
  EXPECT_GT(waves[0].xy[2 * (kN - 1)], 1.79f);
}

TEST_F(Scene, WaveformZoomShowsTheCentreSamplesAcrossTheFullWidth) {
  view.waveformZoom = 4;
  for (int i = 0; i < kN; ++i) shownFrame.frame.residue[i] = float(i) / kN;
  picture();
  const auto waves = waveformStrips();
  ASSERT_EQ(waves.size(), 3u);
  ASSERT_EQ(waves[2].xy.size(), size_t(2 * 512));
  for (int j = 0; j < 512; ++j) {
    ASSERT_NEAR(waves[2].xy[2 * j], -1.8 + j * 4 * 3.6 / kN, 1e-4);
    ASSERT_FLOAT_EQ(waves[2].xy[2 * j + 1], float(768 + j) / kN);
  }
}

TEST_F(Scene, AllZeroFrameGivesFlatCurvesAndTheSmallestSphere) {
  picture(0.0f);
  const auto waves = waveformStrips();
  ASSERT_EQ(waves.size(), 3u);
  const float baseline[3] = {1.0f, 0.5f, 0.0f};
  for (int c = 0; c < 3; ++c)
    for (size_t i = 1; i < waves[c].xy.size(); i += 2) ASSERT_EQ(waves[c].xy[i], baseline[c]);
  ASSERT_EQ(canvas.spheres.size(), 1u);
  EXPECT_FLOAT_EQ(canvas.spheres[0].radius, 0.001f);
}

struct SphereCase {
  const char* name;
  float pitch;
  double x;
  float green;
};

TEST_F(Scene, VoicingSpherePlaceColourAndRadius) {
  // A tone of amplitude 0.8 at bin 64 through the window: its packed spectrum (what the
  // sphere sums) computed here.
  std::vector<double> windowed(kN);
  std::vector<float> frame(kN);
  for (int i = 0; i < kN; ++i) {
    frame[i] = float(0.8 * std::cos(2 * kPi * 64 * i / kN));
    windowed[i] = double(frame[i]) * shownFrame.hannWindow[i];
  }
  double sum = 0;
  for (double v : plainPackedSpectrum(windowed)) sum += std::fabs(v);
  const double radius = sum / kN * 120 + 0.001;

  const std::vector<SphereCase> cases = {
      {"unpitched", 0.0f, 1.28, 0.4f},
      {"pitched, short period", 60.0f, 1.55, float(1.2 - 4.0 * 60 / kN)},
      {"pitched, long period", 700.0f, 1.55, float(1.2 - 4.0 * 700 / kN)},
      {"below 0.05 n: green above 1", 50.0f, 1.55, float(1.2 - 4.0 * 50 / kN)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::memcpy(frameSamples, frame.data(), sizeof(float) * kN);
    picture(c.pitch);
    ASSERT_EQ(canvas.spheres.size(), 1u);
    const SphereCall& s = canvas.spheres[0];
    const Point3 at = apply4(s.transform, 0, 0, 0);
    EXPECT_NEAR(at.x, c.x, 1e-6);
    EXPECT_NEAR(at.y, -0.45, 1e-6);
    EXPECT_NEAR(at.z, 0.0, 1e-9);
    expectColour(s.colour, 1.0f, c.green, 0.4f);
    EXPECT_NEAR(s.radius, radius, 1e-4 * radius);
    // The label under it is drawn in the sphere's colour.
    const TextCall* bar = canvas.findText("non-pitch | pitched");
    ASSERT_NE(bar, nullptr);
    expectColour(bar->colour, 1.0f, c.green, 0.4f);
    const VoicingSphere v = voicingSphere(c.pitch);  // the same computation, after the fact
    EXPECT_FLOAT_EQ(v.radius, s.radius);
  }
  EXPECT_GT(1.2 - 4.0 * 50 / kN, 1.0);
  EXPECT_LE(1.2 - 4.0 * (0.3 * kN) / kN, 0.0 + 1e-9);
}

// Section sizes as the tract computation gives them for all-zero coefficients.
TEST_F(Scene, TractLinesStepsAndTubesInTheirPlaces) {
  app.lpcOrder = 4;
  std::memset(shownFrame.frame.coefficients, 0, sizeof shownFrame.frame.coefficients);
  const double sizes[4] = {0.5, 1, 1, 1};

  view.tractMode = 0;
  picture();
  ASSERT_GE(canvas.strips.size(), 2u);
  const StripCall& upper = canvas.strips[0];
  const StripCall& lower = canvas.strips[1];
  expectColour(upper.colour, 1.0f, 0.4f, 0.4f);
  ASSERT_EQ(upper.xy.size(), 8u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(upper.xy[2 * i], 2.0 * (i + 1) / 6.0 - 1.5, 1e-6);
    EXPECT_NEAR(upper.xy[2 * i + 1], 0.33 * sizes[i], 1e-6);
    EXPECT_NEAR(lower.xy[2 * i + 1], -0.33 * sizes[i], 1e-6);
  }

  view.tractMode = 1;
  picture();
  const StripCall& stairs = canvas.strips[0];
  ASSERT_EQ(stairs.xy.size(), 16u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(stairs.xy[4 * i], 2.0 * (i + 1) / 7.0 - 1.5, 1e-6);
    EXPECT_NEAR(stairs.xy[4 * i + 2], 2.0 * (i + 2) / 7.0 - 1.5, 1e-6);
    EXPECT_NEAR(stairs.xy[4 * i + 1], 0.33 * sizes[i], 1e-6);
    EXPECT_NEAR(stairs.xy[4 * i + 3], 0.33 * sizes[i], 1e-6);
    EXPECT_NEAR(canvas.strips[1].xy[4 * i + 3], -0.33 * sizes[i], 1e-6);
  }

  for (int mode : {2, 3, 2}) {
    SCOPED_TRACE(mode);
    view.tractMode = mode;
    picture();
    ASSERT_EQ(canvas.cylinders.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      const CylinderCall& c = canvas.cylinders[i];
      EXPECT_EQ(c.silhouette, mode == 3);
      expectColour(c.colour, 1.0f, 0.4f, 0.4f);
      EXPECT_NEAR(c.radius, 0.33 * sizes[i], 1e-6);
      EXPECT_NEAR(c.height, 2.0 / 6.0, 1e-6);
      const Point3 base = apply4(c.transform, 0, 0, 0);
      const Point3 top = apply4(c.transform, 0, 0, c.height);
      EXPECT_NEAR(base.x, -1.5 + i * 2.0 / 6.0, 1e-6);
      EXPECT_NEAR(top.x - base.x, 2.0 / 6.0, 1e-6);  // the axis runs along +x
      EXPECT_NEAR(base.y, 0, 1e-6);
      EXPECT_NEAR(top.z, 0, 1e-6);
    }
  }
  // After the tract the analysed frame is drawn in its own colour again.
  expectColour(waveformStrips()[0].colour, 0.4f, 0.4f, 1.0f);
}

TEST_F(Scene, TractHiddenDrawsNoTractAndLeavesTheAreas) {
  view.tractVisible = false;
  shownFrame.tractAreas[3] = 42.0f;
  for (int mode = 0; mode < 4; ++mode) {
    view.tractMode = mode;
    canvas.reset();
    canvas.setColour(0.4f, 0.4f, 1.0f);  // what the display callback set before
    shownFrame.fresh = true;
    drawScene(0.0f);
    EXPECT_TRUE(canvas.cylinders.empty());
    EXPECT_EQ(canvas.strips.size(), 3u + waterfallStrips().size());
    // The colour set here, two waveforms, the rows, the value labels, the sphere: the
    // tract's two colour changes are gone.
    EXPECT_EQ(canvas.colours.size(), 5u + waterfallStrips().size());
    expectColour(waveformStrips()[0].colour, 0.4f, 0.4f, 1.0f);
  }
  EXPECT_EQ(shownFrame.tractAreas[3], 42.0f);  // computeTractAreas was not run
}

TEST_F(Scene, NonFiniteTractSizesAreDrawnAtTheBound) {
  EXPECT_EQ(drawnTractSize(0.7f), 0.7f);
  EXPECT_EQ(drawnTractSize(0.0f), 0.0f);
  EXPECT_EQ(drawnTractSize(INFINITY), kTractSizeBound);
  EXPECT_EQ(drawnTractSize(NAN), kTractSizeBound);
  // Order 2 with a first coefficient of 2: the second reflection coefficient is -2 and the
  // sizes from it on are not numbers.
  app.lpcOrder = 2;
  shownFrame.frame.coefficients[0] = 2.0f;
  shownFrame.frame.coefficients[1] = 0.0f;
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    view.tractMode = mode;
    picture();
    EXPECT_FALSE(std::isfinite(shownFrame.tractAreas[1]));
    EXPECT_FALSE(canvas.nonFinite);
    if (mode == 0) {
      EXPECT_NEAR(canvas.strips[0].xy[3], 0.33 * kTractSizeBound, 1e-6);
    } else if (mode >= 2) {
      EXPECT_NEAR(canvas.cylinders.at(1).radius, 0.33 * kTractSizeBound, 1e-6);
    }
  }
}

// The picture reads the frame it shows and writes only its own scratch: the frame's
// samples, residue and coefficients stay as they were; the windowed frame became its
// spectrum in the view's own buffer.
TEST_F(Scene, APictureWritesOnlyTheViewsOwnState) {
  app.lpcOrder = 12;
  for (int i = 0; i < kN; ++i) {
    frameSamples[i] = float(0.4 * std::sin(2 * kPi * 37 * i / kN) + 0.1 * std::cos(2 * kPi * 5 * i / kN));
    shownFrame.frame.residue[i] = 0.05f * frameSamples[i];
  }
  for (int m = 0; m < 12; ++m) shownFrame.frame.coefficients[m] = 0.3f / float(m + 2);
  view.readoutsVisible = true;
  view.envelopeVisible = true;
  const FrameSnapshot before = shownFrame.frame;
  std::vector<double> windowed(kN);
  for (int i = 0; i < kN; ++i) windowed[i] = double(frameSamples[i]) * shownFrame.hannWindow[i];
  const std::vector<double> spectrum = plainPackedSpectrum(windowed);
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    view.tractMode = mode;
    view.dbSpectrum = mode % 2;
    picture(90.0f, mode % 2 == 0);
    EXPECT_FALSE(shownFrame.fresh);  // drawn: the next picture of it is a picture again
    EXPECT_EQ(shownFrame.frame.number, before.number);
    EXPECT_EQ(shownFrame.frame.order, 12);
    for (int i = 0; i < kN; ++i) {
      ASSERT_EQ(frameSamples[i], before.samples[i]) << i;
      ASSERT_EQ(shownFrame.frame.residue[i], before.residue[i]) << i;
    }
    for (int m = 0; m < 12; ++m) ASSERT_EQ(shownFrame.frame.coefficients[m], before.coefficients[m]) << m;
    for (int i = 2; i < kN; ++i) ASSERT_NEAR(shownFrame.spectrum[i], spectrum[i], 1e-5) << i;
  }
}

// A new frame takes a new row (the index moves down); the same frame drawn again rewrites
// its own row (the index stays, no row is added), whatever was drawn in between.
TEST_F(Scene, AFrameDrawnAgainRewritesItsOwnRow) {
  struct Step { bool fresh; unsigned index; size_t rows; };
  const std::vector<Step> steps = {
      {true, 31, 1}, {false, 31, 1}, {false, 31, 1}, {true, 30, 2}, {true, 29, 3},
      {false, 29, 3}, {true, 28, 4}, {false, 28, 4},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    frameSamples[0] = float(i);  // each picture's frame a little different
    picture(0.0f, steps[i].fresh);
    EXPECT_EQ(view.waterfallIndex, steps[i].index) << i;
    EXPECT_EQ(waterfallStrips().size(), steps[i].rows) << i;
  }
  // Drawn again in dB: its row changes, the one before it does not.
  const auto linear = waterfallStrips();
  view.dbSpectrum = true;
  picture(0.0f, false);
  const auto db = waterfallStrips();
  ASSERT_EQ(db.size(), linear.size());
  EXPECT_NE(db[0].xy, linear[0].xy);
  for (std::size_t age = 1; age < db.size(); ++age) EXPECT_EQ(db[age].xy, linear[age].xy) << age;
}

TEST_F(Scene, NoNonFiniteValueInAnyMode) {
  // Silence and a loud, spiky frame, in every tract mode, both spectrum scales, tract on
  // and off, with and without the waterfall.
  for (int frame = 0; frame < 2; ++frame)
    for (int mode = 0; mode < 4; ++mode)
      for (int db = 0; db < 2; ++db)
        for (int tract = 0; tract < 2; ++tract) {
          SCOPED_TRACE(testing::Message() << frame << mode << db << tract);
          for (int i = 0; i < kN; ++i) {
            frameSamples[i] = frame ? float((i * 7919 % 2001) - 1000) / 1000.0f : 0.0f;
            shownFrame.frame.residue[i] = frame ? frameSamples[i] * 0.1f : 0.0f;
          }
          shownFrame.frame.coefficients[0] = frame ? 1.0f : 0.0f;
          view.tractMode = mode;
          view.dbSpectrum = db;
          view.tractVisible = tract;
          view.waterfallVisible = !view.waterfallVisible;
          picture(frame ? 120.0f : 0.0f);
          EXPECT_FALSE(canvas.nonFinite);
          EXPECT_EQ(canvas.pictures, 1);
        }
}

}  // namespace
