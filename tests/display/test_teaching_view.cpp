// The teaching view on a recording canvas, with a frame engine run without a device:
// freezing holds the picture while frames go on, scrubbing shows the very picture each
// earlier frame had live, the history reaches back 10 s and no further; the envelope is
// gain / |A| in the spectrum's scale and follows the order at once; the readouts show the
// pitch of a known tone and the formants of a known vowel; the axes' ticks sit where
// their frequencies and times are drawn; freezing and scrubbing read the engine's ring; a
// picture allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <memory>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "display/controls.h"
#include "display/envelope.h"
#include "display/freeze.h"
#include "display/readout_analysis.h"
#include "display/readouts.h"
#include "display/scene.h"
#include "display/shown_frame.h"
#include "display/waterfall.h"
#include "dsp/formants.h"
#include "dsp/lpc.h"
#include "dsp/speech_settings.h"
#include "display/view_state.h"
#include "state/app_state.h"
#include "tests/display/picture_rig.h"
#include "tests/display/recording_canvas.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/capture_stderr.h"
#include "tests/support/speech.h"
#include "tests/display/null_canvas.h"


namespace {

constexpr double kPi = 3.14159265358979323846;

void noRedisplay() {}
void noFullScreen() {}
void noReshape(int, int) {}
void noExit(int) {}

// What a picture drew, comparable as a whole.
struct Picture {
  std::vector<std::vector<float>> strips;
  std::vector<float> stripZ;
  std::vector<float> spheres;
  std::vector<std::string> texts;
  std::vector<float> cylinders;
  bool operator==(const Picture&) const = default;
};

// The first place two pictures differ ("" when they are the same).
std::string difference(const Picture& a, const Picture& b) {
  if (a.strips.size() != b.strips.size())
    return "strips " + std::to_string(a.strips.size()) + " vs " + std::to_string(b.strips.size());
  for (std::size_t i = 0; i < a.strips.size(); ++i) {
    if (a.strips[i].size() != b.strips[i].size()) return "strip " + std::to_string(i) + " length";
    for (std::size_t j = 0; j < a.strips[i].size(); ++j)
      if (a.strips[i][j] != b.strips[i][j])
        return "strip " + std::to_string(i) + " value " + std::to_string(j) + ": " + std::to_string(a.strips[i][j]) +
               " vs " + std::to_string(b.strips[i][j]);
    if (a.stripZ[i] != b.stripZ[i]) return "strip " + std::to_string(i) + " z";
  }
  if (a.texts != b.texts) {
    for (std::size_t i = 0; i < std::min(a.texts.size(), b.texts.size()); ++i)
      if (a.texts[i] != b.texts[i]) return "text '" + a.texts[i] + "' vs '" + b.texts[i] + "'";
    return "texts";
  }
  if (a.spheres != b.spheres) return "spheres";
  if (a.cylinders != b.cylinders) return "cylinders";
  return "";
}

Picture pictureOf(const RecordingCanvas& c) {
  Picture p;
  for (const auto& s : c.strips) {
    p.strips.push_back(s.xy);
    p.stripZ.push_back(s.z);
  }
  for (const auto& s : c.spheres) p.spheres.push_back(s.radius);
  for (const auto& t : c.texts) p.texts.push_back(t.text);
  for (const auto& y : c.cylinders) p.cylinders.push_back(y.radius);
  return p;
}

// A picture without its "FROZEN ..." and time readout lines (to compare with a live
// picture: the time says "now" live, the seconds back frozen).
Picture withoutFrozen(Picture p) {
  std::erase_if(p.texts, [](const std::string& t) { return t.rfind("FROZEN", 0) == 0 || t.rfind("t ", 0) == 0; });
  return p;
}

class TeachingView : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAppState();
    resetViewState();
    allocateWaterfall();
    setCanvas(&canvas);
    windowActions = WindowActions{noRedisplay, noFullScreen, noReshape, noReshape, noExit};
  }
  void TearDown() override {
    setCanvas(nullptr);
    rig.stop();
    resetAppState();
    resetViewState();
  }
  void start() { rig.start(); }
  void picture(const float* samples) {
    rig.block(samples);
    again();
  }
  // A picture without a new frame (what a key asks for between two frames).
  void again() {
    if (activeCanvas() == &canvas) canvas.reset();
    onDisplay();
  }
  // Pictures of `signal` block after block, from block `first` on, `count` of them.
  void play(const std::vector<float>& signal, std::size_t first, std::size_t count) {
    const std::size_t n = std::size_t(rig.blockSize());
    for (std::size_t b = first; b < first + count; ++b) picture(signal.data() + (b * n) % (signal.size() - n));
  }
  const FrameSnapshots& ring() { return rig.engine().snapshots(); }
  const StripCall* envelopeStrip() const {
    for (const auto& s : canvas.strips)
      if (s.colour.r == 1.0f && s.colour.g == 1.0f && s.colour.b == 1.0f) return &s;
    return nullptr;
  }
  PictureRig rig;
  RecordingCanvas canvas;
};

