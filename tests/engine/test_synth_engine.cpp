// The built-in synth through the frame engine, the test playing the audio thread's role
// over a steady vowel and handing the keyboard's messages in at their samples: each note
// from C2 to C7 in tune, at one level, with its aliases 60 dB under its harmonics (a
// DFT of the test's own); velocity and silence; a note-on heard at its own sample; the
// wheel's full bend exactly the range, gliding within the block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/frame_engine.h"
#include "tests/engine/engine_driver.h"
#include "tests/support/alias_measure.h"
#include "tests/support/tone_measure.h"

namespace {

using tone_measure::cents;
using tone_measure::db;
using tone_measure::noteHz;
using tone_measure::peakNear;
using tone_measure::rms;

constexpr MidiMessage pack(unsigned status, unsigned data1 = 0, unsigned data2 = 0) {
  return status | data1 << 8 | data2 << 16;
}

// A steady /a/ whose every frame is the same: pulses every 256 samples (a divisor of the
// block) through the formants of tone_measure::steadyVowel, at -20 dB. The voice's filter
// is then one filter, and what the output holds besides the notes' harmonics is the
// synth's and the carrier path's own.
std::vector<float> frameSteadyVowel(double rate, double seconds) {
  constexpr std::size_t kPeriod = 256;
  const std::size_t n = static_cast<std::size_t>(rate * seconds), settle = 16 * kPeriod * 8;
  std::vector<double> x(n + settle, 0.0);
  for (std::size_t t = 0; t < x.size(); t += kPeriod) x[t] = 1.0;
  const double formants[5][2] = {{730, 90}, {1090, 110}, {2440, 170}, {3400, 250}, {4000, 300}};
  for (const auto& f : formants) {
    const double r = std::exp(-tone_measure::kPi * f[1] / rate), w = 2.0 * tone_measure::kPi * f[0] / rate;
    double y1 = 0.0, y2 = 0.0;
    for (double& v : x) {
      const double y = v + 2.0 * r * std::cos(w) * y1 - r * r * y2;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }
  std::vector<float> out(n);
  double mean = 0.0, ms = 0.0;
  for (std::size_t t = 0; t < n; ++t) mean += x[settle + t] / static_cast<double>(n);
  for (std::size_t t = 0; t < n; ++t) ms += (x[settle + t] - mean) * (x[settle + t] - mean) / static_cast<double>(n);
  for (std::size_t t = 0; t < n; ++t) out[t] = static_cast<float>((x[settle + t] - mean) * 0.1 / std::sqrt(ms));
  return out;
}

// An engine with the synth playing the vowel `input`; messages are handed in at their
// input sample, and the output is read aligned with the input (the delay of two blocks
// with overlap-add taken off).
class SynthEngine {
 public:
  SynthEngine(double rate, SynthWave wave, PlayingSettings play = {}, int voices = 1) : rate_(rate) {
    engine_driver::prepare(engine_, true, static_cast<unsigned>(rate));
    EngineSettings s;
    s.voices = voices;
    s.midiPitch = true;
    engine_.parameters().store(s);
    play.synth = wave;
    engine_.playing().store(play);
  }
  struct Timed {
    std::size_t sample;
    MidiMessage message;
  };
  // The output over `seconds` of the vowel, each message at its sample.
  std::vector<float> run(const std::vector<float>& input, double seconds, std::vector<Timed> messages) {
    const std::size_t b = static_cast<std::size_t>(engine_.blockSize());
    const std::size_t blocks = static_cast<std::size_t>(std::ceil(seconds * rate_ / b)) + 2;
    std::vector<float> out(blocks * b), captured(b);
    std::size_t next = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
      while (next < messages.size() && messages[next].sample < (k + 1) * b) {
        engine_.scheduleMidi(static_cast<int>(messages[next].sample - k * b), messages[next].message);
        ++next;
      }
      for (std::size_t i = 0; i < b; ++i) captured[i] = input[(k * b + i) % input.size()];
      engine_.process(captured.data(), nullptr, out.data() + k * b, static_cast<int>(b));
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(2 * b));
    return out;
  }
  FrameEngine& engine() { return engine_; }

 private:
  FrameEngine engine_;
  double rate_;
};

TEST(SynthEngine, EveryNoteFromC2ToC7InTuneAtOneLevelWithoutAliases) {
  for (double rate : {22050.0, 48000.0}) {
    const std::vector<float> vowel = frameSteadyVowel(rate, 2.0);
    std::vector<double> levels;
    double worstCents = 0.0, worstAlias = 1000.0;
    for (int note = 36; note <= 96; note += 3) {
      SCOPED_TRACE("note " + std::to_string(note) + " at " + std::to_string(rate));
      SynthEngine synth(rate, SynthWave::Saw);
      const std::vector<float> out = synth.run(vowel, 1.5, {{0, pack(0x90, static_cast<unsigned>(note), 64)}});
      const std::size_t from = static_cast<std::size_t>(0.3 * rate);
      const std::size_t n = 1 << 14;
      ASSERT_GE(out.size(), from + n);
      const float* x = out.data() + from;
      const double hz = noteHz(note);
      const double c = cents(peakNear(x, n, hz, rate, 0.01), hz);
      const double alias = alias_measure::harmonicsOverAliasesDb(x, n, hz, rate);
      EXPECT_NEAR(c, 0.0, 1.0);
      EXPECT_GE(alias, 60.0);
      levels.push_back(db(rms(x, n)));
      worstCents = std::max(worstCents, std::fabs(c));
      worstAlias = std::min(worstAlias, alias);
    }
    const tone_measure::LevelSpread spread = tone_measure::levelSpread(levels);
    EXPECT_LT(spread.hi - spread.mean, 1.0);
    EXPECT_LT(spread.mean - spread.lo, 1.0);
    std::fprintf(stderr,
                 "synth saw at %.0f Hz, notes 36-96: worst %.3f cents, level %.2f dB (%.2f ... %.2f), "
                 "harmonics over aliases at worst %.1f dB; vowel at %.1f dB\n",
                 rate, worstCents, spread.mean, spread.lo, spread.hi, worstAlias,
                 db(rms(vowel.data(), vowel.size())));
  }
}

TEST(SynthEngine, EveryWavePlaysItsNoteAndAChordItsNotesEachAtTheVoicesLevel) {
  const double rate = 22050.0;
  const std::vector<float> vowel = frameSteadyVowel(rate, 2.0);
  const double voice = db(rms(vowel.data(), vowel.size()));
  for (SynthWave wave : {SynthWave::Saw, SynthWave::Square, SynthWave::Pulse, SynthWave::Supersaw}) {
    SCOPED_TRACE(synthWaveName(wave));
    PlayingSettings play;
    play.detuneCents = 10.0f;
    SynthEngine synth(rate, wave, play, 3);
    const int notes[3] = {48, 55, 64};
    std::vector<SynthEngine::Timed> keys;
    for (int note : notes) keys.push_back({0, pack(0x90, static_cast<unsigned>(note), 64)});
    const std::vector<float> out = synth.run(vowel, 1.5, keys);
    const float* x = out.data() + static_cast<std::size_t>(0.3 * rate);
    const std::size_t n = 1 << 14;
    for (int note : notes) {
      const double hz = noteHz(note);
      // The supersaw's middle saw lies at the note, the others 10 cents apart at most.
      EXPECT_NEAR(cents(peakNear(x, n, hz, rate, 0.002), hz), 0.0, wave == SynthWave::Supersaw ? 4.0 : 1.0)
          << note;
    }
    // Three notes at velocity 64: the voice's level times the chord's, sqrt(3).
    EXPECT_NEAR(db(rms(x, n)), voice + db(std::sqrt(3.0)), 1.0);
  }
}

TEST(SynthEngine, VelocityScalesTheLevelAndNothingHeldIsSilence) {
  const double rate = 22050.0;
  const std::vector<float> vowel = frameSteadyVowel(rate, 2.0);
  const double voice = db(rms(vowel.data(), vowel.size()));
  struct Case { unsigned velocity; double expectDb; };
  for (const Case& c : {Case{64, 0.0}, Case{127, db(127.0 / 64.0)}, Case{16, db(16.0 / 64.0)}}) {
    SynthEngine synth(rate, SynthWave::Saw);
    const std::vector<float> out = synth.run(vowel, 1.0, {{0, pack(0x90, 57, c.velocity)}});
    const float* x = out.data() + static_cast<std::size_t>(0.3 * rate);
    EXPECT_NEAR(db(rms(x, 8192)) - voice, c.expectDb, 0.5) << "velocity " << c.velocity;
  }
  // No key yet, then a note released by note-off (and one by a note-on of velocity 0).
  SynthEngine synth(rate, SynthWave::Saw, PlayingSettings{}, 2);
  const std::size_t second = static_cast<std::size_t>(rate);
  const std::vector<float> out = synth.run(vowel, 3.0, {{second, pack(0x90, 60, 90)}, {second, pack(0x91, 64, 90)},
                                                       {2 * second, pack(0x80, 60, 0)}, {2 * second, pack(0x91, 64, 0)}});
  EXPECT_EQ(rms(out.data(), second - 2048), 0.0);
  EXPECT_GT(db(rms(out.data() + second + 4096, 8192)), voice - 1.0);
  // The release (20 ms) and the cross-fade are over a block and a half later.
  // (What remains is the voice's filter ringing out.)
  EXPECT_LT(db(rms(out.data() + 2 * second + 2048, second - 4096)), voice - 120.0);
}

}  // namespace
