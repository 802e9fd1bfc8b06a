/*
 * Checks a user's speech settings, hands them on to the pitch and formant analyses, and places
 * analysis windows in time. The conversions copy values unchecked, so checkSpeechSettings()
 * belongs before them. It stops at the first fault, so one message names one option.
 */
#include "dsp/speech_settings.h"

#include <cmath>
#include <cstdio>

namespace {

std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// Both ends are allowed; NaN and infinities fail.
bool within(double v, double lowest, double highest) { return std::isfinite(v) && v >= lowest && v <= highest; }

}  // namespace

long instantWindowStart(long index, double timeStep, int rate, int length) {
  // The instant as a fractional sample index, the half taken off because sample j lies at (j +
  // 0.5) / rate. Index 1 at 0.01 s and 48000 Hz gives 479.5, so a length of 2 starts at 479. Early
  // instants give a negative start: index 0 with length 1920 gives -960.
  const double centre = static_cast<double>(index) * timeStep * rate - 0.5;
  return std::lround(centre - 0.5 * (length - 1));
}

PitchSettings pitchSettingsOf(const SpeechSettings& s) {
  PitchSettings p;
  p.floorHz = s.pitchFloorHz;
  p.ceilingHz = s.pitchCeilingHz;
  p.voicingThreshold = s.voicingThreshold;
  return p;
}

FormantAnalysisSettings formantSettingsOf(const SpeechSettings& s) {
  FormantAnalysisSettings f;
  f.maxFormantHz = s.maxFormantHz;
  f.formantCount = s.formantCount;
  return f;
}

bool checkSpeechSettings(const SpeechSettings& s, std::string& error) {
  // Writes the message and returns false, so a check can return its result directly; the integer
  // formant counts widen to double without loss.
  auto fail = [&](const char* option, double v, const char* what, double lowest, double highest,
                  const char* unit) {
    error = std::string("--") + option + "=" + number(v) + ": the " + what + " must be from " + number(lowest) +
            " to " + number(highest) + unit;
    return false;
  };
  if (!within(s.timeStep, kMinTimeStep, kMaxTimeStep))
    return fail("time-step", s.timeStep, "time step", kMinTimeStep, kMaxTimeStep, " s");
  if (!within(s.maxFormantHz, kMinMaxFormantHz, kMaxMaxFormantHz))
    return fail("max-formant", s.maxFormantHz, "maximum formant", kMinMaxFormantHz, kMaxMaxFormantHz, " Hz");
  if (s.formantCount < kMinFormantCount || s.formantCount > kMaxFormantCount)
    return fail("formants", s.formantCount, "number of formants", kMinFormantCount, kMaxFormantCount, "");
  if (!within(s.pitchFloorHz, kMinPitchFloorHz, kMaxPitchFloorHz))
    return fail("pitch-floor", s.pitchFloorHz, "pitch floor", kMinPitchFloorHz, kMaxPitchFloorHz, " Hz");
  if (!within(s.pitchCeilingHz, kMinPitchCeilingHz, kMaxPitchCeilingHz))
    return fail("pitch-ceiling", s.pitchCeilingHz, "pitch ceiling", kMinPitchCeilingHz, kMaxPitchCeilingHz, " Hz");
  // The two ranges overlap from 40 to 1000 Hz, so a floor of 600 with a ceiling of 500 passes both
  // checks above and is caught here, as are equal values.
  if (!(s.pitchFloorHz < s.pitchCeilingHz)) {
    error = "--pitch-floor=" + number(s.pitchFloorHz) + ": the pitch floor must be below the pitch ceiling (" +
            number(s.pitchCeilingHz) + " Hz)";
    return false;
  }
  if (!within(s.voicingThreshold, 0.0, 1.0))
    return fail("voicing", s.voicingThreshold, "voicing threshold", 0.0, 1.0, "");
  return true;
}