TEST_F(TeachingView, FrozenPictureHoldsWhileTheSoundGoesOn) {
  start();
  const std::vector<float> speech = loadSpeech("hts1a", 22050);
  view.readoutsVisible = true;
  view.envelopeVisible = true;
  play(speech, 0, 40);
  pressKey(' ');
  ASSERT_TRUE(view.frozen);
  play(speech, 40, 1);
  const Picture held = pictureOf(canvas);
  const float playedBefore = rig.played()[100];
  for (std::size_t b = 41; b < 60; ++b) {
    play(speech, b, 1);
    EXPECT_EQ(difference(pictureOf(canvas), held), "") << b;
  }
  // The synthesis went on meanwhile: the output follows the new blocks.
  EXPECT_NE(rig.played()[100], playedBefore);
  EXPECT_EQ(ring().newest(), 60 - 1);
  // Unfrozen: the newest frame again.
  pressKey(' ');
  play(speech, 60, 1);
  EXPECT_NE(pictureOf(canvas), held);
}

TEST_F(TeachingView, ScrubbingShowsEachEarlierFrameAsItWasDrawnLive) {
  for (bool ola : {true, false}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    TearDown();
    SetUp();
    app.olaEnabled = ola;
    start();
    const std::vector<float> speech = loadSpeech("kristoff", 22050);
    view.readoutsVisible = true;
    view.envelopeVisible = true;
    view.dbSpectrum = true;
    std::vector<Picture> live;
    for (std::size_t b = 0; b < 60; ++b) {
      play(speech, b, 1);
      live.push_back(withoutFrozen(pictureOf(canvas)));
    }
    pressKey(' ');
    // Frames go on while frozen; the frozen one stays frame 59.
    play(speech, 60, 3);
    // Readouts say "FROZEN": drop that line before comparing with the live pictures.
    EXPECT_EQ(difference(withoutFrozen(pictureOf(canvas)), live[59]), "");
    for (int back = 1; back <= 20; ++back) {
      pressKey(',');
      play(speech, 62 + static_cast<std::size_t>(back), 1);
      ASSERT_EQ(difference(withoutFrozen(pictureOf(canvas)), live[static_cast<std::size_t>(59 - back)]), "") << back;
    }
    for (int forward = 1; forward <= 5; ++forward) pressKey('.');
    play(speech, 90, 1);
    EXPECT_EQ(difference(withoutFrozen(pictureOf(canvas)), live[59 - 15]), "");
    EXPECT_NE(canvas.findText("FROZEN"), nullptr);
    pressKey(' ');
    TearDown();
    SetUp();
  }
}

TEST_F(TeachingView, TheHistoryReachesBackTenSeconds) {
  start();
  const int hop = app.frameSize / 2;
  const int expected = static_cast<int>(std::ceil(10.0 * app.sampleRate / hop)) + 1;
  EXPECT_EQ(ring().capacity(), expected);
  std::vector<float> block(static_cast<std::size_t>(rig.blockSize()));
  for (int b = 0; b < expected + 30; ++b) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(0.1 * std::sin(0.01 * (b * 1000 + i)));
    picture(block.data());
  }
  pressKey(' ');
  for (int i = 0; i < expected + 100; ++i) pressKey(',');
  EXPECT_EQ(view.frozenFrame, ring().oldest());
  EXPECT_EQ(ring().newest() - ring().oldest() + 1, expected);
  // The oldest frame lies 10 s (and one hop) before the moment of freezing.
  EXPECT_NEAR(shownSecondsBack(), 10.0, 1.1 * hop / app.sampleRate);
  // Forward past the newest stops at the newest.
  for (int i = 0; i < expected + 100; ++i) pressKey('.');
  EXPECT_EQ(view.frozenFrame, ring().newest());
  // Not frozen: the scrub keys do nothing.
  pressKey(' ');
  const std::int64_t before = view.frozenFrame;
  pressKey(',');
  EXPECT_EQ(view.frozenFrame, before);
  EXPECT_FALSE(view.frozen);
}

// The envelope gain / |A| computed here from the frame's own predictor by a plain sum: for
// an unpitched frame the level of white noise through the window, for a pitched one that
// of the pulse train's harmonics (pulses of sigma sqrt(P) every P samples, summed in phase
// under the window's mean).
std::vector<double> expectedEnvelope(double pitch) {
  const FrameSnapshot& f = shownFrame.frame;
  const int n = f.frameSize, m = f.order;
  EXPECT_EQ(m, app.lpcOrder);
  const float* window = shownFrame.hannWindow;
  double energy = 0, error = 0, sum = 0;
  for (int i = 0; i < n; ++i) energy += double(window[i]) * window[i], sum += window[i];
  for (int t = m; t < n; ++t) error += double(f.residue[t]) * f.residue[t];
  const double sigma = std::sqrt(error / (n - m));
  const double level = pitch > 0 ? (sigma * std::sqrt(pitch)) * (n / pitch) * (sum / n) / n : std::sqrt(energy) * sigma / n;
  std::vector<double> heights;
  // Up to the readouts' formant ceiling (5500 Hz by default) and not beyond.
  for (int k = 0; k < n / view.spectrumZoom && k * double(f.sampleRate) / n <= view.speech.maxFormantHz; ++k) {
    std::complex<double> a = 1.0;
    for (int j = 1; j <= m; ++j) a -= double(f.coefficients[j - 1]) * std::exp(std::complex<double>(0, -2 * kPi * k * j / n));
    heights.push_back(spectrumHeight(level / std::abs(a), view.dbSpectrum));
  }
  return heights;
}

