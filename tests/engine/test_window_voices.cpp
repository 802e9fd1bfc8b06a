// The keyboard's chords in the window mode: over a steady vowel every note held sounds
// at its own pitch (within a cent, by the test's own DFT), each at its velocity as the
// frames' chords are, a released note falls silent while the others play on, and notes
// that start and stop leave no click at the period boundaries (the high-passed energy
// there no higher than elsewhere).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/frame_engine.h"
#include "midi/midi_in_port.h"
#include "midi/midi_pitch.h"
#include "tests/engine/period_boundaries.h"
#include "tests/midi/fake_midi_service.h"
#include "tests/support/tone_measure.h"

namespace {

constexpr unsigned kRate = 48000;
constexpr int kBlock = 128;

// An engine playing the keyboard over a steady /a/ (110 Hz, five formants) with a window
// of 2048 samples, or with the frames (blocks of 1024, overlap-add) for comparison.
class KeyboardRun {
 public:
  KeyboardRun(bool instrument, int voices, bool window = true) : vowel_(tone_measure::steadyVowel(kRate, 1.0, -20.0)) {
    fake_midi::reset();
    EngineConfig config;
    config.windowSamples = window ? 2048 : 0;
    config.snapshotSeconds = 0.0;
    // The levels are the synthesis' own: a loud chord would otherwise meet the limiter.
    config.limit = false;
    block_ = window ? kBlock : 1024;
    std::string error;
    EXPECT_TRUE(engine_.prepare(kRate, static_cast<unsigned>(block_), FrameMode::OverlapAdd, config, error)) << error;
    EXPECT_TRUE(port_.open(0));
    EngineSettings s;
    s.instrument = instrument;
    s.voices = voices;
    s.consonants = 0;
    s.midiPitch = true;
    s.midiPort = &port_;
    engine_.parameters().store(s);
  }
  ~KeyboardRun() {
    port_.close();
    fake_midi::reset();
  }

  void press(unsigned note, unsigned velocity) {
    EXPECT_TRUE(fake_midi::deliver(MIM_DATA, 0x90 | note << 8 | velocity << 16));
  }
  void release(unsigned note) { EXPECT_TRUE(fake_midi::deliver(MIM_DATA, 0x80 | note << 8)); }
  // The wheel at `msb` (0 ... 127, 64 the centre).
  void bend(unsigned msb) { EXPECT_TRUE(fake_midi::deliver(MIM_DATA, 0xE0 | msb << 16)); }
  void setPlaying(const PlayingSettings& p) { engine_.playing().store(p); }

  // Plays `seconds` more (whole blocks), the vowel looped.
  void run(double seconds) {
    const int blocks = static_cast<int>(seconds * kRate / block_);
    std::vector<float> in(static_cast<std::size_t>(block_));
    for (int k = 0; k < blocks; ++k) {
      for (int i = 0; i < block_; ++i) in[static_cast<std::size_t>(i)] = vowel_[(next_++) % vowel_.size()];
      out_.resize(out_.size() + static_cast<std::size_t>(block_));
      engine_.process(in.data(), nullptr, out_.data() + out_.size() - static_cast<std::size_t>(block_), block_);
    }
  }
  // The last `seconds` played.
  std::vector<float> last(double seconds) const {
    const std::size_t n = std::min(out_.size(), static_cast<std::size_t>(seconds * kRate));
    return std::vector<float>(out_.end() - static_cast<std::ptrdiff_t>(n), out_.end());
  }
  const std::vector<float>& output() const { return out_; }
  std::size_t played() const { return out_.size(); }

