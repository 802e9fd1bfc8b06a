// The teaching view's tools without a window: the spectrogram's columns, tracks and cursor,
// the vowel chart's points, what 'z' keeps (the PNG read back by libpng, the CSV lines),
// and the pointer's ray and readout, against computations of their own here.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/controls.h"
#include "display/frame_keeper.h"
#include "display/frame_tracks.h"
#include "display/freeze.h"
#include "display/pointer_readout.h"
#include "display/readout_analysis.h"
#include "display/readouts.h"
#include "display/scene_layout.h"
#include "display/shown_frame.h"
#include "display/spectrogram.h"
#include "display/view_state.h"
#include "display/vowel_chart.h"
#include "display/waterfall.h"
#include "dsp/formants.h"
#include "dsp/speech_settings.h"
#include "state/app_state.h"
#include "tests/display/picture_rig.h"
#include "tests/display/recording_canvas.h"
#include "tests/support/capture_stderr.h"
#include "tests/support/speech.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void noRedisplay() {}
void noFullScreen() {}
void noReshape(int, int) {}
void noExit(int) {}

std::vector<float> sine(double hz, double db, std::size_t samples) {
  std::vector<float> x(samples);
  const double a = std::pow(10.0, db / 20.0);
  for (std::size_t i = 0; i < samples; ++i) x[i] = float(a * std::sin(2 * kPi * hz * i / 22050.0));
  return x;
}

class TeachingTools : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAppState();
    resetViewState();
    allocateWaterfall();
    setCanvas(&canvas);
    windowActions = WindowActions{noRedisplay, noFullScreen, noReshape, noReshape, noExit};
    rig.start();
  }
  void TearDown() override {
    setCanvas(nullptr);
    rig.stop();
    resetAppState();
    resetViewState();
  }
  void play(const std::vector<float>& signal, std::size_t first, std::size_t count) {
    const std::size_t n = std::size_t(rig.blockSize());
    for (std::size_t b = first; b < first + count; ++b) {
      rig.block(signal.data() + (b * n) % (signal.size() - n));
      again();
    }
  }
  void again() {
    canvas.reset();
    onDisplay();
  }
  const FlatCall* flat(FlatCall::Kind kind, float r, float g, float b) const {
    for (const auto& f : canvas.flats)
      if (f.kind == kind && f.colour.r == r && f.colour.g == g && f.colour.b == b) return &f;
    return nullptr;
  }
  PictureRig rig;
  RecordingCanvas canvas;
};

// A tone's spectrogram: the newest column is brightest in the row of its frequency, the
// image spans the frames of 10 s, the waterfall's rows are not drawn meanwhile; frozen,
// each step back moves the cursor one column left.
TEST_F(TeachingTools, TheSpectrogramShowsATonesRowAndTheCursorFollowsTheScrub) {
  const std::vector<float> tone = sine(1500.0, -12.0, 22050 * 4);
  pressKey('a');
  play(tone, 0, 40);
  const FlatCall* image = nullptr;
  for (const auto& f : canvas.flats)
    if (f.kind == FlatCall::Image) image = &f;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->height, kTrackRows);
  EXPECT_GE(image->width, 200);  // 10 s of frames a hop of 512 apart at 22050 Hz
  const FlatRect r = spectrogramRect(view.windowWidth, view.windowHeight);
  EXPECT_NEAR(image->width * image->zoomX, r.width, 1e-3);
  EXPECT_NEAR(kTrackRows * image->zoomY, r.height, 1e-3);
  // The newest column, top row first in the image.
  const int c = image->width - 1;
  int brightest = -1, level = -1;
  for (int row = 0; row < kTrackRows; ++row) {
    const int g = image->rgb[3 * (std::size_t(kTrackRows - 1 - row) * image->width + c)];
    if (g > level) level = g, brightest = row;
  }
  const double top = frameTracks.topHz();
  EXPECT_DOUBLE_EQ(top, 5500.0);
  EXPECT_EQ(brightest, int(1500.0 / top * kTrackRows)) << "row of 1500 Hz";
  EXPECT_EQ(level, 255);
  // The tone's level in its column byte: -12 dB full scale (within the window's scalloping).
  const FrameTrack* newest = frameTracks.find(shownFrame.frame.number);
  ASSERT_NE(newest, nullptr);
  EXPECT_NEAR(newest->column[brightest] * -kColumnFloorDb / 255.0 + kColumnFloorDb, -12.0, 1.6);
  // Columns before the first frame are black.
  EXPECT_EQ(image->rgb[0], 0);
  // The spectrum's waterfall is not drawn (its green rows), its rows go on being written.
  for (const auto& s : canvas.strips) EXPECT_FALSE(s.colour.g == 1.0f && s.colour.r == 0.4f);
  EXPECT_TRUE(waterfallValid[(view.waterfallIndex + 1) % view.waterfallDepth]);

  const FlatCall* cursor = flat(FlatCall::Lines, 1.0f, 0.5f, 0.3f);
  ASSERT_NE(cursor, nullptr);
  const float live = cursor->xy[0];
  EXPECT_NEAR(live, r.x + (image->width - 0.5) * image->zoomX, 1e-3);
  // The pictures below record afresh: `image` points into the recording they replace.
  const float zoomX = image->zoomX;
  image = nullptr;
  pressKey(' ');
  for (int back = 1; back <= 5; ++back) {
    pressKey(',');
    play(tone, 40 + std::size_t(back), 1);
    cursor = flat(FlatCall::Lines, 1.0f, 0.5f, 0.3f);
    ASSERT_NE(cursor, nullptr);
    EXPECT_NEAR(cursor->xy[0], live - back * zoomX, 1e-3) << back;
  }
  // Off: the waterfall is back.
  pressKey('a');
  play(tone, 50, 1);
  int green = 0;
  for (const auto& s : canvas.strips) green += s.colour.r == 0.4f && s.colour.g == 1.0f;
  EXPECT_GT(green, 0);
}