// The period the envelope's level follows: the accurate tracker's where it hears a pitch,
// else the frame's own (the sphere stands at x 1.55 for a pitched frame, its green channel
// 1.2 - 4 P / n).
double drawnPitch(const RecordingCanvas& c) {
  if (shownF0() > 0) return app.sampleRate / shownF0();
  const SphereCall& s = c.spheres.at(0);
  if (std::fabs(apply4(s.transform, 0, 0, 0).x - 1.55) > 1e-6) return 0.0;
  return std::round((1.2 - s.colour.g) * app.frameSize / 4.0);
}

TEST_F(TeachingView, EnvelopeIsGainOverAInTheSpectrumScaleAndFollowsTheOrder) {
  start();
  int pitched = 0, unpitched = 0;
  const std::vector<float> speech = loadSpeech("hts2a", 22050);
  play(speech, 0, 30);
  EXPECT_EQ(envelopeStrip(), nullptr);  // off by default: the picture as it always was
  pressKey('l');
  for (bool db : {false, true}) {
    view.dbSpectrum = db;
    for (int order : {30, 8, 60}) {
      app.lpcOrder = order;
     for (std::size_t b = 30; b < 60; b += 3) {
      play(speech, b + order, 1);
      const StripCall* e = envelopeStrip();
      ASSERT_NE(e, nullptr);
      const double pitch = drawnPitch(canvas);
      (pitch > 0 ? pitched : unpitched)++;
      const std::vector<double> expected = expectedEnvelope(pitch);
      ASSERT_EQ(e->xy.size(), 2 * expected.size());
      EXPECT_FLOAT_EQ(e->z, view.waterfallZ + kEnvelopeLift);
      for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_NEAR(e->xy[2 * k + 1], expected[k], 1e-4) << "order " << order << " bin " << k;
        ASSERT_NEAR(e->xy[2 * k], kSceneLeft + k * view.spectrumZoom * (kSceneWidth / app.frameSize), 1e-4);
      }
     }
    }
  }
  EXPECT_GT(pitched, 3);
  EXPECT_GT(unpitched, 3);
  // Frozen, the order keys re-fit the frozen frame at once.
  pressKey(' ');
  play(speech, 100, 1);
  const std::vector<float> before = envelopeStrip()->xy;
  pressKey('o');
  play(speech, 101, 1);
  ASSERT_NE(envelopeStrip()->xy, before);
  const std::vector<double> expected = expectedEnvelope(drawnPitch(canvas));
  for (std::size_t k = 0; k < expected.size(); ++k) ASSERT_NEAR(envelopeStrip()->xy[2 * k + 1], expected[k], 1e-4);
}

TEST(Readouts, NearestNoteAndCents) {
  struct Case {
    double hz;
    const char* note;
    double cents;
  };
  const Case cases[] = {{440.0, "A4", 0},        {261.6256, "C4", 0},   {110.0, "A2", 0},
                        {440.0 * std::pow(2.0, 49.0 / 1200), "A4", 49}, {440.0 * std::pow(2.0, 51.0 / 1200), "A#4", -49}, {233.082, "A#3", 0}, {27.5, "A0", 0},
                        {440.0 * std::pow(2.0, 30.0 / 1200), "A4", 30},  {440.0 * std::pow(2.0, -20.0 / 1200), "A4", -20},
                        {98.0, "G2", 0}};
  for (const Case& c : cases) {
    char name[16];
    double cents = 99;
    nearestNote(c.hz, name, sizeof name, cents);
    EXPECT_STREQ(name, c.note) << c.hz;
    EXPECT_NEAR(cents, c.cents, 0.05) << c.hz;
  }
  char line[64];
  formatF0(0.0, line, sizeof line);
  EXPECT_STREQ(line, "F0 -");
  formatF0(220.0, line, sizeof line);
  EXPECT_STREQ(line, "F0 220.0 Hz  A3 +0 c");
  formatF0(440.0 * std::pow(2.0, -20.0 / 1200), line, sizeof line);
  EXPECT_STREQ(line, "F0 434.9 Hz  A4 -20 c");
}

// A vowel as speech makes it: pulses at f0 through a glottal low-pass (two real poles,
// -12 dB an octave), the five known formants, then a first difference (the lips).
std::vector<float> vowel(double f0, const double (*formants)[2], int count, double rate, double seconds) {
  std::vector<double> a{1.0};
  for (int i = 0; i < count; ++i) {
    const double r = std::exp(-kPi * formants[i][1] / rate), w = 2 * kPi * formants[i][0] / rate;
    const double q[3] = {1, -2 * r * std::cos(w), r * r};
    std::vector<double> next(a.size() + 2, 0.0);
    for (std::size_t k = 0; k < a.size(); ++k)
      for (int j = 0; j < 3; ++j) next[k + j] += a[k] * q[j];
    a = next;
  }
  std::vector<float> x(static_cast<std::size_t>(seconds * rate));
  std::vector<double> y(x.size(), 0.0);
  double phase = 0, g1 = 0, g2 = 0;
  for (std::size_t t = 0; t < x.size(); ++t) {
    phase += f0 / rate;
    double v = phase >= 1.0 ? 1.0 : 0.0;
    if (phase >= 1.0) phase -= 1.0;
    g1 = v + 0.95 * g1;
    g2 = g1 + 0.95 * g2;
    v = g2;
    for (std::size_t k = 1; k < a.size() && k <= t; ++k) v -= a[k] * y[t - k];
    y[t] = v;
  }
  for (std::size_t t = y.size() - 1; t > 0; --t) y[t] -= y[t - 1];
  double peak = 0;
  for (double v : y) peak = std::max(peak, std::fabs(v));
  for (std::size_t t = 0; t < x.size(); ++t) x[t] = static_cast<float>(0.5 * y[t] / peak);
  return x;
}

