// The settings of the speech measures (pitch and formants) that a user chooses, under the
// names speech tools give them, with their bounds: one plain value for vokari-render's
// options and the live readouts alike.
#pragma once

#include <string>

#include "dsp/formants.h"
#include "dsp/pitch_tracker.h"

struct SpeechSettings {
  double timeStep = 0.01;         // s between measured instants (PitchTier, formant table)
  double maxFormantHz = 5500.0;   // highest formant sought (5000 suits male voices)
  int formantCount = 5;           // formants sought below it (predictor order twice this)
  double pitchFloorHz = 75.0;     // lowest pitch; the pitch window holds three of its periods
  double pitchCeilingHz = 600.0;  // highest pitch
  double voicingThreshold = 0.45; // autocorrelation a voiced frame must reach, 0 ... 1
};

// The bounds the options accept (inclusive), besides floor < ceiling.
constexpr double kMinTimeStep = 0.001, kMaxTimeStep = 1.0;
constexpr double kMinMaxFormantHz = 1000.0, kMaxMaxFormantHz = 20000.0;
constexpr int kMinFormantCount = 1, kMaxFormantCount = 20;
constexpr double kMinPitchFloorHz = 20.0, kMaxPitchFloorHz = 1000.0;
constexpr double kMinPitchCeilingHz = 40.0, kMaxPitchCeilingHz = 5000.0;

// The first sample of the `length` samples an analysis reads for the measured instant
// `index` (at index * timeStep s; sample j lies at (j + 0.5) / rate): the window centred on
// the instant, to the nearest sample. vokari-render's measures and the live readouts place
// their windows by it alike.
long instantWindowStart(long index, double timeStep, int rate, int length);

// The trackers' own settings for `s` (the rest at their defaults).
PitchSettings pitchSettingsOf(const SpeechSettings& s);
FormantAnalysisSettings formantSettingsOf(const SpeechSettings& s);

// True when every value is within its bounds and the floor is below the ceiling; else
// false with `error` one line naming the option and its range (e.g. "--pitch-floor=10:
// the pitch floor must be from 20 to 1000 Hz").
bool checkSpeechSettings(const SpeechSettings& s, std::string& error);