TEST(SpectrogramGrey, TheLoudestIsWhiteAndTheRangeBelowFadesToBlack) {
  const double perDb = 255.0 / -kColumnFloorDb;
  EXPECT_EQ(spectrogramGrey(200, 200), 255);
  EXPECT_EQ(spectrogramGrey(std::uint8_t(200 - kSpectrogramRangeDb * perDb - 1), 200), 0);
  EXPECT_NEAR(spectrogramGrey(std::uint8_t(std::lround(200 - 35 * perDb)), 200), 128, 2);
}

// Speech: F0 and the formants of every frame the tracks hold are the tracker's and the
// formant analysis' own (an analysis of the frame's middle here), drawn where the scales
// put them; the vowel chart's point is the frame on show's F1 and F2.
TEST_F(TeachingTools, TracksAndTheVowelChartPointAreTheFramesMeasures) {
  const std::vector<float> speech = loadSpeech("hts2a", 22050);
  pressKey('a');
  pressKey('n');
  play(speech, 0, 60);
  FormantAnalysis analysis;
  ASSERT_TRUE(configureFormantAnalysis(analysis, 22050, app.frameSize));
  FrameSnapshot frame;
  int compared = 0;
  for (std::int64_t k = shownNewest(); k >= shownNewest() - 30; --k) {
    const FrameTrack* t = frameTracks.find(k);
    ASSERT_NE(t, nullptr) << k;
    ASSERT_TRUE(readShown(k, frame));
    Formant found[3];
    const int n = analysis.analyse(frame.samples + (frame.frameSize - analysis.inputLength()) / 2, shownPeakOf(k),
                                   found, 3);
    ASSERT_EQ(t->formants, n);
    for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(t->frequency[i], float(found[i].frequency));
    EXPECT_EQ(t->f0, shownF0Of(k));
    compared += n == 3;
  }
  EXPECT_GT(compared, 10);
  // The chart: the frame on show's point, in yellow; the cardinal vowels where they belong.
  const FrameTrack* now = frameTracks.find(shownFrame.frame.number);
  ASSERT_NE(now, nullptr);
  const FlatRect r = vowelChartRect(view.windowWidth, view.windowHeight);
  const FlatCall* point = flat(FlatCall::Dots, 1.0f, 1.0f, 0.3f);
  if (now->formants >= 2) {
    ASSERT_NE(point, nullptr);
    float x, y;
    vowelChartPoint(r, now->frequency[0], now->frequency[1], x, y);
    EXPECT_FLOAT_EQ(point->xy[0], x);
    EXPECT_FLOAT_EQ(point->xy[1], y);
  }
  const FlatCall* trail = flat(FlatCall::Dots, 0.9f, 0.6f, 0.3f);
  ASSERT_NE(trail, nullptr);
  EXPECT_GT(trail->xy.size(), 2u * 10);  // most of a second's 43 frames are voiced
  EXPECT_LE(trail->xy.size(), 2u * 43);
  for (const CardinalVowel& v : kCardinal) {
    const TextCall* label = canvas.findText(v.symbol);
    ASSERT_NE(label, nullptr) << v.symbol;
  }
  // As phoneticians draw it: high front [i] top left, low back [A] lower right, [u] top right.
  float ix, iy, ax, ay, ux, uy;
  vowelChartPoint(r, 240, 2400, ix, iy);
  vowelChartPoint(r, 750, 940, ax, ay);
  vowelChartPoint(r, 250, 595, ux, uy);
  EXPECT_LT(ix, ax);
  EXPECT_LT(iy, ay);
  EXPECT_GT(ux, ax);
  EXPECT_LT(uy, ay);
  EXPECT_GE(ix, r.x);
  EXPECT_LE(ux, r.x + r.width);
}