TEST_F(TeachingView, ReadoutsShowTheToneAndTheVowel) {
  start();
  view.readoutsVisible = true;
  const double formants[5][2] = {{730, 80}, {1090, 90}, {2440, 120}, {3400, 175}, {4500, 250}};
  // A period of 200 samples exactly: 110.25 Hz, 4 cents above A2.
  const std::vector<float> a = vowel(22050.0 / 200, formants, 5, 22050, 4.0);
  play(a, 0, 40);
  const TextCall* f0 = canvas.findText("F0 ");
  ASSERT_NE(f0, nullptr);
  double hz = 0;
  char note[8] = {};
  int cents = 99;
  ASSERT_EQ(std::sscanf(f0->text.c_str(), "F0 %lf Hz  %7s %d c", &hz, note, &cents), 3) << f0->text;
  EXPECT_NEAR(hz, 110.25, 0.11);
  EXPECT_STREQ(note, "A2");
  EXPECT_EQ(cents, 4);
  const ShownFormants& shown = shownFormants();
  ASSERT_EQ(shown.count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(shown.frequency[i], formants[i][0], 0.05 * formants[i][0]) << i;
  ASSERT_NE(canvas.findText("F1 "), nullptr);
  char expected[64];
  std::snprintf(expected, sizeof expected, "F1 %.0f Hz  B %.0f Hz", shown.frequency[0], shown.bandwidth[0]);
  EXPECT_EQ(canvas.findText("F1 ")->text, expected);
  // The modes in force.
  EXPECT_NE(canvas.findText("order 30"), nullptr);
  EXPECT_NE(canvas.findText("spectrum linear"), nullptr);
  EXPECT_NE(canvas.findText("glottal pulses"), nullptr);
  EXPECT_NE(canvas.findText("MIDI off"), nullptr);
  EXPECT_EQ(canvas.findText("FROZEN"), nullptr);
  pressKey('d');
  pressKey('g');
  pressKey('p');
  play(a, 40, 1);
  EXPECT_NE(canvas.findText("order 31"), nullptr);
  EXPECT_NE(canvas.findText("spectrum dB"), nullptr);
  EXPECT_NE(canvas.findText("impulse train"), nullptr);
  EXPECT_NE(canvas.findText("-100"), nullptr);  // the dB scale
  // The instrument's excitation, and a carrier input on and switched off.
  pressKey('x');
  play(a, 40, 1);
  EXPECT_NE(canvas.findText("instrument pulses"), nullptr);
  app.inputChannels = 2;
  app.carrierEnabled = true;
  play(a, 40, 1);
  EXPECT_NE(canvas.findText("carrier (second input)"), nullptr);
  app.carrierEnabled = false;
  play(a, 40, 1);
  ASSERT_NE(canvas.findText("instrument pulses"), nullptr);
  EXPECT_EQ(canvas.findText("instrument pulses")->text, "instrument pulses, carrier off");
  app.inputChannels = 1;
  pressKey('x');
  // Silence: no pitch, no formants.
  const std::vector<float> silence(std::size_t(rig.blockSize()) * 8, 0.0f);
  play(silence, 0, 6);
  EXPECT_EQ(canvas.findText("F0 ")->text, "F0 -");
  EXPECT_EQ(canvas.findText("F1 ")->text, "F1 -");
  // Off: not one of them.
  pressKey('r');
  play(silence, 0, 1);
  EXPECT_EQ(canvas.findText("F0 "), nullptr);
  EXPECT_EQ(canvas.findText("kHz"), nullptr);
}

// Where the label `text` was drawn (its first character's origin).
Point3 textAt(const RecordingCanvas& c, const std::string& text, int nth = 0) {
  for (const auto& t : c.texts)
    if (t.text == text && nth-- == 0) return apply4(t.transform, 0, 0, 0);
  ADD_FAILURE() << "no text " << text;
  return {0, 0, 0};
}

TEST_F(TeachingView, AxisTicksSitAtTheirFrequenciesAndTimes) {
  for (unsigned rate : {22050u, 44100u}) {
    SCOPED_TRACE(rate);
    TearDown();
    SetUp();
    app.sampleRate = rate;
    start();
    view.readoutsVisible = true;
    const std::vector<float> silence(std::size_t(rig.blockSize()) * 4, 0.0f);
    play(silence, 0, 2);
    // kHz: the spectrum's bin k is k rate / n Hz at x = left + k zoom width / n.
    const double perHz = view.spectrumZoom * kSceneWidth / rate;
    for (int khz : {1, 5, 10}) {
      const Point3 p = textAt(canvas, std::to_string(khz));
      EXPECT_NEAR(p.x + 0.01, kSceneLeft + khz * 1000 * perHz, 1e-5) << khz;
    }
    EXPECT_EQ(canvas.findText(std::to_string(static_cast<int>(rate / 2000) + 1).c_str()) != nullptr &&
                  textAt(canvas, std::to_string(static_cast<int>(rate / 2000) + 1)).y < -1.0,
              false);  // no tick beyond Nyquist
    // ms: sample i of the frame at x = left + i width / n (waveformZoom 1); "40" at 40 ms.
    const Point3 t40 = textAt(canvas, "40", 0).y > 0 ? textAt(canvas, "40", 0) : textAt(canvas, "40", 1);
    EXPECT_NEAR(t40.x + 0.01, kSceneLeft + 0.040 * rate * kSceneWidth / app.frameSize, 1e-5);
    TearDown();
    SetUp();
  }
}

TEST_F(TeachingView, PicturesAllocateNothing) {
  start();
  const std::vector<float> speech = loadSpeech("hts1a", 22050);
  view.readoutsVisible = true;
  view.envelopeVisible = true;
  // The spectrogram and the vowel chart: their tracks and image are made at their first
  // picture (the 10 s of frames come in over a few).
  pressKey('a');
  pressKey('n');
  play(speech, 0, 10);
  pressKey(' ');
  play(speech, 10, 3);  // the frozen view's analyser meets its order
  view.pointerInside = true;  // over the spectrum: its readout too
  view.pointerX = 200;
  view.pointerY = 470;
  // From here on a canvas that keeps nothing (the recorder itself allocates).
  NullCanvas null;
  setCanvas(&null);
  const long long before = allocationCount();
  for (std::size_t b = 13; b < 60; ++b) {
    if (b % 7 == 0) pressKey(',');
    if (b % 11 == 0) view.dbSpectrum = !view.dbSpectrum;
    if (b % 13 == 0) pressKey('a');
    if (b == 30 || b == 40) pressKey(' ');  // live, then frozen anew (the history copied)
    play(speech, b, 1);
    if (b % 5 == 0) again();  // the same frame drawn again
  }
  EXPECT_EQ(allocationCount() - before, 0);
}

// Frozen, each step shows the frame the ring held when the picture froze (read here
// independently then), its predictor re-fitted at the order in force (a separate analyser
// here), and how far back it lies; the sound goes on meanwhile, long past the ring's reach,
// and the frozen frame stays, as do the history's ends.
TEST_F(TeachingView, FreezingAndScrubbingHoldTheRingsFramesOfTheMoment) {
  start();
  const std::vector<float> speech = loadSpeech("kristoff", 22050);
  view.readoutsVisible = true;
  play(speech, 0, 60);
  const std::vector<FrameSnapshot> atFreeze = heldFrames(ring());
  pressKey(' ');
  const int n = app.frameSize, hop = rig.blockSize();
  std::unique_ptr<Lpc> lpc(Lpc::create());
  std::vector<float> samples(n), coefficients(kMaxLpcOrder), residue(n);
  auto expectShown = [&](std::int64_t number, const char* where) {
    SCOPED_TRACE(where);
    ASSERT_GE(number, atFreeze.front().number);
    const FrameSnapshot& held = atFreeze.at(static_cast<std::size_t>(number - atFreeze.front().number));
    ASSERT_EQ(held.number, number);
    EXPECT_EQ(view.frozenFrame, number);
    EXPECT_EQ(shownFrame.frame.number, number);
    EXPECT_EQ(shownFrame.frame.start, held.start);
    EXPECT_TRUE(std::equal(held.samples, held.samples + n, shownFrame.frame.samples));
    std::copy(held.samples, held.samples + n, samples.begin());
    float gain = 0, pitch = 0;
    lpc->analyze(samples.data(), n, coefficients.data(), app.lpcOrder, gain, pitch, residue.data());
    EXPECT_EQ(shownFrame.frame.order, app.lpcOrder);
    for (int m = 0; m < app.lpcOrder; ++m) ASSERT_FLOAT_EQ(shownFrame.frame.coefficients[m], coefficients[m]) << m;
    for (int i = 0; i < n; ++i) ASSERT_FLOAT_EQ(shownFrame.frame.residue[i], residue[i]) << i;
    ASSERT_NE(canvas.findText("FROZEN"), nullptr);
    char expected[64];
    std::snprintf(expected, sizeof expected, "FROZEN  %.2f s back", double(59 - number) * hop / app.sampleRate);
    EXPECT_EQ(canvas.findText("FROZEN")->text, expected);
  };
  std::size_t b = 60;
  for (int back = 1; back <= 6; ++back) {
    pressKey(',');
    if (back == 4) app.lpcOrder = 14;  // re-fitted at once, at the new order
    play(speech, b++, 1);
    expectShown(59 - back, "scrubbing back");
    EXPECT_NEAR(shownSecondsBack(), double(back) * hop / app.sampleRate, 1e-9);
  }
  // The sound goes on until the ring no longer holds any frame of the moment: frame 53 stays.
  const std::int64_t frozen = view.frozenFrame;
  while (ring().oldest() <= atFreeze.back().number) play(speech, b++, 1);
  expectShown(frozen, "the frozen frame the ring let go of");
  // Back to the oldest frame of the moment and no further; forward to the newest of it.
  for (int i = 0; i < 2 * ring().capacity(); ++i) pressKey(',');
  play(speech, b++, 1);
  expectShown(atFreeze.front().number, "back to the oldest frame kept");
  for (int i = 0; i < 2 * ring().capacity(); ++i) pressKey('.');
  again();
  expectShown(atFreeze.back().number, "forward to the newest frame kept");
  pressKey(' ');
  EXPECT_EQ(shownSecondsBack(), 0.0);
  again();
  EXPECT_EQ(shownFrame.frame.number, ring().newest());
}

// The freeze holds however long the sound goes on: the frozen picture 2 s and 25 s after
// freezing (the ring has long let go of every frame it showed) is the picture of the
// moment, and scrubbing then still shows each earlier frame as it was drawn live.
TEST_F(TeachingView, AFrozenPictureIsTheSameTwoAndTwentyFiveSecondsOn) {
  start();
  const std::vector<float> speech = loadSpeech("hts1a", 22050);
  view.readoutsVisible = true;
  view.envelopeVisible = true;
  view.dbSpectrum = true;
  std::vector<Picture> live;
  for (std::size_t b = 0; b < 60; ++b) {
    play(speech, b, 1);
    live.push_back(withoutFrozen(pictureOf(canvas)));
  }
  pressKey(' ');
  play(speech, 60, 1);
  const Picture held = pictureOf(canvas);
  EXPECT_EQ(difference(withoutFrozen(held), live[59]), "");
  const std::size_t perSecond = static_cast<std::size_t>(std::ceil(double(app.sampleRate) / rig.blockSize()));
  std::size_t b = 61;
  play(speech, b, 2 * perSecond);
  b += 2 * perSecond;
  EXPECT_EQ(difference(pictureOf(canvas), held), "") << "2 s on";
  play(speech, b, 23 * perSecond);
  b += 23 * perSecond;
  EXPECT_EQ(difference(pictureOf(canvas), held), "") << "25 s on";
  EXPECT_GT(ring().oldest(), 59) << "the ring still holds the frozen frame: the test shows nothing";
  for (int back = 1; back <= 30; back += 1 + back / 3) {
    for (int i = 0; i < 1 + (back - 1) / 3; ++i) pressKey(',');
    play(speech, b++, 1);
    const std::size_t shown = static_cast<std::size_t>(view.frozenFrame);
    ASSERT_EQ(difference(withoutFrozen(pictureOf(canvas)), live[shown]), "") << "frame " << shown;
  }
}

// Freezing and each scrub step print the frame's time; at either end of the history the
// line says so. With a played file the time is the instant the readouts measure: of the
// time grid (vokari-render's rows, 10 ms apart) the one nearest the frame's centre in the
// file, the loop folded back; the centre itself where that instant's window would reach
// past the file's ends.
TEST_F(TeachingView, FreezingAndScrubbingSayTheTimeAndTheHistorysEnds) {
  start();
  const int hop = rig.blockSize();
  std::vector<float> tone(std::size_t(hop) * 21);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.3 * std::sin(0.05 * double(i)));
  play(tone, 0, 30);
  auto press = [](unsigned char key) {
    CaptureStderr capture;
    pressKey(key);
    return capture.text();
  };
  EXPECT_EQ(press('.'), "") << "not frozen: nothing";
  EXPECT_EQ(press(' '), "vokari: frozen, 0.00 s back\n");
  EXPECT_EQ(press('.'), "vokari: frozen, 0.00 s back (the newest frame kept)\n");
  EXPECT_EQ(press(','), "vokari: frozen, 0.05 s back\n");  // 1024 / 22050 s
  char line[96];
  for (int back = 2; back < 29; ++back) press(',');
  std::snprintf(line, sizeof line, "vokari: frozen, %.2f s back (the oldest frame kept)\n", 29.0 * hop / app.sampleRate);
  EXPECT_EQ(press(','), line) << "frame 0, the first";
  EXPECT_EQ(press(','), line) << "no further";
  EXPECT_EQ(view.frozenFrame, 0);
  EXPECT_EQ(press(' '), "") << "live again";

  // The file is 20 blocks long (the rig's blocks wrap at tone.size() - hop): frame f's
  // centre is input sample f * hop (the first overlap-add frame starts a block before 0).
  view.playedFileRate = 8000;
  view.playedFileLength = std::int64_t(hop) * 20;
  view.readoutsVisible = true;
  const double rate = app.sampleRate, seconds = double(view.playedFileLength) / rate;
  const auto fileTime = [&](std::int64_t frame) {
    const double centre = double(frame * hop % view.playedFileLength) / rate;
    const double instant = std::round(centre / 0.01) * 0.01;
    const double half = 0.5 * readoutInputLength() / rate;
    return instant - half >= 0.0 && instant + half <= seconds ? instant : centre;
  };
  ASSERT_GT(readoutInputLength(), 0);
  ASSERT_NE(fileTime(29), double(29 * hop % view.playedFileLength) / rate) << "a centre off the grid";
  std::snprintf(line, sizeof line, "vokari: frozen, %.3f s in the file\n", fileTime(29));
  EXPECT_EQ(press(' '), line);
  again();
  std::snprintf(line, sizeof line, "FROZEN  %.3f s in the file", fileTime(29));
  ASSERT_NE(canvas.findText("FROZEN"), nullptr);
  EXPECT_EQ(canvas.findText("FROZEN")->text, line);
  for (int back = 1; back <= 12; ++back) {
    std::snprintf(line, sizeof line, "vokari: frozen, %.3f s in the file\n", fileTime(29 - back));
    EXPECT_EQ(press(','), line) << back;
  }
  again();
  std::snprintf(line, sizeof line, "FROZEN  %.3f s in the file", fileTime(17));
  EXPECT_EQ(canvas.findText("FROZEN")->text, line);
  pressKey(' ');
}

