// One frame of the synthesis from several voices through the one all-pole filter: each
// voice a pulse train at its own period (the instrument's band-limited glottal pulses,
// each played at a level that does not depend on its pitch, or the classic whole-sample
// pulses), or noise for an unpitched frame. Numeric only; everything is allocated by the
// constructor, nothing afterwards.
#pragma once

#include "dsp/excitation.h"
#include "dsp/lpc.h"

constexpr int kSynthVoices = 16;
constexpr int kSynthMaxLength = 2048;

struct PlayedVoice {
  double period = 0.0;  // samples, > 0
  double level = 0.0;   // 1 = the frame's target level (velocity 64)
  int slot = 0;         // which of the kSynthVoices oscillators, 0 ... kSynthVoices - 1
  // A note that moves within the frame: its period and level at each of the frame's
  // samples (null: `period` and `level` throughout). The instrument's pulse is then built
  // for `period` (the shortest it plays, so it stays band-limited) and `level` is the
  // loudest it gets (0: silent throughout).
  const float* periods = nullptr;
  const float* levels = nullptr;
};

struct FrameRequest {
  const float* coefficients = nullptr;
  int order = 0;                   // 1 ... kExcitationMaxOrder
  double sampleRate = 22050.0;
  bool instrument = true;          // instrument pulses; false: the classic pulse train
  double targetRms = 0.0;          // instrument: RMS after the filter of a voice of level 1
  double classicGain = 0.0;        // classic: the analysed gain
  const float* classicTable = nullptr;  // classic: the glottal table (null: impulses)
  int classicTableLength = 0;
  double fir0 = 1.0, fir1 = 0.0;   // the FIR that follows the filter (de-emphasis), for levels
  const PlayedVoice* voices = nullptr;
  int voiceCount = 0;              // 0 ... kSynthVoices
  const float* external = nullptr; // a carrier of `length` samples instead of the voices
  double externalAmplitude = 0.0;  // its scale
  bool noise = false;              // unpitched: noise instead of the voices (or carrier)
  double noiseLevel = 0.0;         // its level (1 = the target)
  const float* noiseLevels = nullptr;  // null, or a factor on it at each sample
};

class VoiceSynthesizer {
 public:
  VoiceSynthesizer();

  // Writes `length` (<= kSynthMaxLength) samples of the filter's output to `out`. The
  // oscillators' phases and the filter's state then move on by `advance` samples
  // (0 <= advance <= length): the next frame starts where this one's sample `advance`
  // is, so frames that overlap by length - advance samples agree where they overlap.
  // A change of order clears the filter's state. Allocates nothing.
  void synthesize(const FrameRequest& request, float* out, int length, int advance);

  // The filter's state and the oscillators' phases back to silence.
  void reset();

 private:
  GlottalOscillator oscillators_[kSynthVoices];
  ClassicPulseTrain classic_[kSynthVoices];
  float excitation_[kSynthMaxLength] = {};
  float history_[kExcitationMaxOrder] = {};
  int order_ = 0;
  NoiseGenerator noise_;
};
