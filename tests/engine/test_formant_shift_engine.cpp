// The formant shift through the frame engine over a steady /a/ (F1 730, F2 1090 Hz ...):
// played at a low note (32.7 Hz, whose harmonics sample the envelope finely) by the synth
// and by the instrument from the keyboard, the output's first two formants (the test's
// own order-30 predictor of what was played) move by 2^(s/12) for s = 3 and -3; the
// pitch stays where it was.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/frame_engine.h"
#include "midi/midi_in_port.h"
#include "tests/engine/engine_driver.h"
#include "tests/midi/fake_midi_service.h"
#include "tests/support/envelope_peaks.h"
#include "tests/support/tone_measure.h"

namespace {

constexpr double kRate = 22050.0;
constexpr unsigned kLowNote = 24;

enum class Source { Classic, Instrument, InstrumentKeys, Synth };

// What `source` plays over `vowel` with the shift: 40 blocks, the first eight left out.
std::vector<float> play(Source source, float semitones, const std::vector<float>& vowel) {
  fake_midi::reset();
  FrameEngine engine;
  engine_driver::prepare(engine, true);
  MidiInPort port;
  EngineSettings s;
  s.instrument = source != Source::Classic;
  PlayingSettings p;
  p.formantShift = semitones;
  if (source == Source::Synth) p.synth = SynthWave::Saw;
  if (source == Source::InstrumentKeys || source == Source::Synth) {
    EXPECT_TRUE(port.open(0));
    s.midiPort = &port;
    s.midiPitch = true;
  }
  engine.parameters().store(s);
  engine.playing().store(p);
  if (s.midiPitch) {
    EXPECT_TRUE(fake_midi::deliver(MIM_DATA, 0x90 | kLowNote << 8 | 64 << 16));
  }
  std::size_t next = 0;
  std::vector<float> out = engine_driver::runLooped(engine, vowel, 40, next);
  out.erase(out.begin(), out.begin() + 8 * 1024);
  fake_midi::reset();
  return out;
}

std::vector<double> formants(const std::vector<float>& x) {
  return envelope_peaks::peaks(envelope_peaks::predictor(x.data(), x.size(), 30), kRate, 4000.0);
}

TEST(FormantShiftEngine, FirstTwoFormantsMoveByTheFactor) {
  const std::vector<float> vowel = tone_measure::steadyVowel(kRate, 2.0);
  for (Source source : {Source::InstrumentKeys, Source::Synth}) {
    const char* name = source == Source::Synth ? "synth" : "instrument";
    SCOPED_TRACE(name);
    const std::vector<double> plain = formants(play(source, 0.0f, vowel));
    ASSERT_GE(plain.size(), 2u);
    // Unshifted, the output holds the vowel's own F1 and F2 (the instrument's windowed
    // predictor reads F1 769 Hz at this low note: within 6 %).
    const double near = source == Source::Synth ? 0.05 : 0.06;
    EXPECT_NEAR(plain[0], 730.0, near * 730.0);
    EXPECT_NEAR(plain[1], 1090.0, near * 1090.0);
    for (float semitones : {3.0f, -3.0f}) {
      SCOPED_TRACE(semitones);
      const std::vector<double> shifted = formants(play(source, semitones, vowel));
      ASSERT_GE(shifted.size(), 2u);
      const double factor = std::exp2(semitones / 12.0);
      // The synth's harmonics are even; the instrument's glottal pulse has a spectrum of
      // its own, which the shift does not move and which pulls the peaks a little.
      const double within = source == Source::Synth ? 0.05 : 0.08;
      EXPECT_NEAR(shifted[0] / plain[0], factor, within * factor);
      EXPECT_NEAR(shifted[1] / plain[1], factor, within * factor);
      std::fprintf(stderr, "%s, shift %+.0f: F1 %.0f -> %.0f Hz (x%.3f), F2 %.0f -> %.0f Hz (x%.3f), want x%.3f\n",
                   name, semitones, plain[0], shifted[0], shifted[0] / plain[0], plain[1], shifted[1],
                   shifted[1] / plain[1], factor);
    }
  }
}

TEST(FormantShiftEngine, ThePitchStays) {
  const std::vector<float> vowel = tone_measure::steadyVowel(kRate, 2.0);
  for (Source source : {Source::Classic, Source::Instrument, Source::Synth}) {
    SCOPED_TRACE(static_cast<int>(source));
    // The vowel's 200-sample period, or the synth's low note.
    const double hz = source == Source::Synth ? tone_measure::noteHz(kLowNote) : kRate / 200.0;
    const std::vector<float> plain = play(source, 0.0f, vowel);
    for (float semitones : {3.0f, -3.0f, 12.0f}) {
      const std::vector<float> shifted = play(source, semitones, vowel);
      const double was = tone_measure::peakNear(plain, hz, kRate, 0.05);
      const double now = tone_measure::peakNear(shifted, hz, kRate, 0.05);
      EXPECT_NEAR(tone_measure::cents(now, was), 0.0, 1.0) << semitones;
    }
  }
}

}  // namespace
