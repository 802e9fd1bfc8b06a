// The keyboard's notes in the window mode: each note that sounds has a player of its own
// whose pulse train (the instrument's band-limited pulses or the classic whole-sample
// ones) runs on from period to period, scaled so that through the period's filter it
// comes out at its level whatever its pitch (its harmonics' power through the filter,
// summed, as the frames' chords play each voice), and that scale moves linearly across
// each period from where the last one ended, so a note sets in or falls silent within one
// period without a step. A note that stops sounding fades out over the period that finds
// it gone; its player is then free for another note. Players are allocated at
// construction (set-up time); nothing else allocates.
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
  // The classic pulses' harmonics counted for their level (a period longer than twice
  // this at the highest rate keeps only its lowest ones).
  static constexpr int kClassicHarmonics = 4096;
  // The harmonics of a period shorter than the pulse (the table's entries read).
  static constexpr int kCutHarmonics = kGlottalPulseLength / 8 + 1;
  // The instrument's pulses rebuilt a period for notes the wheel moves (each rebuild is
  // a transform of 8192 points): with more notes bent, each waits its turn.
  static constexpr int kRebuildsPerPeriod = 4;
  // Points of the whole classic pulse's spectrum from 0 to the half rate.
  static constexpr int kGrid = 2048;

  // The classic pulse's spectrum for `classic` (set-up time; render() does it on first
  // use otherwise). Allocates nothing.
  void prepareClassic(const ClassicPulseShape& classic);

  // The notes that sound this period (count 0 ... kMaxVoices, distinct notes), at their
  // levels; with `hushed` they keep their players and phases but fall silent (an
  // unpitched stretch played as noise). A note already playing keeps its player; a new
  // one takes a free player, its pulses starting from the beginning of a period; a
  // player whose note is not among them goes to 0. Allocates nothing.
  void play(const WindowNote* notes, int count, bool hushed);

  // out[t] = the sum of the players' pulses for t < length (<= kMaxFrameSize), each
  // scaled to come out of the filter 1 / A(z) followed by fir0 + fir1 z^-1 (A(z) = 1 -
  // sum c[m] z^-(m+1), order <= kExcitationMaxOrder: the filter the period ends at) with
  // a mean square of its level squared; the scales move across the period and the phases
  // run on by `length`. `instrument` chooses the band-limited pulses (at `sampleRate`)
  // over the classic ones of `classic`. Allocates nothing.
  void render(float* out, int length, bool instrument, const ClassicPulseShape& classic, double sampleRate,
              const float* c, int order, double fir0, double fir1);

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
    double scaleFrom = 0.0, scaleTo = 0.0;  // its pulses' scale likewise
    bool fresh = false;           // a new note: its pulse is built at once
    std::int64_t counter = 0;     // the classic pulses' phase: samples left in the period
    GlottalOscillator oscillator;
    // The classic pulses' spectrum when the period cuts the pulse short: |X_k|^2 of one
    // period of `spectrumPeriod` samples (shorter than the pulse), k = 1 ... whole / 2.
    int spectrumPeriod = 0;
    double spectrum[kCutHarmonics + 1] = {};
  };
  // The classic pulses' power through the filter, at unit power before it.
  double classicPower(Player& p, int whole, const ClassicPulseShape& classic, double scale, const float* c,
                      int order, double fir0, double fir1);

  Player players_[kPlayers];
  float unit_[kMaxFrameSize] = {};
  int rebuildFrom_ = 0;  // the player whose turn it is to be rebuilt first
  const float* gridTable_ = nullptr;  // the pulse the grid was made for
  int gridCount_ = -1;
  double grid_[kGrid + 1] = {};       // |G(w)|^2 at w = pi g / kGrid
};
