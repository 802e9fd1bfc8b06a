// The instrument through the frame engine: the test plays the audio thread's role over a
// steady vowel (or real speech) while a fake MIDI service delivers the keys into the port
// the engine reads, and the played output is measured by a plain DFT: each note's fundamental in
// cents against equal temperament, its level across C2 ... C7, its DC, the release by
// note-off, chords, consonants kept, level matching and the output gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <memory>

#include "engine/frame_engine.h"
#include "midi/midi_in_port.h"
#include "tests/engine/engine_driver.h"
#include "tests/midi/fake_midi_service.h"
#include "tests/support/speech.h"
#include "tests/support/tone_measure.h"

namespace {

using tone_measure::cents;
using tone_measure::noteHz;
using tone_measure::peakNear;
using tone_measure::windowedMagnitude;

constexpr MidiMessage pack(unsigned status, unsigned data1 = 0, unsigned data2 = 0) {
  return status | data1 << 8 | data2 << 16;
}

using tone_measure::db;
using tone_measure::rms;

class InstrumentEngineTest : public ::testing::Test {
 protected:
  void TearDown() override { finish(); }

  // A fresh engine at `rate` with the default block, the instrument or the classic
  // excitation, `voices` notes at once, a port on the fake service and MIDI pitch on.
  void start(double rate, bool instrument, int voices = 1, bool ola = true) {
    finish();
    fake_midi::reset();
    engine_ = std::make_unique<FrameEngine>();
    engine_driver::prepare(*engine_, ola, static_cast<unsigned>(rate));
    port_ = std::make_unique<MidiInPort>();
    ASSERT_TRUE(port_->open(0));
    EngineSettings s;
    s.instrument = instrument;
    s.voices = voices;
    s.midiPort = port_.get();
    s.midiPitch = true;
    engine_->parameters().store(s);
    next_ = 0;
  }
  void finish() {
    engine_.reset();
    port_.reset();
    fake_midi::reset();
  }
  static void play(MidiMessage m) { ASSERT_TRUE(fake_midi::deliver(MIM_DATA, m)); }
  EngineParameters& parameters() { return engine_->parameters(); }
  std::size_t block() const { return static_cast<std::size_t>(engine_->blockSize()); }
  bool drained() {
    MidiMessage m = 0;
    return port_->read(m) == 0;
  }

  // `blocks` audio periods of `input` (looped); returns what was played.
  std::vector<float> run(const std::vector<float>& input, int blocks) {
    return engine_driver::runLooped(*engine_, input, blocks, next_);
  }

