// Pitch and loudness from the keyboard: the note table, the note state that
// MidiNoteState::drain builds from the port's messages, what apply makes of it, and how
// the frame engine takes it (drained only while MIDI pitch control is on).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/frame_engine.h"
#include "midi/midi_in_port.h"
#include "midi/midi_note_state.h"
#include "midi/midi_pitch.h"
#include "tests/midi/fake_midi_service.h"

namespace {

// Follows keyboard messages from the fake service through the port's buffer into MidiNoteState,
// and from there into a pitch period and a gain. The fixture opens a port; play delivers a message
// into it, and drain moves what waits into the note state, which carries over from one drain to
// the next until it is reset. EngineMidiTest builds on the same fixture but lets FrameEngine do
// the draining inside process, and judges it by the loudness of its output and by what is left in
// the port. The test of apply needs no port, as it sets the note state's fields directly.
constexpr MidiMessage pack(unsigned status, unsigned data1 = 0, unsigned data2 = 0) {
  return status | data1 << 8 | data2 << 16;
}

TEST(NoteFrequencies, EqualTemperedFromA440RoundedToHundredths) {
  // Goes to 128, one entry past the highest MIDI note, 127.
  for (int n = 0; n <= 128; ++n) {
    const double exact = 440.0 * std::pow(2.0, (n - 69) / 12.0);
    // Rounding happens in double before the cast, so exact equality can be asked for: note 60 is
    // 261.6256 Hz and is stored as 261.63f.
    EXPECT_EQ(noteFrequencies[n], static_cast<float>(std::round(exact * 100.0) / 100.0)) << n;
  }
  // Literal values check the table without relying on the formula above.
  const struct { int note; float hz; } rows[] = {
      {0, 8.18f},      {1, 8.66f},      {2, 9.18f},          {57, 220.0f},         {60, 261.63f},
      {69, 440.0f},    {81, 880.0f},    {127, 12543.85f},    {128, 13289.75f}};
  for (const auto& r : rows) EXPECT_EQ(noteFrequencies[r.note], r.hz) << r.note;
}

// A port on the fake service, a note state of zero.
class MidiPitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_midi::reset();
    port = std::make_unique<MidiInPort>();
    ASSERT_TRUE(port->open(0));
  }
  void TearDown() override {
    // The port is a member and would outlive TearDown; it is destroyed first because its
    // destructor still makes reset and close calls on the fake.
    port.reset();
    fake_midi::reset();
  }
  // A failed assertion here leaves only this helper; the calling test goes on, marked as failed.
  static void play(MidiMessage m) { ASSERT_TRUE(fake_midi::deliver(MIM_DATA, m)); }
  void drain() { notes.drain(*port, 1); }
  // Asking has a cost: if a message is waiting, this takes the oldest one out of the port.
  bool portEmpty() {
    MidiMessage m = 0;
    return port->read(m) == 0;
  }
  std::unique_ptr<MidiInPort> port;
  MidiNoteState notes;
};

// Each step delivers one message, drains, and gives the note state expected afterwards.
struct Step {
  MidiMessage message;
  std::int32_t notesHeld;
  // This is the stored form, not the delivered one: a releasing note-off pack(0x85, 67, 127) is
  // expected as the velocity-0 note-on pack(0x95, 67, 0).
  MidiMessage lastNoteMessage;
};
struct NoteCase {
  const char* what;
  std::vector<Step> steps;
};

