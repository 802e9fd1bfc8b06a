// What the frame engine keeps for its window mode (--window): the newest input samples,
// the analysis of the window, the synthesis that runs on from period to period (the
// lattice's state, the excitation's phase, the levels it moves between) and the
// snapshots' pacing. Allocated by FrameEngine::prepare, used on the audio thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/excitation.h"
#include "dsp/lpc.h"
#include "dsp/reflection_lattice.h"
#include "dsp/sibilance.h"
#include "engine/window_analysis.h"
#include "engine/window_voices.h"
#include "state/limits.h"

struct WindowedPeriods {
  WindowAnalysis analysis;
  WindowAnalysisResult result;
  std::vector<float> history;   // the newest `window` input samples, oldest first
  std::vector<float> analysed;  // the same after any pre-emphasis: what the analysis saw
  int levelSpan = 0;            // newest samples whose RMS sets the period's level

  ReflectionLattice lattice;
  double reflectionBefore[kLatticeMaxOrder] = {};  // where the last period ended
  int orderBefore = 0;
  GlottalOscillator oscillator;           // the instrument's pulses (exact periods)
  std::int64_t pulseCounter = 0;          // the classic pulses' phase: samples left
  double glottalEnergy[kGlottalPulseLength / 4 + 2] = {};  // classic pulse energy up to k
  int glottalCount = 0;                   // entries of the classic pulse read
  NoiseGenerator noise;
  double voicedBefore = 0.0, noiseBefore = 0.0;  // the excitation's levels at the last sample
  double periodBefore = 0.0;                     // the last voiced period (a voice fading out)
  float emphasisBefore = 0.0f;                   // de-emphasis: the last synthesised sample
  double voiceCorrection = 1.0;  // the pulses' level against white excitation's
  double levelBefore = 0.0;      // the level the last period ended at
  double wantedPower = 0.0, playedPower = 0.0;  // their running means

  // The carrier (the second input): its newest window, whitened by its own predictor
  // (moving across the period as the voice's does), at unit power.
  std::vector<float> carrierHistory;
  WindowAnalysis carrierAnalysis;
  WindowAnalysisResult carrierResult;
  ReflectionWhitener whitener;
  double carrierBefore[kLatticeMaxOrder] = {};
  double carrierPower = 0.0;  // the whitened carrier's running mean square

  // Voicing of the accurate tracker (--pitch-tracker), held as the window's own is.
  bool trackerVoiced = false;
  int trackerAgainst = 0;
  double trackerPeriod = 0.0;
  int hold = 1;

  // The keyboard's notes, each with its own pulses and level (chords, and a single note).
  WindowVoices voices;
  WindowNote notes[kMaxVoices];

  // The player's settings: the predictor the lattice plays when the formant shift moves
  // it (the voice's own stays for the picture), the gate's and the sibilance's gains
  // where the last period ended, and the raw input the sibilance band filters, its
  // taps' span of earlier samples first.
  float playedPredictor[kMaxLpcOrder] = {};
  float shiftedPredictor[kMaxLpcOrder] = {};
  double shiftedReflection[kLatticeMaxOrder] = {};
  double gateBefore = -1.0;  // below 0: no period yet
  double sibilanceBefore = 0.0;
  float sibilanceInput[SibilanceBand::kTaps - 1 + kMaxFrameSize] = {};
  float sibilanceBand[SibilanceBand::kTaps - 1 + kMaxFrameSize] = {};

  std::int64_t samples = 0;        // input samples taken since prepare
  std::int64_t published = 0;      // snapshots published
  std::int64_t sinceSnapshot = 0;  // samples since the last snapshot (or more: publish now)

  float pulses[kMaxFrameSize] = {};
  float hiss[kMaxFrameSize] = {};
  float residue[kMaxFrameSize] = {};
};