  std::unique_ptr<FrameEngine> engine_;
  std::unique_ptr<MidiInPort> port_;
  std::size_t next_ = 0;
};

TEST_F(InstrumentEngineTest, NotesInTuneEvenInLevelWithoutDcFromC2ToC7) {
  struct RateCase { double rate; int lowest, highest, step; };
  const RateCase rates[] = {{22050.0, 36, 96, 1}, {8000.0, 36, 96, 5}, {44100.0, 36, 96, 6}};
  for (const RateCase& rc : rates) {
    SCOPED_TRACE("rate " + std::to_string(rc.rate));
    const std::vector<float> vowel = tone_measure::steadyVowel(rc.rate, 2.0);
    std::vector<double> levels;
    double worstCents = 0.0, worstDc = -400.0;
    for (int note = rc.lowest; note <= rc.highest; note += rc.step) {
      SCOPED_TRACE("note " + std::to_string(note));
      start(rc.rate, true);
      play(pack(0x90, static_cast<unsigned>(note), 100));
      const int blocks = static_cast<int>(std::ceil(1.6 * rc.rate / block()));
      const std::vector<float> out = run(vowel, blocks);
      const std::size_t from = 6 * block();  // the attack and the delay are over
      const float* x = out.data() + from;
      const std::size_t n = out.size() - from;
      const double level = rms(x, n);
      ASSERT_GT(level, 0.0);
      const double hz = noteHz(note);
      const double c = cents(peakNear(x, n, hz, rc.rate), hz);
      const double dc = db(std::fabs(tone_measure::meanOverWholePeriods(x, n, hz, rc.rate)) / level);
      EXPECT_NEAR(c, 0.0, 3.0);
      EXPECT_LT(dc, -60.0);
      levels.push_back(db(level));
      worstCents = std::max(worstCents, std::fabs(c));
      worstDc = std::max(worstDc, dc);
    }
    const tone_measure::LevelSpread spread = tone_measure::levelSpread(levels);
    EXPECT_LT(spread.hi - spread.mean, 1.0);
    EXPECT_LT(spread.mean - spread.lo, 1.0);
    std::fprintf(stderr,
                 "instrument at %.0f Hz, notes %d-%d: worst %.4f cents, level %.2f dB "
                 "(%.2f ... %.2f), worst DC %.1f dB below the RMS; vowel at %.1f dB\n",
                 rc.rate, rc.lowest, rc.highest, worstCents, spread.mean, spread.lo, spread.hi, -worstDc,
                 db(rms(vowel.data(), vowel.size())));
  }
}

TEST_F(InstrumentEngineTest, NoteOffReleasesTheNote) {
  const std::vector<float> vowel = tone_measure::steadyVowel(22050.0, 2.0);
  for (bool instrument : {true, false}) {
    SCOPED_TRACE(instrument ? "instrument" : "classic");
    start(22050.0, instrument);
    play(pack(0x93, 60, 100));
    std::vector<float> out = run(vowel, 12);
    const std::size_t b = block();
    const double held = rms(out.data() + 6 * b, 6 * b);
    ASSERT_GT(held, 1e-3);
    play(pack(0x83, 60, 40));  // note-off, velocity 40
    out = run(vowel, 14);
    EXPECT_LT(rms(out.data() + 10 * b, 4 * b), 1e-6 * held);
    EXPECT_TRUE(drained());
  }
}

TEST_F(InstrumentEngineTest, AChordOfThreeGivesThreeFundamentalsAndEachReleaseRemovesOne) {
  const double rate = 22050.0;
  const std::vector<float> vowel = tone_measure::steadyVowel(rate, 2.0);
  const int notes[3] = {48, 55, 64};  // C3 G3 E4
  for (bool instrument : {true, false}) {
    SCOPED_TRACE(instrument ? "instrument" : "classic");
    start(rate, instrument, 3);
    for (int n : notes) play(pack(0x90, static_cast<unsigned>(n), 90));
    const std::size_t b = block();
    auto magnitudes = [&](const std::vector<float>& out) {
      std::vector<double> m;
      const float* x = out.data() + 6 * b;
      const std::size_t len = out.size() - 6 * b;
      for (int n : notes) {
        // The classic periods are whole samples: look at the frequency the truncated
        // period gives.
        const double hz = instrument ? noteHz(n) : rate / std::trunc(rate / noteHz(n));
        m.push_back(windowedMagnitude(x, len, peakNear(x, len, hz, rate, 0.01), rate));
      }
      return m;
    };
    std::vector<double> all = magnitudes(run(vowel, 26));
    const double strongest = *std::max_element(all.begin(), all.end());
    ASSERT_GT(strongest, 0.0);
    // Between the fundamentals: a frequency no voice plays (no harmonic of any of them).
    for (double m : all) EXPECT_GT(db(m / strongest), -30.0);
    for (int released = 0; released < 3; ++released) {
      SCOPED_TRACE("released " + std::to_string(released + 1));
      play(released == 1 ? pack(0x90, static_cast<unsigned>(notes[released]), 0)
                         : pack(0x80, static_cast<unsigned>(notes[released]), 0));
      const std::vector<double> m = magnitudes(run(vowel, 26));
      for (int i = 0; i < 3; ++i) {
        if (i <= released)
          EXPECT_LT(db(m[static_cast<std::size_t>(i)] / strongest), -60.0) << "note " << notes[i];
        else
          EXPECT_GT(db(m[static_cast<std::size_t>(i)] / strongest), -30.0) << "note " << notes[i];
      }
    }
  }
}

TEST_F(InstrumentEngineTest, ANoteBeyondTheVoicesTakesTheOldestOnesPlace) {
  const double rate = 22050.0;
  const std::vector<float> vowel = tone_measure::steadyVowel(rate, 2.0);
  start(rate, true, 2);
  play(pack(0x90, 48, 90));
  run(vowel, 2);
  play(pack(0x90, 55, 90));
  run(vowel, 2);
  play(pack(0x90, 64, 90));  // takes note 48's voice
  const std::vector<float> out = run(vowel, 26);
  const std::size_t from = 8 * block();
  const float* x = out.data() + from;
  const std::size_t len = out.size() - from;
  const double g3 = windowedMagnitude(x, len, noteHz(55), rate);
  const double e4 = windowedMagnitude(x, len, noteHz(64), rate);
  const double c3 = windowedMagnitude(x, len, noteHz(48), rate);
  EXPECT_GT(db(e4 / g3), -20.0);
  EXPECT_LT(db(c3 / std::max(g3, e4)), -60.0);
}

// Unpitched frames (here white noise between vowels) keep the noise excitation under the
// keyboard: no note's harmonics in them. With the option off they are pitched too.
TEST_F(InstrumentEngineTest, UnpitchedFramesKeepTheirNoiseUnlessTurnedOff) {
  const double rate = 22050.0;
  std::vector<float> noise(static_cast<std::size_t>(rate * 2));
  std::uint32_t s = 12345;
  for (float& v : noise) {
    s = s * 1664525u + 1013904223u;
    v = 0.1f * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
  }
  for (int consonants : {-1, 0}) {
    for (bool instrument : {true, false}) {
      SCOPED_TRACE(std::string(instrument ? "instrument" : "classic") +
                   (consonants ? ", consonants kept" : ", consonants off"));
      start(rate, instrument);
      parameters().setConsonants(instrument ? consonants : (consonants ? 1 : 0));
      play(pack(0x90, 57, 100));  // 220 Hz
      const std::vector<float> out = run(noise, 30);
      const std::size_t from = 6 * block();
      const float* x = out.data() + from;
      const std::size_t len = out.size() - from;
      ASSERT_GT(rms(x, len), 0.0);
      // The note's fundamental against the spectrum beside it.
      const double hz = instrument ? 220.0 : rate / std::trunc(rate / 220.0);
      const double at = windowedMagnitude(x, len, hz, rate);
      double beside = 0.0;
      for (double f : {hz * 1.23, hz * 1.37, hz * 1.61, hz * 1.79}) beside += windowedMagnitude(x, len, f, rate);
      beside /= 4.0;
      if (consonants)
        EXPECT_LT(db(at / beside), 10.0);  // noise: no tone stands out
      else
        EXPECT_GT(db(at / beside), 30.0);  // the note plays through the noise
    }
  }
}

// A note held over words: vowels and unpitched stretches (noise) in turn. The note goes
// on through the noise (its phase runs on), so its frequency, told by the phase drift of
// a harmonic, is the note's.
TEST_F(InstrumentEngineTest, ANoteKeepsItsPhaseThroughTheConsonants) {
  const double rate = 22050.0;
  std::vector<float> words = tone_measure::steadyVowel(rate, 3.0);
  std::uint32_t s = 99;
  const std::size_t stretch = static_cast<std::size_t>(0.3 * rate);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if ((i / stretch) % 2 == 1) {
      s = s * 1664525u + 1013904223u;
      words[i] = 0.1f * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
    }
  }
  for (int note : {40, 57, 69, 84}) {
    SCOPED_TRACE(note);
    start(rate, true);
    play(pack(0x90, static_cast<unsigned>(note), 100));
    const std::vector<float> out = run(words, 60);
    const std::size_t from = 6 * block();
    const double got =
        tone_measure::noteFrequencyByHarmonic(out.data() + from, out.size() - from, noteHz(note), rate);
    EXPECT_NEAR(cents(got, noteHz(note)), 0.0, 1.0);
  }
}

