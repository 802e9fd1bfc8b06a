// The keyboard's notes over one frame, sample by sample, for the instrument's and the
// classic excitation's voices: each voice's period and level at every sample of the frame
// (so a note starts and stops at its own sample and the wheel and a glide move within the
// frame), the chord's loudest voice at each sample, and what the frame ends with. With
// overlap-add a frame is two blocks and each block is recorded once, in the call that
// brings it: two frames that share a block play the same notes over it.
//
// Plain state on the engine's thread; prepare() sizes nothing (the arrays are members),
// nothing allocates.
#pragma once

#include <cstdint>

#include "midi/note_player.h"
#include "midi/voices.h"
#include "state/limits.h"

class NoteTracks {
 public:
  // Frames of `frame` samples (<= kMaxFrameSize) of which each block brings the newest
  // `block` (block == frame in direct mode, frame / 2 with overlap-add). Then reset().
  void prepare(int frame, int block);

  // No note anywhere in the frame.
  void reset();

  // Before a block is recorded: the frame moves on by one block, the new block silent.
  void advance();

  // Samples from ... from + n - 1 of the frame silent again (before they are recorded anew).
  void silence(int from, int n);

  // Sample `t` (0 ... block - 1) of the new block from the player as it is now: each
  // active voice's period in samples at `sampleRate`, divided by `factor` (> 0): exact
  // equal temperament, or with `classic` the classic note table's whole-sample period of
  // its key moved by the voice's glide and wheel.
  void record(int t, const NotePlayer& player, bool classic, double sampleRate, double factor);
  // The same at sample `at` of the frame (0 ... frame - 1), which must be silent (as
  // advance() and silence() leave it): only the voices that sound are written.
  void recordAt(int at, const NotePlayer& player, bool classic, double sampleRate, double factor);

  // After the block is recorded: the summaries below, for the whole frame.
  void summarise();

  const float* periods(int voice) const { return periods_[voice]; }  // frame samples each
  const float* levels(int voice) const { return levels_[voice]; }
  double shortestPeriod(int voice) const { return shortest_[voice]; }  // where it sounds; 0 silent
  double loudestLevel(int voice) const { return loudest_[voice]; }     // 0: silent over the frame
  // The loudest voice's level at each sample (noise in place of the notes follows it).
  const float* loudest() const { return loudestAt_; }
  double loudestOverFrame() const { return loudestOverall_; }
  // The RMS over the frame of the chord's loudness (the root of the sum of the levels squared).
  double loudnessRms() const { return loudnessRms_; }
  // The newest sounding voice at the frame's last sample: its period times `factor` (the
  // period before the pitch factor) and its level; 0 and 0 when none sounds.
  double newestPeriod() const { return newestPeriod_; }
  double newestLevel() const { return newestLevel_; }

 private:
  int frame_ = 0, block_ = 0;
  float periods_[kMaxVoices][kMaxFrameSize] = {};
  float levels_[kMaxVoices][kMaxFrameSize] = {};
  float loudestAt_[kMaxFrameSize] = {};
  float squares_[kMaxFrameSize] = {};  // the chord's loudness squared at each sample
  double lastPeriod_[kMaxVoices] = {};  // each voice's period when it last sounded
  double lastSemitones_[kMaxVoices] = {};  // and the pitch and key it was found from
  int lastKey_[kMaxVoices] = {};
  bool lastClassic_ = false;
  double lastRate_ = 0.0, lastFactor_ = 0.0;
  double shortest_[kMaxVoices] = {};
  double loudest_[kMaxVoices] = {};
  double loudestOverall_ = 0.0, loudnessRms_ = 0.0;
  double newestPeriod_ = 0.0, newestLevel_ = 0.0;
};
