// Chords: which voice plays which note as keys are pressed and released, the oldest
// note making way for a new one beyond the count, velocity per voice, and the note state
// that MidiNoteState::drain feeds from the keyboard's messages (note-off and velocity 0 alike).
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <memory>

#include "midi/midi_in_port.h"
#include "midi/midi_note_state.h"
#include "midi/midi_pitch.h"
#include "midi/voices.h"
#include "tests/midi/fake_midi_service.h"

namespace {

std::multiset<unsigned> soundingNotes(const VoiceBank& bank) {
  std::multiset<unsigned> notes;
  for (int i = 0; i < bank.count(); ++i)
    if (bank.voice(i).sounding) notes.insert(bank.voice(i).note);
  return notes;
}

struct Step {
  bool press;
  unsigned note;
  std::multiset<unsigned> expect;
};

TEST(VoiceBank, PressReleaseAndOldestNoteStealing) {
  struct Case {
    const char* what;
    int count;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"three held notes in three voices", 3,
       {{true, 60, {60}}, {true, 64, {60, 64}}, {true, 67, {60, 64, 67}},
        {false, 64, {60, 67}}, {false, 60, {67}}, {false, 67, {}}}},
      {"a fourth note takes the oldest's voice", 3,
       {{true, 60, {60}}, {true, 64, {60, 64}}, {true, 67, {60, 64, 67}},
        {true, 72, {64, 67, 72}}, {true, 76, {67, 72, 76}}}},
      {"a pressed-again note counts as the newest", 2,
       {{true, 60, {60}}, {true, 64, {60, 64}}, {true, 60, {60, 64}}, {true, 67, {60, 67}}}},
      {"a freed voice is used before stealing", 2,
       {{true, 60, {60}}, {true, 64, {60, 64}}, {false, 60, {64}}, {true, 67, {64, 67}}}},
      {"one voice: the newest note only", 1,
       {{true, 60, {60}}, {true, 64, {64}}, {false, 60, {64}}, {false, 64, {}}}},
      {"releasing a note that is not sounding changes nothing", 4,
       {{true, 60, {60}}, {false, 61, {60}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VoiceBank bank;
    bank.setCount(c.count);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (s.press) bank.press(s.note, 100); else bank.release(s.note);
      EXPECT_EQ(soundingNotes(bank), s.expect) << "step " << i;
      EXPECT_EQ(bank.sounding(), static_cast<int>(s.expect.size()));
    }
  }
}

TEST(VoiceBank, VelocityPerVoiceAndTheCountClamped) {
  VoiceBank bank;
  bank.setCount(4);
  const int a = bank.press(60, 30);
  const int b = bank.press(64, 120);
  EXPECT_NE(a, b);
  EXPECT_EQ(bank.voice(a).velocity, 30u);
  EXPECT_EQ(bank.voice(b).velocity, 120u);
  EXPECT_EQ(bank.press(60, 90), a);  // the same note keeps its voice, with the new velocity
  EXPECT_EQ(bank.voice(a).velocity, 90u);
  bank.setCount(0);
  EXPECT_EQ(bank.count(), 1);
  EXPECT_EQ(bank.sounding(), 0);  // a change of count releases everything
  bank.setCount(99);
  EXPECT_EQ(bank.count(), kMaxVoices);
  for (unsigned n = 0; n < 20; ++n) bank.press(40 + n, 64);
  EXPECT_EQ(bank.sounding(), kMaxVoices);
  EXPECT_EQ(soundingNotes(bank).count(43), 0u);  // the first four made way
  EXPECT_EQ(soundingNotes(bank).count(44), 1u);
}

constexpr MidiMessage pack(unsigned status, unsigned data1 = 0, unsigned data2 = 0) {
  return status | data1 << 8 | data2 << 16;
}

// The keyboard's messages through the port and MidiNoteState::drain into the bank the
// frame engine reads: note-ons, note-offs (0x8n) and velocity-0 note-ons, chords, and which
// voice a new note takes once others have been released.
class KeyboardVoicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_midi::reset();
    port = std::make_unique<MidiInPort>();
    ASSERT_TRUE(port->open(0));
  }
  void TearDown() override {
    port.reset();
    fake_midi::reset();
  }
  void drain(int voices) { notes.drain(*port, voices); }
  std::unique_ptr<MidiInPort> port;
  MidiNoteState notes;
  VoiceBank& voiceBank = notes.voices;
};

