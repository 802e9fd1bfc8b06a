// The gate and the sibilance through the frame engine: a voice below --gate plays
// silence and one above it plays as without a gate; over white noise (unpitched) with
// nothing else sounding, --sibilance passes the voice's band above 4 kHz at its gain and
// little below it, measured by a DFT of the test's own; a voiced vowel gets none.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/frame_engine.h"
#include "tests/engine/engine_driver.h"
#include "tests/support/tone_measure.h"

namespace {

constexpr double kRate = 22050.0;

std::vector<float> whiteNoise(std::size_t n, double rmsDb) {
  std::vector<float> x(n);
  unsigned seed = 11;
  const double scale = std::pow(10.0, rmsDb / 20.0) * std::sqrt(3.0);
  for (float& v : x) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<float>(scale * (static_cast<double>((seed >> 8) & 0xFFFF) / 32768.0 - 1.0));
  }
  return x;
}

std::vector<float> play(const EngineSettings& s, const PlayingSettings& p, const std::vector<float>& input) {
  FrameEngine engine;
  engine_driver::prepare(engine, true);
  engine.parameters().store(s);
  engine.playing().store(p);
  std::size_t next = 0;
  std::vector<float> out = engine_driver::runLooped(engine, input, 30, next);
  out.erase(out.begin(), out.begin() + 4 * 1024);
  return out;
}

// Mean power of x in the band [lo, hi) Hz: a Hann-windowed DFT of the test's own over
// stretches of 2048 samples, every bin.
double bandPower(const std::vector<float>& x, double lo, double hi) {
  constexpr std::size_t n = 2048;
  double sum = 0.0;
  int count = 0;
  for (std::size_t from = 0; from + n <= x.size(); from += n)
    for (std::size_t k = static_cast<std::size_t>(lo * n / kRate); k < static_cast<std::size_t>(hi * n / kRate); ++k) {
      const double m = tone_measure::windowedMagnitude(x.data() + from, n, k * kRate / n, kRate);
      sum += m * m;
      ++count;
    }
  return count > 0 ? sum / count : 0.0;
}

TEST(GateEngine, AVoiceBelowTheGateIsSilentAndOneAboveItPlaysAsWithout) {
  const std::vector<float> vowel = tone_measure::steadyVowel(kRate, 2.0, -30.0);
  for (bool instrument : {false, true}) {
    SCOPED_TRACE(instrument ? "instrument" : "classic");
    EngineSettings s;
    s.instrument = instrument;
    const std::vector<float> open = play(s, PlayingSettings{}, vowel);
    PlayingSettings gate;
    gate.gateDb = -35.0f;  // the vowel at -30 dB passes
    EXPECT_EQ(play(s, gate, vowel), open);
    gate.gateDb = -25.0f;  // it does not
    const std::vector<float> shut = play(s, gate, vowel);
    EXPECT_GT(tone_measure::rms(open.data(), open.size()), 0.0);
    EXPECT_EQ(tone_measure::rms(shut.data(), shut.size()), 0.0);
  }
}

TEST(SibilanceEngine, TheVoicesHighBandPassesAtItsGainOnUnpitchedFramesOnly) {
  const std::vector<float> noise = whiteNoise(2 * 22050, -20.0);
  EngineSettings s;
  s.instrument = true;
  s.midiPitch = true;  // the keyboard, with nothing held: silence but for the sibilance
  s.consonants = 0;
  const double inHigh = bandPower(noise, 5000.0, 10000.0), inLow = bandPower(noise, 200.0, 3000.0);
  const std::vector<float> silent = play(s, PlayingSettings{}, noise);
  EXPECT_EQ(tone_measure::rms(silent.data(), silent.size()), 0.0);
  for (float gainDb : {0.0f, -12.0f}) {
    SCOPED_TRACE(gainDb);
    PlayingSettings p;
    p.sibilanceDb = gainDb;
    const std::vector<float> out = play(s, p, noise);
    const double high = bandPower(out, 5000.0, 10000.0), low = bandPower(out, 200.0, 3000.0);
    EXPECT_NEAR(10.0 * std::log10(high / inHigh), gainDb, 1.0);
    EXPECT_LT(10.0 * std::log10(low / inLow), gainDb - 40.0);
  }
  // A voiced vowel: its frames are pitched, nothing passes.
  PlayingSettings p;
  p.sibilanceDb = 0.0f;
  const std::vector<float> vowel = tone_measure::steadyVowel(kRate, 2.0);
  const std::vector<float> out = play(s, p, vowel);
  EXPECT_EQ(tone_measure::rms(out.data(), out.size()), 0.0);
}

}  // namespace
