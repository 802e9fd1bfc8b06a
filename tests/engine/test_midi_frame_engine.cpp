// A MIDI keyboard playing the resynthesis, through the frame engine: the test plays the
// audio thread's role over real speech while a fake MIDI service delivers the keys into a
// port the engine reads, and the played output is measured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <memory>

#include "engine/frame_engine.h"
#include "midi/midi_in_port.h"
#include "tests/engine/engine_driver.h"
#include "tests/midi/fake_midi_service.h"
#include "tests/midi/midi_measure.h"
#include "tests/support/speech.h"
#include "tests/support/tone_measure.h"

namespace {

using midi_measure::periodOf;
using midi_measure::rms;

constexpr MidiMessage pack(unsigned status, unsigned data1 = 0, unsigned data2 = 0) {
  return status | data1 << 8 | data2 << 16;
}

const std::vector<float>& speech() {
  static const std::vector<float> s = loadSpeech("hts1a", 22050);
  return s;
}

class MidiFrameEngineTest : public ::testing::Test {
 protected:
  void TearDown() override { finish(); }

  // A fresh engine in the given mode, a port on the fake service handed to it and MIDI
  // pitch control on.
  void start(bool ola) {
    finish();
    fake_midi::reset();
    engine_ = std::make_unique<FrameEngine>();
    engine_driver::prepare(*engine_, ola);
    port_ = std::make_unique<MidiInPort>();
    ASSERT_TRUE(port_->open(0));
    engine_->parameters().setMidiPort(port_.get());
    engine_->parameters().setMidiPitch(true);
    next_ = 0;
  }
  void finish() {
    engine_.reset();
    port_.reset();
    fake_midi::reset();
  }
  static void play(MidiMessage m) { ASSERT_TRUE(fake_midi::deliver(MIM_DATA, m)); }
  EngineParameters& parameters() { return engine_->parameters(); }
  unsigned block() const { return static_cast<unsigned>(engine_->blockSize()); }

  // Runs `blocks` audio periods of speech (looping it) and returns what was played; each
  // frame's synthesis period (before the pitch factor) goes to `pitches`.
  std::vector<float> run(int blocks, std::vector<float>* pitches = nullptr) {
    return engine_driver::runLooped(*engine_, speech(), blocks, next_, pitches);
  }

