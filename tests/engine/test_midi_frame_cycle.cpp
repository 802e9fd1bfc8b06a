// A MIDI keyboard playing the resynthesis, through the real frame cycle: the offline
// stream plays the audio thread's role over real speech while a fake MIDI service delivers
// the keys, and the played output is measured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/app_state.h"
#include "audio/block_exchange.h"
#include "cycle/frame_cycle.h"
#include "cycle/offline_stream.h"
#include "dsp/lpc.h"
#include "tests/midi/fake_midi_service.h"
#include "midi/midi_in_port.h"
#include "tests/midi/midi_measure.h"
#include "tests/support/speech.h"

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

class MidiFrameCycleTest : public ::testing::Test {
 protected:
  void TearDown() override { finish(); }

  // Fresh state, the offline stream in the given mode, a port on the fake service and
  // MIDI pitch control on.
  void start(bool ola) {
    finish();
    fake_midi::reset();
    resetAppState();
    resetBlockExchange();
    app.olaEnabled = ola;
    ASSERT_TRUE(initFrameCycle(requestedBlockSize()));
    app.midiPort = new MidiInPort;
    ASSERT_TRUE(app.midiPort->open(0));
    app.midiPitchEnabled = true;
    next_ = 0;
  }
  void finish() {
    delete app.midiPort;
    app.midiPort = nullptr;
    delete app.lpc;
    app.lpc = nullptr;
    resetAppState();
    fake_midi::reset();
  }
  static void play(MidiMessage m) { ASSERT_TRUE(fake_midi::deliver(MIM_DATA, m)); }

  // Runs `blocks` audio periods of speech (looping it) and returns what was played; the
  // pitch each cycle returned goes to `pitches`.
  std::vector<float> run(int blocks, std::vector<float>* pitches = nullptr) {
    const unsigned b = adoptedBlockSize();
    std::vector<float> out(static_cast<std::size_t>(blocks) * b);
    std::vector<float> captured(b);
    for (int k = 0; k < blocks; ++k) {
      for (unsigned i = 0; i < b; ++i) captured[i] = speech()[(next_ + i) % speech().size()];
      next_ += b;
      const float p = runOfflineBlock(captured.data(), out.data() + static_cast<std::size_t>(k) * b);
      if (pitches) pitches->push_back(p);
    }
    return out;
  }

  std::size_t next_ = 0;
};

// The note's period (22050 / 440 truncated: 50), bent by the wheel, then divided by the
// pitch factor for the synthesis; the cycle returns the period before that division.
TEST_F(MidiFrameCycleTest, NoteSetsThePeriodOfThePlayedVoice) {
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
    app.pitchFactor = c.pitchFactor;
    play(c.note);
    play(c.bend);
    std::vector<float> pitches;
    const std::vector<float> out = run(24, &pitches);
    for (float p : pitches) ASSERT_NEAR(p, c.returned, 1e-3f);
    // Skip the fade-in; measure well past it.
    const std::size_t from = 8 * adoptedBlockSize();
    EXPECT_NEAR(periodOf(out.data() + from, out.size() - from, 15, 260), c.period, 1) << c.what;
  }
}

// Velocity scales the analysed gain (the synthesis is linear in it), a velocity-0 note-on
// releasing the only held key silences the voice, and each cycle takes the messages that
// arrived since the one before.
TEST_F(MidiFrameCycleTest, VelocitySetsLoudnessAndTheReleaseSilences) {
  const unsigned b = adoptedBlockSize();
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
  EXPECT_EQ(app.notesHeld, 0);

  // Switched on before any note: note 0 at velocity 0, silence as well.
  start(true);
  out = run(10);
  EXPECT_LT(rms(out.data() + settled, out.size() - settled), 1e-6 * loud[0]);
}

// With the control off the voice keeps its own pitch and loudness although keys arrive.
TEST_F(MidiFrameCycleTest, ControlOffKeepsTheVoice) {
  start(true);
  app.midiPitchEnabled = false;
  std::vector<float> ownPitches;
  const std::vector<float> own = run(20, &ownPitches);

  start(true);
  app.midiPitchEnabled = false;
  play(pack(0x90, 69, 127));
  std::vector<float> pitches;
  const std::vector<float> out = run(20, &pitches);
  EXPECT_EQ(pitches, ownPitches);
  EXPECT_NEAR(rms(out.data(), out.size()), rms(own.data(), own.size()), 0.05 * rms(own.data(), own.size()));
  EXPECT_EQ(app.notesHeld, 0);  // nothing drained while off
}

}  // namespace
