// The keyboard's notes in the window mode: each note that sounds has a player of its own
// whose pulse train (the instrument's band-limited pulses or the classic whole-sample
// ones, at unit power) runs on from period to period, and whose level moves linearly
// across each period from where the last one ended, so a note sets in or falls silent
// within one period without a step. A note that stops sounding fades out over the
// period that finds it gone; its player is then free for another note. Players are
// allocated at construction (set-up time); nothing else allocates.
#pragma once

#include <cstdint>

#include "dsp/excitation.h"
#include "midi/voices.h"
#include "state/limits.h"

struct WindowNote {
  unsigned note = 0;    // MIDI note, 0 ... 127: a player follows its note
  double period = 0.0;  // samples, > 0
  double level = 0.0;   // velocity / 64
};

// The classic pulses of unit power: `table` holds the classic pulse, every fourth entry
// read (null or `count` 0: impulses), and `energy[k]` the energy of its first k entries
// read (k = 0 ... count).
struct ClassicPulseShape {
  const float* table = nullptr;
  const double* energy = nullptr;
  int count = 0;
};

class WindowVoices {
 public:
  // Twice the chord: the notes of this period and those fading out of the last one.
  static constexpr int kPlayers = 2 * kMaxVoices;

  // The notes that sound this period (count 0 ... kMaxVoices, distinct notes), at their
  // levels; with `hushed` they keep their players and phases but fall silent (an
  // unpitched stretch played as noise). A note already playing keeps its player; a new
  // one takes a free player, its pulses starting from the beginning of a period; a
  // player whose note is not among them goes to 0. Allocates nothing.
  void play(const WindowNote* notes, int count, bool hushed);

  // out[t] = the sum of the players' pulses for t < length (<= kMaxFrameSize), each at
  // its level moving across the period; the phases run on by `length`. `instrument`
  // chooses the band-limited pulses (at `sampleRate`) over the classic ones of `classic`.
  // Allocates nothing.
  void render(float* out, int length, bool instrument, const ClassicPulseShape& classic, double sampleRate);

  // The mean over the last rendered period of the sum of the players' levels squared:
  // the chord's power for pulses of unit power that do not correlate.
  double meanSquareLevel() const { return meanSquare_; }
  // The sum of the levels squared that this period ends at, and the loudest of them.
  double endSquareLevel() const;
  double loudest() const;
  // Whether any player sounds or fades out.
  bool busy() const;

  // Everything silent, every player free.
  void reset();

 private:
  struct Player {
    bool assigned = false;  // plays a note of this period
    unsigned note = 0;
    double period = 0.0;
    double from = 0.0, to = 0.0;  // its level at the end of the last period and of this one
    std::int64_t counter = 0;     // the classic pulses' phase: samples left in the period
    GlottalOscillator oscillator;
  };
  Player players_[kPlayers];
  double meanSquare_ = 0.0;
  float unit_[kMaxFrameSize] = {};
};