 private:
  FrameEngine engine_;
  MidiInPort port_;
  std::vector<float> vowel_;
  std::vector<float> out_;
  std::size_t next_ = 0;
  int block_ = kBlock;
};

// The frequency a note should sound at: the exact note with the instrument, the classic
// pulses' whole-sample period otherwise.
double expectedHz(unsigned note, bool instrument) {
  return instrument ? tone_measure::noteHz(static_cast<int>(note))
                    : kRate / std::round(classicNotePeriod(note, kRate, 0.0f));
}

double magnitudeDb(const std::vector<float>& x, double hz) {
  return tone_measure::db(tone_measure::windowedMagnitude(x, hz, kRate));
}

TEST(WindowChords, EveryNoteHeldSoundsInTuneAndAReleasedOneFallsSilent) {
  const unsigned chord[] = {60, 64, 67};  // C4 E4 G4
  for (bool instrument : {true, false}) {
    SCOPED_TRACE(instrument ? "instrument" : "classic");
    KeyboardRun k(instrument, 4);
    k.press(60, 100);
    k.press(64, 80);
    k.press(67, 64);
    k.run(1.5);
    const std::vector<float> held = k.last(1.0);
    for (unsigned note : chord) {
      const double want = expectedHz(note, instrument);
      const double got = tone_measure::peakNear(held, want, kRate, 0.01);
      EXPECT_NEAR(tone_measure::cents(got, want), 0.0, 1.0) << "note " << note;
      // A note, not a peak of noise: well above the spectrum a quarter tone away.
      EXPECT_GT(magnitudeDb(held, want) - magnitudeDb(held, want * std::exp2(0.5 / 12.0)), 20.0) << note;
    }
    k.release(67);
    k.run(1.5);
    const std::vector<float> after = k.last(1.0);
    const double g = expectedHz(67, instrument), c = expectedHz(60, instrument), e = expectedHz(64, instrument);
    EXPECT_LT(magnitudeDb(after, g), magnitudeDb(held, g) - 40.0) << "the released G4 still sounds";
    EXPECT_NEAR(magnitudeDb(after, c), magnitudeDb(held, c), 1.5) << "C4 plays on as it was";
    EXPECT_NEAR(magnitudeDb(after, e), magnitudeDb(held, e), 1.5) << "E4 plays on as it was";
    EXPECT_NEAR(tone_measure::cents(tone_measure::peakNear(after, c, kRate, 0.01), c), 0.0, 1.0);
    // All released: silence, once the filter has rung out.
    k.release(60);
    k.release(64);
    k.run(0.2);
    const std::vector<float> end = k.last(0.1);
    EXPECT_LT(tone_measure::rms(end.data(), end.size()), 1e-4 * tone_measure::rms(held.data(), held.size()));
  }
}

TEST(WindowChords, TheWheelBendsEveryNoteOfAChordByItsRange) {
  for (bool instrument : {true, false}) {
    SCOPED_TRACE(instrument ? "instrument" : "classic");
    KeyboardRun k(instrument, 8);
    PlayingSettings p;
    p.bendRange = 2.0f;  // full bend: two semitones
    k.setPlaying(p);
    // No note on another's harmonic (no octaves or twelfths), so each is measured alone.
    const unsigned chord[] = {48, 52, 55, 58, 62, 65};
    for (unsigned note : chord) k.press(note, 90);
    k.run(0.3);
    // The wheel swept up over 40 periods to half its travel, then held: every note a
    // semitone up.
    for (unsigned msb = 65; msb <= 96; ++msb) {
      k.bend(msb);
      k.run(1.25 * kBlock / kRate);
    }
    k.run(1.2);
    const std::vector<float> held = k.last(1.0);
    for (unsigned note : chord) {
      const double want = instrument ? tone_measure::noteHz(static_cast<int>(note)) * std::exp2(1.0 / 12.0)
                                     : kRate / std::round(classicNotePeriod(note, kRate, 32.0f, 2.0));
      EXPECT_NEAR(tone_measure::cents(tone_measure::peakNear(held, want, kRate, 0.01), want), 0.0, 1.0) << note;
    }
  }
}

TEST(WindowChords, LevelsFollowVelocityAsTheFramesChordsDo) {
  const unsigned chord[] = {57, 62, 66, 69};
  auto level = [&](bool window, unsigned velocity) {
    KeyboardRun k(true, 4, window);
    for (unsigned note : chord) k.press(note, velocity);
    k.run(1.5);
    const std::vector<float> x = k.last(1.0);
    return tone_measure::db(tone_measure::rms(x.data(), x.size()));
  };
  const double window64 = level(true, 64);
  for (unsigned velocity : {32u, 64u, 127u}) {
    SCOPED_TRACE(velocity);
    const double window = level(true, velocity), frames = level(false, velocity);
    std::fprintf(stderr, "velocity %u: window %.2f dBFS, frames %.2f dBFS\n", velocity, window, frames);
    EXPECT_NEAR(window, frames, 1.5);
    EXPECT_NEAR(window - window64, 20.0 * std::log10(velocity / 64.0), 0.5);
  }
  // Four notes at one velocity add up in power, as four single notes do.
  KeyboardRun one(true, 4);
  one.press(57, 64);
  one.run(1.5);
  const std::vector<float> x = one.last(1.0);
  EXPECT_NEAR(window64 - tone_measure::db(tone_measure::rms(x.data(), x.size())), 10.0 * std::log10(4.0), 1.5);
}

TEST(WindowChords, NotesStartAndStopWithoutAClick) {
  struct Case {
    const char* name;
    bool instrument;
    int voices;
  };
  const Case cases[] = {{"instrument chords", true, 4}, {"classic chords", false, 4}, {"one note", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardRun k(c.instrument, c.voices);
    k.press(48, 90);
    k.run(0.3);
    // Notes come and go every 53 ms, each held for two steps: at every step one starts
    // and one stops (a moving arpeggio; with one voice, a new note each step).
    const std::size_t first = k.played() / kBlock;
    const unsigned notes[] = {52, 55, 59, 62, 64, 67, 71, 74};
    unsigned held[2] = {48, 48};
    for (int step = 0; step < 48; ++step) {
      const unsigned note = notes[step % 8] + static_cast<unsigned>(step / 8 % 2);  // a semitone up every other round
      if (c.voices > 1) k.release(held[step % 2]);
      k.press(note, 40 + 10 * static_cast<unsigned>(step % 8));
      held[step % 2] = note;
      k.run(20.0 * kBlock / kRate);
    }
    const double ratio = period_boundaries::energyRatio(k.output(), kBlock, first);
    std::fprintf(stderr, "%s: high-passed energy at period boundaries / everywhere: %.3f\n", c.name, ratio);
    EXPECT_GT(ratio, 0.0);
    EXPECT_LT(ratio, 1.5);
  }
}

}  // namespace