// A canvas with pixels: a pattern the PNG must hold.
class PixelCanvas : public RecordingCanvas {
 public:
  bool readPixels(int width, int height, std::uint8_t* rgb) override {
    for (int i = 0; i < 3 * width * height; ++i) rgb[i] = std::uint8_t((i * 7 + i / 2400) & 0xff);
    return true;
  }
};

std::vector<std::uint8_t> decodePng(const std::string& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = int(image.width), height = int(image.height);
  return pixels;
}

TEST_F(TeachingTools, ZKeepsThePictureAndTheFramesLine) {
  const std::vector<float> speech = loadSpeech("kristoff", 22050);
  char pattern[] = "/tmp/vokari-keep-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  app.saveDirectory = dir.c_str();
  view.playedFileRate = 22050;
  view.playedFileLength = std::int64_t(speech.size());
  PixelCanvas pixels;
  setCanvas(&pixels);
  rig.block(speech.data());
  for (std::size_t b = 1; b < 40; ++b) {
    rig.block(speech.data() + b * std::size_t(rig.blockSize()));
    onDisplay();
  }
  pressKey(' ');
  CaptureStderr capture;
  pressKey('z');
  onDisplay();
  pressKey(',');
  pressKey('z');
  onDisplay();
  const std::string err = capture.text();
  EXPECT_NE(err.find("vokari: saved " + dir + "/vokari-001.png and a line in " + dir + "/vokari-frames.csv\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("vokari: saved " + dir + "/vokari-002.png"), std::string::npos) << err;
  int w = 0, h = 0;
  const std::vector<std::uint8_t> png = decodePng(dir + "/vokari-001.png", w, h);
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 600);
  std::vector<std::uint8_t> want(3 * 800 * 600);
  pixels.readPixels(800, 600, want.data());
  EXPECT_EQ(png, want);

  // The CSV: the header once, a line per key, the second frame the one before the first.
  std::ifstream csv(dir + "/vokari-frames.csv");
  std::vector<std::string> lines;
  for (std::string l; std::getline(csv, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], kKeptFramesHeader);
  char line[256];
  keptFrameLine(line, sizeof line);
  EXPECT_EQ(lines[2], line);
  const ShownFormants& f = shownFormants();
  // The time: the instant of the 10 ms grid (vokari-render's rows) nearest the frame's
  // centre, where the readouts measure it.
  const double centre = double(shownFrame.frame.start + shownFrame.frame.frameSize / 2) / 22050;
  const auto onGrid = [](double t) { return std::round(t / 0.01) * 0.01; };
  char expected[256];
  std::snprintf(expected, sizeof expected, "%.3f,file,", onGrid(centre));
  EXPECT_EQ(lines[2].rfind(expected, 0), 0u) << lines[2];
  if (f.count == 3) {
    std::snprintf(expected, sizeof expected, ",%.0f,%.0f,%.0f,%.0f,%.0f,%.0f,%d,", f.frequency[0], f.bandwidth[0],
                  f.frequency[1], f.bandwidth[1], f.frequency[2], f.bandwidth[2], shownFrame.frame.order);
    EXPECT_NE(lines[2].find(expected), std::string::npos) << lines[2];
  }
  // The first line's frame, the next one: a hop (half a frame) later.
  EXPECT_NEAR(std::stod(lines[1]), onGrid(centre + double(app.frameSize / 2) / 22050), 1e-9) << lines[1];

  // A directory gone meanwhile: one line, nothing kept.
  std::filesystem::remove_all(dir);
  CaptureStderr gone;
  pressKey('z');
  onDisplay();
  const std::string said = gone.text();
  EXPECT_EQ(said.rfind("vokari: cannot save '" + dir + "/vokari-001.png': ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  EXPECT_FALSE(keepRequested());
  setCanvas(&canvas);
}

// The pointer's ray meets the plane where an independent projection (perspective of 45
// degrees, the camera on its circle, the scene's turn) puts the point.
using Vec = std::array<double, 3>;
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec unit(const Vec& a) {
  const double l = std::sqrt(dot(a, a));
  return {a[0] / l, a[1] / l, a[2] / l};
}

TEST(PointerRay, FindsThePointThatProjectsToThePixel) {
  struct Case {
    float angle, spin, z;
  } cases[] = {{0, 0, 0}, {0.3f, 0, 0}, {0, 25, 0}, {-0.2f, -40, -0.5f}, {0.1f, 10, 0.3f}, {2.0f, 0, 0}};
  for (const Case& c : cases) {
    for (const auto& [wx, wy] : {std::pair{-1.47, -0.65}, std::pair{0.3, -1.1}, std::pair{1.2, 0.5}}) {
      // Scene point -> world (turned about y) -> camera frame -> window pixel.
      const double a = c.spin * kPi / 180;
      const Vec p = {std::cos(a) * wx + std::sin(a) * c.z, wy, -std::sin(a) * wx + std::cos(a) * c.z};
      const Vec eye = {0, 3.5 * std::sin(c.angle), 3.5 * std::cos(c.angle)};
      const Vec up = {0, std::cos(c.angle) >= 0 ? 1.0 : -1.0, 0};
      const Vec f = unit({-eye[0], -eye[1], -eye[2]});
      const Vec side = unit(cross(f, up));
      const Vec u = cross(side, f);
      const Vec d = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
      const double t = std::tan(22.5 * kPi / 180);
      const double nx = dot(d, side) / dot(d, f) / t / (800.0 / 600.0), ny = dot(d, u) / dot(d, f) / t;
      const int ix = int(std::floor((nx + 1) / 2 * 800)), iy = int(std::floor((1 - ny) / 2 * 600));
      float x = 0, y = 0;
      ASSERT_TRUE(pointerOnPlane(ix, iy, 800, 600, c.angle, c.spin, c.z, x, y));
      // Within the pixel's own size on the plane.
      EXPECT_NEAR(x, wx, 0.015) << c.angle << " " << c.spin;
      EXPECT_NEAR(y, wy, 0.015) << c.angle << " " << c.spin;
    }
  }
}

// A -6 dB full-scale 1 kHz sine in dB mode: the pointer at its peak reads 1000 Hz and -6 dB
// (a plain DFT of the windowed frame gives the level here).
TEST_F(TeachingTools, ThePointerOnASinesPeakReadsItsFrequencyAndLevel) {
  const std::vector<float> tone = sine(1000.0, -6.0, 22050 * 2);
  view.dbSpectrum = true;
  play(tone, 0, 12);
  const double x = -1.8 + 1000.0 / (22050.0 / 2048) * 2 * 3.6 / 2048;
  const double y = spectrumHeight(spectrumMagnitudeOfDb(-6.0), true);
  // Window pixel of (x, y, 0) with the start's camera.
  const double t = std::tan(22.5 * kPi / 180);
  view.pointerX = int(std::floor((x / 3.5 / t / (800.0 / 600.0) + 1) / 2 * 800));
  view.pointerY = int(std::floor((1 - y / 3.5 / t) / 2 * 600));
  view.pointerInside = true;
  again();
  const TextCall* text = nullptr;
  for (const auto& tc : canvas.texts)
    if (tc.flat && tc.text.find(" Hz  ") != std::string::npos) text = &tc;
  ASSERT_NE(text, nullptr);
  double hz = 0, db = 0;
  ASSERT_EQ(std::sscanf(text->text.c_str(), "%lf Hz %lf dB", &hz, &db), 2) << text->text;
  EXPECT_NEAR(hz, 1000.0, 10.0);
  // The level of the loudest bin near it, by a plain DFT of the Hann-windowed frame.
  const int n = shownFrame.frame.frameSize;
  double loudest = 0;
  for (int k = 90; k <= 96; ++k) {
    double re = 0, im = 0;
    for (int i = 0; i < n; ++i) {
      const double w = 0.5 * (1 - std::cos(2 * kPi * i / n)) * shownFrame.frame.samples[i];
      re += w * std::cos(2 * kPi * k * i / n), im += w * std::sin(2 * kPi * k * i / n);
    }
    loudest = std::max(loudest, std::hypot(re, im) / n);
  }
  EXPECT_NEAR(db, 20 * std::log10(4 * loudest), 0.05);
  EXPECT_NEAR(db, -6.0, 0.3);
  // Off the spectrum's band: no readout.
  view.pointerY = 100;
  again();
  for (const auto& tc : canvas.texts) EXPECT_EQ(tc.text.find(" Hz  "), std::string::npos) << tc.text;
}

}  // namespace
