// How the synth plays the keys: the wheel's full bend is the range and a new position is
// reached over the ramp, not at once; which held notes sound under each priority, and
// which one a voice goes back to; the channel; attack, release and glide take their
// times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "midi/note_player.h"

namespace {

constexpr MidiMessage pack(unsigned status, unsigned data1 = 0, unsigned data2 = 0) {
  return status | data1 << 8 | data2 << 16;
}
constexpr double kRate = 48000.0;

NotePlayer playerWith(NotePlayerSettings s, int ramp = 1) {
  NotePlayer p;
  p.configure(s, kRate, ramp);
  return p;
}

void steps(NotePlayer& p, int n) {
  for (int i = 0; i < n; ++i) p.step();
}

// The keys of the voices that hold a key, in order.
std::set<int> sounding(const NotePlayer& p) {
  std::set<int> keys;
  for (int i = 0; i < kMaxVoices; ++i)
    if (p.voice(i).active && p.voice(i).held) keys.insert(p.voice(i).key);
  return keys;
}

TEST(NotePlayer, FullBendIsTheRangeAndTheWheelMovesOverTheRamp) {
  for (double range : {2.0, 7.0, 12.0, 24.0}) {
    NotePlayerSettings s;
    s.bendRange = range;
    NotePlayer p = playerWith(s, 1024);
    p.receive(pack(0x90, 60, 64));
    p.receive(pack(0xE0, 0, 0));  // full down
    p.step();
    // One sample in: a 1024th of the way, not the whole bend at once.
    EXPECT_NEAR(p.voice(0).semitones, 60.0 - range / 1024.0, 1e-9);
    steps(p, 511);
    EXPECT_NEAR(p.voice(0).semitones, 60.0 - range / 2.0, 1e-9);
    steps(p, 512);
    EXPECT_DOUBLE_EQ(p.voice(0).semitones, 60.0 - range);
    p.receive(pack(0xE0, 127, 127));  // full up: (8191 / 8192) of the range
    steps(p, 1024);
    EXPECT_NEAR(p.voice(0).semitones, 60.0 + range * 8191.0 / 8192.0, 1e-9);
    p.receive(pack(0xE0, 0, 64));  // the centre
    steps(p, 1024);
    EXPECT_NEAR(p.voice(0).semitones, 60.0, 1e-9);
  }
}

TEST(NotePlayer, EachPriorityKeepsItsNotesAndAVoiceGoesBackToTheBestHeldOne) {
  // Keys pressed in this order with two voices; which two sound, and after releasing the
  // first key pressed that sounds, which two.
  const int keys[] = {60, 72, 48, 66};
  struct Case { NotePriority priority; std::set<int> held, afterRelease; int released; };
  const Case cases[] = {
      {NotePriority::Last, {48, 66}, {72, 66}, 48},
      {NotePriority::Oldest, {60, 72}, {72, 48}, 60},
      {NotePriority::High, {72, 66}, {72, 60}, 66},
      {NotePriority::Low, {60, 48}, {48, 66}, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.priority));
    NotePlayerSettings s;
    s.voices = 2;
    s.priority = c.priority;
    NotePlayer p = playerWith(s);
    for (int k : keys) {
      p.receive(pack(0x90, static_cast<unsigned>(k), 100));
      p.step();
    }
    EXPECT_EQ(sounding(p), c.held);
    p.receive(pack(0x80, static_cast<unsigned>(c.released), 0));
    p.step();
    EXPECT_EQ(sounding(p), c.afterRelease);
  }
}

TEST(NotePlayer, OneVoiceGoesBackToTheLastHeldKeyWithoutANewAttack) {
  NotePlayerSettings s;
  s.attackMs = 10.0;
  NotePlayer p = playerWith(s);
  p.receive(pack(0x90, 60, 64));
  steps(p, 1000);
  p.receive(pack(0x90, 67, 64));
  steps(p, 10);
  EXPECT_EQ(sounding(p), std::set<int>{67});
  EXPECT_DOUBLE_EQ(p.voice(0).envelope, 1.0);  // legato: the envelope stays up
  p.receive(pack(0x90, 67, 0));  // a note-on of velocity 0 releases
  p.step();
  EXPECT_EQ(sounding(p), std::set<int>{60});
  EXPECT_DOUBLE_EQ(p.voice(0).envelope, 1.0);
}

