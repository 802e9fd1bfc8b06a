// The built-in synth as the engine's carrier: the keyboard's notes (NotePlayer) played
// by band-limited oscillators, one block at a time, each message at its own sample when
// its time within the block is known. The engine whitens what it makes by a first
// difference (the waves' harmonics fall as 1 / k: after it they are even, the same
// filter in every frame, so a steady note is not modulated at the frame rate) and puts
// it through the voice's filter at the voice's level times the chord's loudness; that
// level comes from the notes' harmonics through the filter, computed, not measured from
// a frame that holds a low note's few periods.
//
// Threads: prepare() at set-up (allocates the shared tables); everything else on the
// engine's thread, allocating nothing.
#pragma once

#include <memory>

#include "dsp/synth_oscillator.h"
#include "engine/playing_parameters.h"
#include "midi/midi_message.h"
#include "midi/note_player.h"

class SynthCarrier {
 public:
  static constexpr int kMaxScheduled = 1024;  // timed messages within one block

  // For blocks of `block` samples at `sampleRate` Hz (> 0). Allocates.
  void prepare(double sampleRate, int block);
  bool prepared() const { return tables_ != nullptr; }

  // The wave, the detune and how the notes are played, for the next block.
  void configure(const PlayingSettings& settings, int voices);

  // A message heard at the next block's first sample.
  void receive(MidiMessage message) { player_.receive(message); }
  // A message heard at sample `offset` of the next block (0 ... block - 1; in time
  // order). False when the block holds kMaxScheduled already: it is then heard at once.
  bool schedule(int offset, MidiMessage message);

  // The next `n` samples into `out`; returns the chord's loudness over them (the RMS of
  // NotePlayer::loudness, 0 when silent). The scheduled messages are used up.
  double render(float* out, int n);

  // The notes alone, for an excitation that sounds them itself: moves the player on by
  // `n` samples, each scheduled message heard at its own sample, and after each step
  // calls atSample(t, player()), t = 0 ... n - 1. The scheduled messages are used up.
  // Allocates nothing (nor may atSample).
  template <class AtSample>
  void follow(int n, AtSample&& atSample) {
    int next = 0;
    for (int t = 0; t < n; ++t) {
      while (next < scheduledCount_ && scheduled_[next].offset <= t) player_.receive(scheduled_[next++].message);
      player_.step();
      atSample(t, static_cast<const NotePlayer&>(player_));
    }
    while (next < scheduledCount_) player_.receive(scheduled_[next++].message);
    scheduledCount_ = 0;
  }

  // Forgets the messages scheduled for this block (nothing heard them).
  void dropScheduled() { scheduledCount_ = 0; }

  // How the keyboard is played when the notes are followed, not sounded (follow()).
  void configureNotes(const NotePlayerSettings& settings) { player_.configure(settings, rate_, block_); }

  // Silence: no note, phases at their start, nothing scheduled.
  void reset();

  // The steady mean square of what render() makes now (its last sample's notes), first
  // differenced, through 1 / A(z) and the FIR fir0 + fir1 z^-1, A(z) = 1 - sum c[m]
  // z^-(m+1). Allocates nothing.
  double powerThrough(const float* coefficients, int order, double fir0, double fir1) const;

  const NotePlayer& player() const { return player_; }
  // The player itself, for an engine that follows the notes and steps it on its own.
  NotePlayer& notes() { return player_; }

 private:
  struct Timed {
    int offset;
    MidiMessage message;
  };
  std::shared_ptr<const SynthTables> tables_;
  NotePlayer player_;
  SynthOscillator oscillators_[kMaxVoices];
  SynthWave wave_ = SynthWave::None;
  float detune_ = -1.0f;
  double rate_ = 0.0;
  int block_ = 0;
  Timed scheduled_[kMaxScheduled] = {};
  int scheduledCount_ = 0;
};
