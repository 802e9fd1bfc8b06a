// How the built-in synth plays the keyboard: which notes sound (up to 16 at once, chosen
// by a priority when more are held), each note's pitch in semitones with its glide and
// the wheel, and its loudness with velocity, attack and release. Plain state on the
// thread that plays; receive() and step() allocate nothing and never block.
#pragma once

#include <cstdint>

#include "midi/midi_message.h"
#include "midi/voices.h"

// Which held notes sound when more are held than there are voices (and which note a
// single voice goes back to when its note is released).
enum class NotePriority : std::int32_t { Last = 0, Oldest, High, Low };

// The priority named `text` ("last", "oldest", "high", "low"); false when none is.
bool notePriorityFromName(const char* text, NotePriority& priority);

struct NotePlayerSettings {
  int voices = 1;                  // 1 ... kMaxVoices
  NotePriority priority = NotePriority::Last;
  int channel = 0;                 // 1 ... 16, or 0 for every channel
  double bendRange = 12.0;         // semitones at full bend, > 0
  double attackMs = 2.0;           // >= 0: the rise from silence to the note's level
  double releaseMs = 20.0;         // >= 0: the fall from the note's level to silence
  double glideMs = 0.0;            // >= 0: a new note slides from the last note's pitch
};

struct PlayerVoice {
  bool active = false;     // sounding, or still releasing
  bool held = false;       // its key is down
  int key = 0;             // the MIDI note it plays, 0 ... 127
  double semitones = 0.0;  // the pitch as a MIDI note number, glide and wheel included
  double level = 0.0;      // velocity / 64 times the envelope, 0 ... 2
  double velocity = 0.0;   // velocity / 64
  double envelope = 0.0;   // 0 ... 1
  double glideFrom = 0.0;  // the glide's start and how far it has gone (0 ... 1)
  double glided = 1.0;
  std::uint64_t age = 0;   // higher is newer
};

class NotePlayer {
 public:
  // The settings and the rate they are timed at (> 0); the wheel moves to a new position
  // over `wheelRampSamples` (>= 1). Held notes keep sounding. Allocates nothing.
  void configure(const NotePlayerSettings& settings, double sampleRate, int wheelRampSamples);

  // One message at the current sample: note-on (a velocity of 0 releases), note-off,
  // pitch bend and all notes off (controller 123) on the chosen channel; everything else
  // is ignored. Data bytes are cut to
  // seven bits.
  void receive(MidiMessage message);

  // Moves envelopes, glides and the wheel on by one sample.
  void step();

  const PlayerVoice& voice(int index) const { return voices_[index]; }  // 0 ... kMaxVoices - 1
  // The chord's level: the square root of the sum of the voices' levels squared.
  double loudness() const;
  double wheelSemitones() const { return wheel_; }

  // Nothing held, nothing sounding, the wheel centred.
  void reset();

 private:
  void press(int key, double velocity);
  void release(int key);
  void start(int slot, int key, double velocity);
  // Whether `a` is preferred to `b` (ages and keys) under the priority.
  bool prefers(std::uint64_t ageA, int keyA, std::uint64_t ageB, int keyB) const;
  int voiceCount() const { return settings_.voices; }

  NotePlayerSettings settings_;
  double attackStep_ = 1.0, releaseStep_ = 1.0, glideStep_ = 1.0;
  int wheelRamp_ = 1;
  PlayerVoice voices_[kMaxVoices];
  // Keys held, with velocity and age; those that lost their voice wait here for one.
  bool down_[128] = {};
  double downVelocity_[128] = {};
  std::uint64_t downAge_[128] = {};
  std::uint64_t presses_ = 0;
  double lastPitch_ = -1.0;  // the newest note's pitch, where a glide starts (-1: none yet)
  double wheel_ = 0.0, wheelTarget_ = 0.0, wheelStep_ = 0.0;
  int wheelLeft_ = 0;
};
