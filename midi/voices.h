// Chords: up to 16 held notes, each with its own velocity; a new note beyond the count
// takes the place of the oldest one. Fed by MidiNoteState::drain; read by the frame
// engine, on the thread that owns it; nothing allocates.
#pragma once

#include <cstdint>

constexpr int kMaxVoices = 16;

struct Voice {
  bool sounding = false;
  unsigned note = 0;       // 0 ... 127
  unsigned velocity = 0;   // 1 ... 127 while sounding
  std::uint64_t age = 0;   // order of the presses: higher is newer
};

class VoiceBank {
 public:
  // Number of voices, clamped to 1 ... kMaxVoices; releases every voice when it changes.
  void setCount(int count);
  int count() const { return count_; }

  // A note-on with velocity 1 ... 127: a voice already on the note takes the new
  // velocity and counts as the newest; otherwise a silent voice, or else the oldest
  // sounding one, plays the note. Returns the voice's index.
  int press(unsigned note, unsigned velocity);
  // A release (note-off, or note-on with velocity 0): the voice on `note` falls silent.
  void release(unsigned note);
  void releaseAll();

  const Voice& voice(int index) const { return voices_[index]; }  // 0 <= index < count()
  int sounding() const;  // voices sounding now

 private:
  Voice voices_[kMaxVoices];
  int count_ = 1;
  std::uint64_t presses_ = 0;
};

