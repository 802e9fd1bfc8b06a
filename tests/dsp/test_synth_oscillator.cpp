// The built-in synth's waves: every wave over notes 36 ... 96 at 22050 and 48000 Hz keeps
// its aliases 60 dB under its harmonics (a plain DFT, which finds a naive saw's aliases),
// plays the note's frequency, keeps its level, and the supersaw spreads by its detune at
// the level of one saw.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/synth_oscillator.h"
#include "tests/support/alias_measure.h"
#include "tests/support/tone_measure.h"

namespace {

std::vector<float> play(SynthWave wave, double period, std::size_t n, double detune = 15.0) {
  const auto tables = SynthTables::shared();
  SynthOscillator osc;
  osc.setWave(wave, detune);
  std::vector<float> x(n);
  for (std::size_t t = 0; t < n; ++t) x[t] = osc.next(*tables, period);
  return x;
}

TEST(SynthOscillator, EveryWaveKeepsItsAliases60DbUnderItsHarmonicsFromC2ToC7) {
  constexpr std::size_t n = 1 << 15;
  for (double rate : {22050.0, 48000.0}) {
    for (SynthWave wave : {SynthWave::Saw, SynthWave::Square, SynthWave::Pulse}) {
      double worst = 1000.0;
      for (int note = 36; note <= 96; note += 6) {
        const double hz = tone_measure::noteHz(note);
        const std::vector<float> x = play(wave, rate / hz, n);
        const double ratio = alias_measure::harmonicsOverAliasesDb(x.data(), n, hz, rate);
        worst = std::min(worst, ratio);
        EXPECT_GE(ratio, 60.0) << synthWaveName(wave) << " note " << note << " at " << rate;
      }
      std::printf("%s at %.0f Hz: harmonics over aliases, worst %.1f dB\n", synthWaveName(wave), rate, worst);
    }
  }
}

TEST(SynthOscillator, TheMeasureFindsANaiveSawsAliases) {
  // The same measure on a saw computed sample by sample, without band-limiting.
  constexpr std::size_t n = 1 << 15;
  const double rate = 22050.0, hz = tone_measure::noteHz(96);
  std::vector<float> x(n);
  double phase = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    x[t] = static_cast<float>(1.0 - 2.0 * phase);
    phase += hz / rate;
    phase -= std::floor(phase);
  }
  EXPECT_LT(alias_measure::harmonicsOverAliasesDb(x.data(), n, hz, rate), 40.0);
}

TEST(SynthOscillator, PlaysTheNoteAtALevelThatHardlyMovesWithIt) {
  const double rate = 48000.0;
  for (SynthWave wave : {SynthWave::Saw, SynthWave::Square, SynthWave::Pulse}) {
    double low = 1e9, high = -1e9;
    for (int note = 36; note <= 96; note += 12) {
      const double hz = tone_measure::noteHz(note);
      const std::vector<float> x = play(wave, rate / hz, 1 << 15);
      EXPECT_NEAR(tone_measure::cents(tone_measure::peakNear(x, hz, rate), hz), 0.0, 0.2)
          << synthWaveName(wave) << " note " << note;
      const double level = tone_measure::db(tone_measure::rms(x.data(), x.size()));
      low = std::min(low, level);
      high = std::max(high, level);
    }
    // The top notes lose only the harmonics above the band limit.
    EXPECT_GT(low, -1.5) << synthWaveName(wave);
    EXPECT_LT(high, 0.5) << synthWaveName(wave);
  }
}

TEST(SynthOscillator, TheSupersawsOuterSawsLieAtItsDetune) {
  const double rate = 48000.0, hz = 220.0;
  const std::vector<float> x = play(SynthWave::Supersaw, rate / hz, 1 << 16, 50.0);
  // Seven saws 50 cents either side at most: the outer ones' fundamentals stand out.
  const double up = hz * std::pow(2.0, 50.0 / 1200.0), down = hz * std::pow(2.0, -50.0 / 1200.0);
  EXPECT_NEAR(tone_measure::cents(tone_measure::peakNear(x, up, rate, 0.003), up), 0.0, 1.0);
  EXPECT_NEAR(tone_measure::cents(tone_measure::peakNear(x, down, rate, 0.003), down), 0.0, 1.0);
  EXPECT_NEAR(tone_measure::db(tone_measure::rms(x.data(), x.size())), 0.0, 1.0);
}

TEST(SynthOscillator, WaveNamesReadBackAndOthersAreRefused) {
  for (SynthWave w : {SynthWave::Saw, SynthWave::Square, SynthWave::Pulse, SynthWave::Supersaw}) {
    SynthWave read = SynthWave::None;
    EXPECT_TRUE(synthWaveFromName(synthWaveName(w), read));
    EXPECT_EQ(read, w);
  }
  SynthWave read = SynthWave::Saw;
  for (const char* bad : {"", "Saw", "sine", "saw ", "none"}) EXPECT_FALSE(synthWaveFromName(bad, read)) << bad;
}

}  // namespace