// The readouts' silence rule: after a loud vowel, the same vowel 40 dB down (and dither)
// has neither formants nor pitch; alone, that quiet vowel has both (the rule is relative to
// the recent past).
TEST_F(TeachingView, QuietFramesAfterLoudOnesShowNoFormantsNorPitch) {
  const double formants[5][2] = {{730, 80}, {1090, 90}, {2440, 120}, {3400, 175}, {4500, 250}};
  const std::vector<float> loud = vowel(22050.0 / 200, formants, 5, 22050, 3.0);
  std::vector<float> quiet(loud);
  for (float& v : quiet) v *= 0.01f;
  std::vector<float> dither(loud.size());
  std::uint32_t seed = 12345;
  for (float& v : dither) {
    seed = seed * 1664525u + 1013904223u;
    v = float((double(seed >> 8) / double(1u << 24) - 0.5) * 2.0 / 32768.0);
  }
  for (bool quietAlone : {false, true}) {
    SCOPED_TRACE(quietAlone ? "the quiet vowel alone" : "after the loud vowel");
    TearDown();
    SetUp();
    start();
    view.readoutsVisible = true;
    if (!quietAlone) {
      play(loud, 0, 40);
      ASSERT_EQ(shownFormants().count, 3);
      ASSERT_NE(canvas.findText("F0 ")->text, "F0 -");
    }
    play(quiet, 0, 40);
    if (quietAlone) {
      EXPECT_EQ(shownFormants().count, 3);
      EXPECT_NE(canvas.findText("F0 ")->text, "F0 -");
      EXPECT_NE(canvas.findText("F1 ")->text, "F1 -");
    } else {
      EXPECT_EQ(shownFormants().count, 0);
      EXPECT_EQ(canvas.findText("F0 ")->text, "F0 -");
      EXPECT_EQ(canvas.findText("F1 ")->text, "F1 -");
      play(dither, 0, 20);
      EXPECT_EQ(shownFormants().count, 0);
      EXPECT_EQ(canvas.findText("F1 ")->text, "F1 -");
    }
  }
}