TEST(NotePlayer, TheChosenChannelAloneIsHeard) {
  NotePlayerSettings s;
  s.voices = 4;
  s.channel = 3;
  NotePlayer p = playerWith(s);
  p.receive(pack(0x90, 60, 64));  // channel 1
  p.receive(pack(0x92, 62, 64));  // channel 3
  p.receive(pack(0x9F, 64, 64));  // channel 16
  p.receive(pack(0xE0, 0, 0));    // a wheel on channel 1
  steps(p, 10);
  EXPECT_EQ(sounding(p), std::set<int>{62});
  EXPECT_DOUBLE_EQ(p.wheelSemitones(), 0.0);
  p.receive(pack(0x80, 62, 0));  // a note-off on channel 1 does not end it
  p.step();
  EXPECT_EQ(sounding(p), std::set<int>{62});
}

// All notes off (controller 123) lets every key go, the waiting ones too: the voices
// then release, and a key played afterwards starts afresh; on another channel than the
// chosen one it is not heard.
TEST(NotePlayer, AllNotesOffLetsEveryKeyGo) {
  NotePlayerSettings s;
  s.voices = 2;
  s.channel = 1;
  NotePlayer p = playerWith(s);
  for (int key : {60, 64, 67}) p.receive(pack(0x90, key, 100));  // 67 waits for a voice
  steps(p, 10);
  EXPECT_EQ(sounding(p), (std::set<int>{64, 67}));
  p.receive(pack(0xB1, 123, 0));  // channel 2: not heard
  p.step();
  EXPECT_EQ(sounding(p), (std::set<int>{64, 67}));
  p.receive(pack(0xB0, 123, 0));
  p.step();
  EXPECT_TRUE(sounding(p).empty());
  steps(p, static_cast<int>(kRate));  // the release runs out
  for (int i = 0; i < kMaxVoices; ++i) EXPECT_FALSE(p.voice(i).active) << i;
  // Nothing waits: a note-off of the key that waited brings nothing back, a new key sounds.
  p.receive(pack(0x80, 60, 0));
  p.receive(pack(0x90, 62, 100));
  p.step();
  EXPECT_EQ(sounding(p), std::set<int>{62});
}

TEST(NotePlayer, AttackReleaseAndGlideTakeTheirTimes) {
  NotePlayerSettings s;
  s.attackMs = 10.0;
  s.releaseMs = 100.0;
  s.glideMs = 50.0;
  NotePlayer p = playerWith(s);
  const int attack = static_cast<int>(0.010 * kRate), release = static_cast<int>(0.100 * kRate),
            glide = static_cast<int>(0.050 * kRate);
  p.receive(pack(0x90, 60, 128 / 2));
  steps(p, attack / 2);
  EXPECT_NEAR(p.voice(0).envelope, 0.5, 1e-3);
  EXPECT_DOUBLE_EQ(p.voice(0).semitones, 60.0);  // the first note has nowhere to glide from
  steps(p, attack / 2);
  EXPECT_NEAR(p.voice(0).level, 1.0, 1e-9);
  p.receive(pack(0x90, 72, 64));  // glides from 60 to 72 in 50 ms
  steps(p, glide / 4);
  EXPECT_NEAR(p.voice(0).semitones, 63.0, 0.01);
  steps(p, glide);
  EXPECT_DOUBLE_EQ(p.voice(0).semitones, 72.0);
  p.receive(pack(0x80, 72, 0));
  p.receive(pack(0x80, 60, 0));
  steps(p, release / 2);
  EXPECT_NEAR(p.voice(0).envelope, 0.5, 1e-3);
  EXPECT_TRUE(p.voice(0).active);
  steps(p, release / 2 + 1);
  EXPECT_FALSE(p.voice(0).active);
  EXPECT_EQ(p.loudness(), 0.0);
}

TEST(NotePlayer, NamesOfThePriorities) {
  NotePriority got = NotePriority::Last;
  const std::pair<const char*, NotePriority> names[] = {{"last", NotePriority::Last}, {"oldest", NotePriority::Oldest},
                                                        {"high", NotePriority::High}, {"low", NotePriority::Low}};
  for (const auto& [name, want] : names) {
    EXPECT_TRUE(notePriorityFromName(name, got)) << name;
    EXPECT_EQ(got, want);
  }
  for (const char* bad : {"", "Last", "newest", "high "}) EXPECT_FALSE(notePriorityFromName(bad, got)) << bad;
}

}  // namespace