  std::unique_ptr<FrameEngine> engine_;
  std::unique_ptr<MidiInPort> port_;
  std::size_t next_ = 0;
};

// The note's period (22050 / 440 truncated: 50), bent by the wheel, then divided by the
// pitch factor for the synthesis; the frame reports the period before that division.
TEST_F(MidiFrameEngineTest, NoteSetsThePeriodOfThePlayedVoice) {
  struct Case {
    const char* what;
    bool ola;
    float pitchFactor;
    MidiMessage note;
    MidiMessage bend;
    float returned;
    int period;
  };
  const Case cases[] = {
      {"overlap-add, note 69", true, 1.0f, pack(0x90, 69, 64), pack(0xE0, 0, 64), 50.0f, 50},
      {"direct, note 69", false, 1.0f, pack(0x90, 69, 64), pack(0xE0, 0, 64), 50.0f, 50},
      {"overlap-add, note 69, pitch factor 2", true, 2.0f, pack(0x90, 69, 64), pack(0xE0, 0, 64), 50.0f, 25},
      {"overlap-add, note 60 on channel 5", true, 1.0f, pack(0x95, 60, 100), pack(0xE0, 0, 64), 84.0f, 84},
      {"overlap-add, note 69, wheel at the top", true, 1.0f, pack(0x90, 69, 64), pack(0xE0, 127, 127), 24.935f, 25},
      {"overlap-add, note 57, wheel at the bottom", true, 1.0f, pack(0x90, 57, 64), pack(0xE0, 0, 0), 200.535f, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(c.ola);
    parameters().setPitchFactor(c.pitchFactor);
    play(c.note);
    play(c.bend);
    std::vector<float> pitches;
    const std::vector<float> out = run(24, &pitches);
    for (float p : pitches) ASSERT_NEAR(p, c.returned, 1e-3f);
    // Skip the fade-in; measure well past it.
    const std::size_t from = 8 * block();
    EXPECT_NEAR(periodOf(out.data() + from, out.size() - from, 15, 260), c.period, 1) << c.what;
  }
}

// Velocity scales the analysed gain (the synthesis is linear in it), a velocity-0 note-on
// releasing the only held key silences the voice, and each frame takes the messages that
// arrived since the one before.
TEST_F(MidiFrameEngineTest, VelocitySetsLoudnessAndTheReleaseSilences) {
  const std::size_t b = 1024;
  const std::size_t settled = 4 * b;  // the cross-fade and the one-block delay are over
  double loud[2] = {0, 0};
  const unsigned velocities[2] = {32, 127};
  for (int v = 0; v < 2; ++v) {
    start(true);
    play(pack(0x90, 69, velocities[v]));
    const std::vector<float> out = run(20);
    loud[v] = rms(out.data() + settled, out.size() - settled);
  }
  ASSERT_GT(loud[0], 0.0);
  EXPECT_NEAR(loud[1] / loud[0], 127.0 / 32.0, 0.02 * 127.0 / 32.0);

  start(true);
  play(pack(0x90, 69, 64));
  std::vector<float> out = run(10);
  EXPECT_GT(rms(out.data() + settled, out.size() - settled), 0.1 * loud[0]);
  play(pack(0x90, 69, 0));
  out = run(14);
  // Only the synthesis filter's ringing of the last pulses and the played output's DC
  // blocker letting go of its last value (a 16 ms time constant) remain, far below hearing.
  const std::size_t released = 10 * b;
  EXPECT_LT(rms(out.data() + released, out.size() - released), 1e-6 * loud[0]);
  // Drained: nothing waits in the port.
  MidiMessage m = 0;
  EXPECT_EQ(port_->read(m), 0u);

  // Switched on before any note: note 0 at velocity 0, silence as well.
  start(true);
  out = run(10);
  EXPECT_LT(rms(out.data() + settled, out.size() - settled), 1e-6 * loud[0]);
}

// With the control off the voice keeps its own pitch and loudness although keys arrive.
TEST_F(MidiFrameEngineTest, ControlOffKeepsTheVoice) {
  start(true);
  parameters().setMidiPitch(false);
  std::vector<float> ownPitches;
  const std::vector<float> own = run(20, &ownPitches);

  start(true);
  parameters().setMidiPitch(false);
  play(pack(0x90, 69, 127));
  std::vector<float> pitches;
  const std::vector<float> out = run(20, &pitches);
  EXPECT_EQ(pitches, ownPitches);
  EXPECT_NEAR(rms(out.data(), out.size()), rms(own.data(), own.size()), 0.05 * rms(own.data(), own.size()));
  // Nothing drained while off: the key still waits in the port.
  MidiMessage m = 0;
  ASSERT_EQ(port_->read(m), 1u);
  EXPECT_EQ(m, pack(0x90, 69, 127));
}

// A key from the port has no time within the block: it is heard in the very next block
// played, fading in across it (the frame that answers it is cross-faded with one made
// before it came), and at its level in the block after, with either excitation; in
// direct mode from the next block played on. Its release likewise, a block later at most.
TEST_F(MidiFrameEngineTest, AKeyFromThePortIsAnsweredInTheNextBlockPlayed) {
  const std::vector<float> vowel = tone_measure::steadyVowel(22050.0, 2.0);
  auto run = [&](int blocks) { return engine_driver::runLooped(*engine_, vowel, blocks, next_); };
  for (bool instrument : {false, true}) {
    for (bool ola : {true, false}) {
      SCOPED_TRACE(std::string(instrument ? "instrument" : "classic") + (ola ? " overlap-add" : " direct"));
      start(ola);
      parameters().setInstrument(instrument);
      const std::size_t b = block();
      run(4);  // settled, silent: no key yet
      play(pack(0x90, 69, 100));
      std::vector<float> out = run(6);
      // The block played by the call that takes the key answers the frame before: silent.
      EXPECT_EQ(rms(out.data(), b), 0.0);
      const double steady = rms(out.data() + 3 * b, 3 * b);
      ASSERT_GT(steady, 0.0);
      if (ola) {
        const double rising = rms(out.data() + b, b / 4), risen = rms(out.data() + b + 3 * b / 4, b / 4);
        EXPECT_GT(rms(out.data() + b, b), 0.2 * steady);
        EXPECT_LT(rising, risen);
      } else {
        EXPECT_GT(rms(out.data() + b, b / 8), 0.5 * steady);  // at once, the attack aside
      }
      EXPECT_NEAR(rms(out.data() + 2 * b, b) / steady, 1.0, 0.35);
      play(pack(0x80, 69, 0));
      out = run(5);
      EXPECT_GT(rms(out.data(), b), 0.5 * steady);  // still the frame made before the release
      // Then the release (20 ms), the filter's ringing and the DC blocker letting go.
      EXPECT_LT(rms(out.data() + 2 * b, b), 0.05 * steady);
      EXPECT_LT(rms(out.data() + 4 * b, b), 0.005 * steady);
    }
  }
}

}  // namespace