// `x` at `from` Hz resampled to `to` Hz (> from) by windowed-sinc interpolation (32 zero
// crossings each side, Blackman window): what --play makes of a file at its own rate.
std::vector<float> upsampled(const std::vector<float>& x, double from, double to) {
  const int zeros = 32;
  std::vector<float> y(static_cast<std::size_t>(double(x.size()) * to / from));
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double at = double(i) * from / to;
    const long first = long(std::floor(at)) - zeros + 1;
    double v = 0;
    for (long k = first; k < first + 2 * zeros; ++k) {
      if (k < 0 || k >= long(x.size())) continue;
      const double d = at - double(k);
      const double sinc = d == 0 ? 1.0 : std::sin(kPi * d) / (kPi * d);
      const double w = 0.42 + 0.5 * std::cos(kPi * d / zeros) + 0.08 * std::cos(2 * kPi * d / zeros);
      v += x[std::size_t(k)] * sinc * w;
    }
    y[i] = float(v);
  }
  return y;
}

// The formant ceiling: the command line's, capped at a played file's Nyquist frequency, so
// the live readout of an 8 kHz file at a frozen frame is what the analysis of the file at
// its own rate (vokari-render's table) finds at that frame's centre; sought up to 5500 Hz
// in the resampled file's empty band, it is not (hts1a is an 8 kHz recording).
TEST_F(TeachingView, APlayedFilesRateCapsTheFormantCeiling) {
  EXPECT_EQ(readoutCeilingHz(5500, 0), 5500);
  EXPECT_EQ(readoutCeilingHz(5500, 8000), 4000);
  EXPECT_EQ(readoutCeilingHz(5000, 11025), 5000);
  EXPECT_EQ(readoutCeilingHz(5500, 48000), 5500);
  const std::vector<float> file = loadSpeech("hts1a", 8000);
  const std::vector<float> played = upsampled(file, 8000, 22050);
  FormantAnalysis table;
  ASSERT_TRUE(table.configure(8000, formantSettingsOf(SpeechSettings{})));
  double worst[2] = {0, 0};
  int compared[2] = {0, 0};
  for (unsigned fileRate : {8000u, 0u}) {
    SCOPED_TRACE(fileRate);
    TearDown();
    SetUp();
    view.playedFileRate = fileRate;
    start();
    view.readoutsVisible = true;
    play(played, 0, 60);
    pressKey(' ');
    for (int step = 0; step < 40; ++step) {
      pressKey(',');
      again();
      // The frame's centre, as vokari-render times a row: (start + n / 2) / rate.
      const double t = double(shownFrame.frame.start + shownFrame.frame.frameSize / 2) / app.sampleRate;
      const int length = table.inputLength();
      const long first = std::lround(t * 8000 - 0.5 - 0.5 * (length - 1));
      ASSERT_GE(first, 0);
      Formant expected[3];
      const ShownFormants& shown = shownFormants();
      if (table.analyse(file.data() + first, 0.5, expected, 3) != 3 || shown.count != 3) continue;
      ++compared[fileRate ? 0 : 1];
      for (int i = 0; i < 3; ++i)
        worst[fileRate ? 0 : 1] =
            std::max(worst[fileRate ? 0 : 1], std::fabs(shown.frequency[i] / expected[i].frequency - 1));
    }
    pressKey(' ');
  }
  EXPECT_GT(compared[0], 20);
  EXPECT_LT(worst[0], 0.01) << "capped at the file's Nyquist frequency";
  EXPECT_GT(worst[1], 0.03) << "sought up to 5500 Hz: the cap shows nothing";
}