TEST_F(MidiPitchTest, NoteStateFollowsNoteOnsAndVelocityZeroReleases) {
  // A press adds one to notesHeld and becomes the last note. A release subtracts one and replaces
  // the last note only if the count is then zero or less. The count does not know which keys are
  // down: after 60 and 64, releasing 64 leaves 1 held and 64 still the last note, although 60 is
  // the key being held.
  std::vector<NoteCase> cases = {
      {"release of a second key keeps its note while the first is held",
       {{pack(0x90, 60, 100), 1, pack(0x90, 60, 100)},
        {pack(0x90, 64, 90), 2, pack(0x90, 64, 90)},
        {pack(0x90, 64, 0), 1, pack(0x90, 64, 90)}}},
      {"release of the last key takes the release message (silence)",
       {{pack(0x90, 60, 100), 1, pack(0x90, 60, 100)},
        {pack(0x90, 60, 0), 0, pack(0x90, 60, 0)}}},
      {"note-off releases as a velocity-0 note-on of its channel does",
       {{pack(0x90, 60, 100), 1, pack(0x90, 60, 100)},
        {pack(0x92, 62, 80), 2, pack(0x92, 62, 80)},
        {pack(0x80, 60, 64), 1, pack(0x92, 62, 80)},
        {pack(0x82, 62, 0), 0, pack(0x92, 62, 0)}}},
      {"note-off of the only key silences with its own note and channel",
       {{pack(0x95, 67, 90), 1, pack(0x95, 67, 90)},
        {pack(0x85, 67, 127), 0, pack(0x95, 67, 0)}}},
      {"more note-offs than presses go below zero like velocity-0 releases",
       {{pack(0x8C, 50, 10), -1, pack(0x9C, 50, 0)},
        {pack(0x90, 51, 70), 0, pack(0x90, 51, 70)},
        {pack(0x80, 51, 0), -1, pack(0x90, 51, 0)}}},
      {"more releases than presses go below zero",
       {{pack(0x90, 60, 0), -1, pack(0x90, 60, 0)},
        {pack(0x90, 61, 0), -2, pack(0x90, 61, 0)},
        {pack(0x90, 62, 50), -1, pack(0x90, 62, 50)},
        {pack(0x90, 62, 0), -2, pack(0x90, 62, 0)}}},
      {"other kinds are dropped",
       {{pack(0x90, 60, 100), 1, pack(0x90, 60, 100)},
        {pack(0xB0, 64, 127), 1, pack(0x90, 60, 100)},
        {pack(0xC0, 5), 1, pack(0x90, 60, 100)},
        {pack(0xA0, 60, 30), 1, pack(0x90, 60, 100)},
        {pack(0xD0, 30), 1, pack(0x90, 60, 100)},
        {pack(0xF8), 1, pack(0x90, 60, 100)}}},
      {"data bytes beyond seven bits are masked",
       {{pack(0x90, 0xC5, 0xFF), 1, pack(0x90, 0x45, 0x7F)},
        {pack(0x90, 0xC5, 0x80), 0, pack(0x90, 0x45, 0x00)}}},
  };
  NoteCase channels{"all sixteen channels act on one note state", {}};
  // Sixteen presses on sixteen channels raise one shared count from 1 to 16.
  for (unsigned c = 0; c < 16; ++c)
    channels.steps.push_back({pack(0x90 | c, 40 + c, 10 + c), std::int32_t(c) + 1, pack(0x90 | c, 40 + c, 10 + c)});
  // The releases bring the count from 15 down to 0. The last press, pack(0x9F, 55, 25), stays the
  // last note until the final release, which reaches zero and so stores its own velocity 0.
  for (unsigned c = 0; c < 16; ++c)
    channels.steps.push_back({pack(0x90 | c, 40 + c, 0), 15 - std::int32_t(c),
                              c == 15 ? pack(0x9F, 55, 0) : pack(0x9F, 55, 25)});
  cases.push_back(channels);

  for (const NoteCase& nc : cases) {
    SCOPED_TRACE(nc.what);
    // Some cases end below zero, so the state must start afresh for each one; the port is already
    // empty, since each step drains it.
    notes.reset();
    for (std::size_t i = 0; i < nc.steps.size(); ++i) {
      const Step& s = nc.steps[i];
      play(s.message);
      drain();
      EXPECT_EQ(notes.notesHeld, s.notesHeld) << "step " << i;
      EXPECT_EQ(notes.lastNoteMessage, s.lastNoteMessage) << "step " << i;
      EXPECT_EQ(notes.pitchBend, 0.0f) << "step " << i;
    }
  }
}