// Level matching over real speech: each frame's output RMS follows the input frame's, so
// over the voiced stretches the played speech is as loud as the spoken (within 1 dB).
TEST_F(InstrumentEngineTest, MatchLevelFollowsTheInputOverVoicedStretches) {
  const std::vector<float> speech = loadSpeech("hts1a", 22050);
  for (bool instrument : {false, true}) {
    SCOPED_TRACE(instrument ? "instrument" : "classic");
    start(22050.0, instrument);
    parameters().setMidiPitch(false);  // the voice's own pitch
    parameters().setMatchLevel(true);
    const std::size_t b = block();
    const int blocks = static_cast<int>(speech.size() / b);
    const std::vector<float> out = run(speech, blocks);
    // The output of input block k is played two periods later (overlap-add).
    double inVoiced = 0.0, outVoiced = 0.0, inAll = 0.0, outAll = 0.0;
    int voicedBlocks = 0;
    for (int k = 0; k + 2 < blocks; ++k) {
      const double in = rms(speech.data() + static_cast<std::size_t>(k) * b, b);
      const double o = rms(out.data() + static_cast<std::size_t>(k + 2) * b, b);
      inAll += in * in, outAll += o * o;
      if (db(in) > -35.0) {
        inVoiced += in * in, outVoiced += o * o, ++voicedBlocks;
      }
    }
    ASSERT_GT(voicedBlocks, 10);
    const double diff = 10.0 * std::log10(outVoiced / inVoiced);
    EXPECT_NEAR(diff, 0.0, 1.0);
    std::fprintf(stderr, "%s with --match-level over speech: voiced %+.2f dB, all %+.2f dB\n",
                 instrument ? "instrument" : "classic", diff, 10.0 * std::log10(outAll / inAll));
  }
}

