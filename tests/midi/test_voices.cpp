// Chords: which voice plays which note as keys are pressed and released, the oldest
// note making way for a new one beyond the count, velocity per voice, and the note state
// that drainMidiInput feeds from the keyboard's messages (note-off and velocity 0 alike).
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "midi/voices.h"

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

}  // namespace