TEST_F(MidiPitchTest, PitchBendFromItsTwoDataBytes) {
  // The second data byte is the coarse part and the first counts in 128ths: bend = data2 + data1 /
  // 128 - 64. For 32 and 64 that is 64 + 0.25 - 64 = 0.25. These values are exact in a float, so
  // they are compared without a tolerance.
  const struct { MidiMessage message; float bend; } cases[] = {
      {pack(0xE0, 0, 64), 0.0f},
      {pack(0xE0, 0, 0), -64.0f},
      {pack(0xE0, 127, 127), 64.0f - 1.0f / 128.0f},
      {pack(0xE0, 32, 64), 0.25f},
      {pack(0xE7, 1, 65), 1.0f + 1.0f / 128.0f},   // any channel
      {pack(0xEF, 0xFF, 0xFF), 64.0f - 1.0f / 128.0f},  // masked to 127, 127
  };
  for (const auto& c : cases) {
    // 99 lies outside the range of the wheel, so a bend that was not written shows up, even in the
    // row that expects 0.
    notes.pitchBend = 99.0f;
    play(c.message);
    drain();
    EXPECT_EQ(notes.pitchBend, c.bend) << std::hex << c.message;
    EXPECT_EQ(notes.notesHeld, 0);
    EXPECT_EQ(notes.lastNoteMessage, 0u);
  }
}

TEST_F(MidiPitchTest, OneDrainTakesEverythingWaiting) {
  play(pack(0x90, 60, 100));
  play(pack(0xE0, 0, 0));
  play(pack(0x90, 67, 70));
  drain();
  EXPECT_TRUE(portEmpty());
  EXPECT_EQ(notes.notesHeld, 2);
  EXPECT_EQ(notes.lastNoteMessage, pack(0x90, 67, 70));
  // The bend arrived between the two notes, and the later note leaves it in place.
  EXPECT_EQ(notes.pitchBend, -64.0f);
}

// The engine with the port: what it plays over a steady vowel-like input, block by block.
class EngineMidiTest : public MidiPitchTest {
 protected:
  void SetUp() override {
    // The base goes first: it resets the fake and opens the port that these tests hand to the
    // engine.
    MidiPitchTest::SetUp();
    std::string error;
    ASSERT_TRUE(engine.prepare(22050, 1024, FrameMode::OverlapAdd, EngineConfig{}, error)) << error;
  }
  // RMS of what the engine plays for the next block of a 150 Hz buzz.
  double block() {
    std::vector<float> in(1024), out(1024);
    // t keeps counting across calls, so successive blocks form one continuous signal without a
    // jump in phase at their borders.
    for (int i = 0; i < 1024; ++i, ++t)
      in[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 150.0 * t / 22050.0) +
                                                           0.1 * std::sin(2.0 * M_PI * 450.0 * t / 22050.0));
    engine.process(in.data(), nullptr, out.data(), 1024);
    double sum = 0.0;
    for (float v : out) sum += double(v) * v;
    return std::sqrt(sum / 1024.0);
  }
  FrameEngine engine;
  long t = 0;
};

TEST_F(EngineMidiTest, ControlOffLeavesMessagesWaitingAndTheAnalysisSounding) {
  EngineSettings s;
  s.midiPort = port.get();
  s.midiPitch = false;
  engine.parameters().store(s);
  play(pack(0x90, 60, 100));
  // The output of the first four blocks is discarded, so the check does not rest on how the engine
  // starts up.
  for (int k = 0; k < 4; ++k) block();
  EXPECT_GT(block(), 1e-3);  // the voice's own pitch, no keyboard
  EXPECT_FALSE(portEmpty()) << "the message waits while the control is off";
  play(pack(0x90, 60, 100));  // portEmpty() took the first: one waits again
  engine.parameters().setMidiPitch(true);
  block();
  EXPECT_TRUE(portEmpty()) << "the backlog is read once the control is back on";
}