// An external carrier (a 220 Hz sawtooth) shaped by real speech: the output repeats at
// 220 Hz and follows the speech's loudness, two periods later (overlap-add).
TEST_F(InstrumentEngineTest, ACarrierShapedByTheVoiceRepeatsAtItsPitchAndFollowsTheWords) {
  const double rate = 22050.0;
  const std::vector<float> speech = loadSpeech("hts1a", 22050);
  for (bool ola : {true, false}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    start(rate, false, 1, ola);
    parameters().setMidiPitch(false);
    parameters().setCarrier(true);
    const std::size_t b = block();
    const std::size_t blocks = speech.size() / b;
    std::vector<float> out(blocks * b), carrier(b);
    double phase = 0.0;
    for (std::size_t k = 0; k < blocks; ++k) {
      // The carrier comes with each block, as a second input channel would.
      for (std::size_t i = 0; i < b; ++i) {
        carrier[i] = static_cast<float>(0.3 * (2.0 * phase - 1.0));
        phase += 220.0 / rate;
        if (phase >= 1.0) phase -= 1.0;
      }
      engine_->process(speech.data() + k * b, carrier.data(), out.data() + k * b, static_cast<int>(b));
    }
    const std::size_t from = 2 * b;
    // Told by a harmonic near 1 kHz: the voice's filter, moving with the words, turns the
    // fundamental's phase more than its pitch does.
    const double f = tone_measure::noteFrequencyByHarmonic(out.data() + from, out.size() - from, 220.0, rate);
    EXPECT_NEAR(cents(f, 220.0), 0.0, 1.0);
    // Nothing at the speech's own pitches between the carrier's harmonics.
    const double at = windowedMagnitude(out.data() + from, out.size() - from, 220.0, rate);
    double between = 0.0;
    for (double g : {150.0, 180.0, 260.0, 290.0}) between += windowedMagnitude(out.data() + from, out.size() - from, g, rate);
    EXPECT_GT(db(at / (between / 4.0)), 20.0);
    // Block energies: the output's follow the speech's at the program's delay.
    std::vector<double> in, o;
    const std::size_t lag = ola ? 2 : 1;
    for (std::size_t k = 0; k + lag < blocks; ++k) {
      in.push_back(db(rms(speech.data() + k * b, b)));
      o.push_back(db(rms(out.data() + (k + lag) * b, b)));
    }
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const double nn = static_cast<double>(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
      sa += in[i], sb += o[i], saa += in[i] * in[i], sbb += o[i] * o[i], sab += in[i] * o[i];
    const double corr = (sab - sa * sb / nn) / std::sqrt((saa - sa * sa / nn) * (sbb - sb * sb / nn));
    EXPECT_GT(corr, 0.8);
    std::fprintf(stderr, "carrier 220 Hz over speech (%s): %.3f cents, envelope r = %.3f\n",
                 ola ? "overlap-add" : "direct", cents(f, 220.0), corr);
  }
}

TEST_F(InstrumentEngineTest, OutputGainScalesWhatIsPlayed) {
  const std::vector<float> vowel = tone_measure::steadyVowel(22050.0, 2.0);
  double level[2] = {0, 0};
  const float gains[2] = {0.0f, -9.5f};
  for (int i = 0; i < 2; ++i) {
    start(22050.0, true);
    parameters().setGainDb(gains[i]);
    play(pack(0x90, 62, 100));
    const std::vector<float> out = run(vowel, 20);
    level[i] = rms(out.data() + 6 * block(), out.size() - 6 * block());
  }
  EXPECT_NEAR(db(level[1] / level[0]), -9.5, 0.01);
}

TEST_F(InstrumentEngineTest, ABendRangeMakesTheWheelsFullBendExactlyThatRange) {
  // Without one the wheel keeps its classic reach (1.0653 ^ 11, about 1204.5 cents).
  const std::vector<float> vowel = tone_measure::steadyVowel(22050.0, 2.0);
  struct Case { float range; unsigned data; double wantCents; };
  const Case cases[] = {{2.0f, 0, -200.0}, {2.0f, 127, 200.0 * 8191.0 / 8192.0}, {7.0f, 0, -700.0},
                        {0.0f, 0, -1200.0 * 11.0 * std::log2(1.0652999877929688)}};
  for (bool instrument : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(instrument ? "instrument" : "classic") + " range " + std::to_string(c.range) +
                   " wheel " + std::to_string(c.data));
      start(22050.0, instrument, 2);
      PlayingSettings playing;
      playing.bendRange = c.range;
      engine_->playing().store(playing);
      play(pack(0x90, 57, 100));
      play(pack(0xE0, c.data, c.data));
      const std::vector<float> out = run(vowel, 40);
      const std::size_t from = 8 * block();
      // The classic pulses start on whole samples, their spacing averaging note 57's 100
      // samples at 22050 Hz (the note table's whole period), bent exactly.
      const double want = instrument ? 220.0 * std::exp2(c.wantCents / 1200.0)
                                     : 22050.0 / (100.0 / std::exp2(c.wantCents / 1200.0));
      const double got = peakNear(out.data() + from, out.size() - from, want, 22050.0, 0.01);
      EXPECT_NEAR(cents(got, want), 0.0, 1.0);
    }
  }
}

}  // namespace