// Frozen, a picture without a new frame (a scrub key between two frames, the window
// uncovered) is the picture a new frame would bring: the frozen frame with the rows of the
// frames before it. Unfrozen likewise: the newest frame as it was drawn live.
TEST_F(TeachingView, APictureWithoutANewFrameShowsTheRowsOfTheFramesBeforeIt) {
  start();
  const std::vector<float> speech = loadSpeech("kristoff", 22050);
  std::vector<Picture> live;
  for (std::size_t b = 0; b < 60; ++b) {
    play(speech, b, 1);
    live.push_back(pictureOf(canvas));
  }
  pressKey(' ');
  again();
  EXPECT_EQ(difference(pictureOf(canvas), live[59]), "") << "frozen, drawn again";
  pressKey(',');
  again();
  const Picture stepped = pictureOf(canvas);
  EXPECT_EQ(difference(stepped, live[58]), "") << "one frame back, drawn again";
  pressKey(' ');
  again();
  EXPECT_EQ(difference(pictureOf(canvas), live[59]), "") << "live again, drawn again";
}

// The teaching view keeps each view in its band and its text readable: the readouts are
// the last things drawn, in the bitmap face, each line on a black ground that holds it (so
// nothing drawn shows through them); the tract, the residue and the dB spectrum stay in
// bands that do not meet; the time line says where the frame lies.
TEST_F(TeachingView, ReadoutsOnTheirGroundAndEachViewInItsBand) {
  view.playedFileRate = 22050;
  const std::vector<float> speech = loadSpeech("kristoff", 22050);
  view.playedFileLength = static_cast<std::int64_t>(speech.size());
  start();
  view.readoutsVisible = true;
  view.dbSpectrum = true;
  for (int mode : {0, 1, 2}) {
    view.tractMode = mode;
    play(speech, 10 + 7 * static_cast<std::size_t>(mode), 12);
    int lastScene = 0;
    for (const auto& s : canvas.strips) lastScene = std::max(lastScene, s.sequence);
    int flatTexts = 0;
    for (const auto& t : canvas.texts) {
      if (!t.flat) continue;
      ++flatTexts;
      EXPECT_GT(t.sequence, lastScene) << t.text;
      // A black box drawn before it holds its cells.
      const int width = static_cast<int>(t.text.size()) * kFaceWidth;
      bool held = false;
      for (const auto& b : canvas.flats)
        held |= b.kind == FlatCall::Box && b.sequence < t.sequence && b.colour.r == 0 && b.colour.g == 0 &&
                b.colour.b == 0 && b.x <= t.x && b.y <= t.y && b.x + b.width >= t.x + width &&
                b.y + b.height >= t.y + kFaceHeight && t.x >= 0 && t.x + width <= view.windowWidth;
      EXPECT_TRUE(held) << t.text;
    }
    EXPECT_GE(flatTexts, 9);
    // The time: the instant of the 10 ms grid (vokari-render's rows) nearest the frame's
    // centre in the file, which loops.
    const TextCall* time = canvas.findText("t ");
    ASSERT_NE(time, nullptr);
    const double centre = double((shownFrame.frame.start + shownFrame.frame.frameSize / 2) % view.playedFileLength);
    char expected[64];
    std::snprintf(expected, sizeof expected, "t %.3f s in the file", std::round(centre / 22050 / 0.01) * 0.01);
    EXPECT_EQ(time->text, expected);

    // Bands: tract (red) within its own, residue (the yellow strip) within +-0.12, the
    // waterfall's rows between -1.30 and -0.62.
    for (const auto& s : canvas.strips) {
      const bool tract = s.colour.r == 1.0f && s.colour.g == 0.4f && s.colour.b == 0.4f;
      const bool residue = s.colour.r == 0.8f && s.colour.g == 0.8f && s.colour.b == 0.4f;
      for (std::size_t i = 1; i < s.xy.size(); i += 2) {
        if (tract) {
          ASSERT_NEAR(s.xy[i], kTractBandCentre, kTractHalf + 1e-6);
        }
        if (residue) {
          ASSERT_LE(std::fabs(s.xy[i]), kResidueHalf + 1e-6);
        }
      }
    }
    for (const auto& c : canvas.cylinders) {
      EXPECT_LE(c.radius, kTractHalf + 1e-6);
      EXPECT_NEAR(apply4(c.transform, 0, 0, 0).y, kTractBandCentre, 1e-6);
    }
    for (unsigned r = 0; r < view.waterfallDepth; ++r) {
      if (!waterfallValid[r]) continue;
      for (int k = 0; k < app.frameSize / view.spectrumZoom; ++k) {
        ASSERT_GE(waterfallRows[r][2 * k + 1], kSpectrumBottom - 1e-6);
        ASSERT_LE(waterfallRows[r][2 * k + 1], kSpectrumTop + 1e-6);
      }
    }
  }
  // Frozen without a file: the seconds back; live: now.
  view.playedFileRate = 0;
  view.playedFileLength = 0;
  play(speech, 60, 1);
  EXPECT_EQ(canvas.findText("t ")->text, "t now");
  pressKey(' ');
  for (int i = 0; i < 4; ++i) pressKey(',');
  again();
  char back[32];
  std::snprintf(back, sizeof back, "t %.2f s back", 4.0 * (app.frameSize / 2) / app.sampleRate);
  EXPECT_EQ(canvas.findText("t ")->text, back);
}

}  // namespace