TEST_F(EngineMidiTest, ControlOnWithoutANoteOrAPortIsSilent) {
  EngineSettings s;
  s.midiPitch = true;  // no port: nothing read, no note, velocity 0
  engine.parameters().store(s);
  for (int k = 0; k < 3; ++k) block();
  // Exact zero is expected because a last note of 0 has velocity 0, which multiplies the gain by 0
  // rather than just making it small.
  EXPECT_EQ(block(), 0.0);
  engine.parameters().setMidiPort(port.get());
  play(pack(0x90, 69, 64));
  for (int k = 0; k < 3; ++k) block();
  EXPECT_GT(block(), 1e-5);  // the note sounds once its port is there
}

TEST(ApplyMidiPitch, PeriodFromNoteAndBendGainFromVelocity) {
  struct Case {
    const char* what;
    double rate;
    MidiMessage lastNote;
    float bend;
    float gain;        // as analysed
    float expectGain;
    float expectPitch;
    float tolerance;   // on the pitch
  };
  // The pitch is a period in samples, cut to a whole number: 22050 / 440 = 50.11 gives 50, and a
  // rate below the note's frequency gives 0. The gain is scaled by velocity / 64, so 127 turns 0.5
  // into 0.9921875 and 64 changes nothing. The wheel acts on the period already cut: 50 becomes
  // 24.9354 at the top and 100.2677 at the bottom, a factor of about 2.005 either way.
  const Case cases[] = {
      {"note 69 at 22050 Hz: 22050 / 440 truncated", 22050, pack(0x90, 69, 64), 0.0f, 0.3f, 0.3f, 50.0f, 0.0f},
      {"note 60 at 22050 Hz: 84.28 truncated", 22050, pack(0x90, 60, 64), 0.0f, 0.3f, 0.3f, 84.0f, 0.0f},
      {"before any note: note 0, velocity 0", 22050, 0, 0.0f, 0.3f, 0.0f, 2695.0f, 0.0f},
      {"velocity 127 nearly doubles", 22050, pack(0x93, 69, 127), 0.0f, 0.5f, 0.9921875f, 50.0f, 0.0f},
      {"velocity 32 halves", 22050, pack(0x90, 69, 32), 0.0f, 0.5f, 0.25f, 50.0f, 0.0f},
      {"release message silences", 22050, pack(0x90, 69, 0), 0.0f, 0.5f, 0.0f, 50.0f, 0.0f},
      {"wheel at the top: an octave up, a little more", 22050, pack(0x90, 69, 64), 64.0f - 1.0f / 128.0f, 0.3f, 0.3f, 24.9354f, 1e-3f},
      {"wheel at the bottom: an octave down, a little less", 22050, pack(0x90, 69, 64), -64.0f, 0.3f, 0.3f, 100.2677f, 1e-3f},
      {"a quarter step of the wheel", 22050, pack(0x90, 60, 64), 0.25f, 0.3f, 0.3f, 83.7720f, 1e-3f},
      {"note 127 above an 8000 Hz rate: unpitched", 8000, pack(0x90, 127, 64), 0.0f, 0.3f, 0.3f, 0.0f, 0.0f},
      {"note 69 at 44100 Hz: 100.23 truncated", 44100, pack(0x90, 69, 64), 0.0f, 0.3f, 0.3f, 100.0f, 0.0f},
      {"out-of-range note byte is masked (0xC5 -> 69)", 22050, pack(0x90, 0xC5, 0x40), 0.0f, 0.3f, 0.3f, 50.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MidiNoteState notes;
    notes.lastNoteMessage = c.lastNote;
    notes.pitchBend = c.bend;
    float gain = c.gain;
    // No row expects this value, so a pitch left untouched fails.
    float pitch = 123.5f;  // the analysed pitch is replaced
    notes.apply(gain, pitch, static_cast<float>(c.rate));
    EXPECT_FLOAT_EQ(gain, c.expectGain);
    EXPECT_NEAR(pitch, c.expectPitch, c.tolerance);
  }
}

}  // namespace