TEST_F(KeyboardVoicesTest, NoteOnsAndOffsReachTheBank) {
  struct KeyStep {
    MidiMessage message;
    std::multiset<unsigned> expect;  // notes sounding after the drain
  };
  struct Case {
    const char* what;
    int voices;
    std::vector<KeyStep> steps;
  };
  const std::vector<Case> cases = {
      {"one note on and off (0x80)", 1, {{pack(0x90, 60, 100), {60}}, {pack(0x80, 60, 64), {}}}},
      {"one note on and off (velocity 0)", 1, {{pack(0x91, 62, 90), {62}}, {pack(0x91, 62, 0), {}}}},
      {"a note-off of another note leaves the note on", 1, {{pack(0x90, 60, 100), {60}}, {pack(0x80, 61, 64), {60}}}},
      {"a chord held, then released from the middle out", 3,
       {{pack(0x90, 60, 100), {60}}, {pack(0x90, 64, 100), {60, 64}}, {pack(0x90, 67, 100), {60, 64, 67}},
        {pack(0x80, 64, 0), {60, 67}}, {pack(0x90, 60, 0), {67}}, {pack(0x85, 67, 40), {}}}},
      {"note-offs on any channel release the note", 2,
       {{pack(0x90, 48, 70), {48}}, {pack(0x9A, 52, 70), {48, 52}}, {pack(0x8A, 48, 0), {52}}, {pack(0x83, 52, 0), {}}}},
      {"a released voice is taken before the oldest held one", 2,
       {{pack(0x90, 60, 100), {60}}, {pack(0x90, 64, 100), {60, 64}}, {pack(0x80, 64, 0), {60}},
        {pack(0x90, 67, 100), {60, 67}}, {pack(0x90, 72, 100), {67, 72}}}},
      {"after a release the oldest held note still makes way first", 3,
       {{pack(0x90, 60, 100), {60}}, {pack(0x90, 64, 100), {60, 64}}, {pack(0x90, 67, 100), {60, 64, 67}},
        {pack(0x80, 60, 0), {64, 67}}, {pack(0x90, 69, 100), {64, 67, 69}}, {pack(0x90, 71, 100), {67, 69, 71}},
        {pack(0x80, 69, 0), {67, 71}}, {pack(0x80, 67, 0), {71}}, {pack(0x80, 71, 0), {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    voiceBank.releaseAll();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      ASSERT_TRUE(fake_midi::deliver(MIM_DATA, c.steps[i].message));
      drain(c.voices);
      EXPECT_EQ(soundingNotes(voiceBank), c.steps[i].expect) << "step " << i;
    }
  }
}

// Several messages waiting at one drain act in the order they came.
TEST_F(KeyboardVoicesTest, OneDrainActsInArrivalOrder) {
  for (MidiMessage m : {pack(0x90, 60, 100), pack(0x80, 60, 0), pack(0x90, 60, 50), pack(0x90, 62, 50),
                        pack(0x90, 62, 0), pack(0x90, 65, 80)})
    ASSERT_TRUE(fake_midi::deliver(MIM_DATA, m));
  drain(4);
  EXPECT_EQ(soundingNotes(voiceBank), (std::multiset<unsigned>{60, 65}));
  int on60 = -1;
  for (int i = 0; i < voiceBank.count(); ++i)
    if (voiceBank.voice(i).sounding && voiceBank.voice(i).note == 60) on60 = i;
  ASSERT_GE(on60, 0);
  EXPECT_EQ(voiceBank.voice(on60).velocity, 50u);  // the second press, after the note-off
}

}  // namespace
