/*
 * Turns the host's raw port floats into the two settings structs that PluginEngine stores in the
 * engine before each period. Each number passes through bounded() or whole() and each toggle
 * through on(), so neither an out-of-range value nor NaN gets past this point.
 */
#include "plugin/plugin_controls.h"

#include <algorithm>
#include <cmath>

#include "state/instrument_options.h"
#include "state/limits.h"

namespace {

// `v` within [lowest, highest]; NaN gives `otherwise`.
float bounded(float v, float lowest, float highest, float otherwise) {
  // Has to come before the clamp: NaN compares false with both limits, so std::clamp would hand it
  // back unchanged.
  if (std::isnan(v)) return otherwise;
  return std::clamp(v, lowest, highest);
}

// Clamps before rounding, so lround sees only values an int can hold; 2.5 gives 3, and 1e9 with
// limits 1 and 16 gives 16.
int whole(float v, int lowest, int highest, int otherwise) {
  return static_cast<int>(std::lround(bounded(v, static_cast<float>(lowest), static_cast<float>(highest),
                                              static_cast<float>(otherwise))));
}

// A toggle port is on from 0.5 up (hosts send 0 and 1).
bool on(float v) { return v >= 0.5f; }

PluginExcitation excitationOf(float v) { return static_cast<PluginExcitation>(whole(v, 0, 2, 0)); }

}  // namespace

EngineSettings settingsFrom(const PluginControls& c, MidiInPort* keyboard) {
  EngineSettings s;
  s.order = whole(c.order, 1, kMaxLpcOrder, 30);
  s.pitchFactor = bounded(c.pitchFactor, kPluginLowestPitchFactor, kPluginHighestPitchFactor, 1.0f);
  const PluginExcitation excitation = excitationOf(c.excitation);
  s.instrument = excitation == PluginExcitation::Instrument;
  s.carrier = excitation == PluginExcitation::Carrier;
  s.impulseTrain = on(c.impulses);
  s.voices = whole(c.voices, kMinVoices, kMaxVoicesOption, 1);
  s.emphasis = on(c.emphasis);
  s.gainDb = bounded(c.gainDb, -kMaxGainDb, kMaxGainDb, 0.0f);
  s.midiPitch = on(c.keyboard) && keyboard != nullptr;
  s.midiPort = keyboard;
  // The 0 to 2 limit means the cast yields a named value, so the switch needs no default.
  switch (static_cast<PluginConsonants>(whole(c.consonants, 0, 2, 0))) {
    case PluginConsonants::On: s.consonants = 1; break;
    case PluginConsonants::Off: s.consonants = 0; break;
    case PluginConsonants::Automatic: s.consonants = -1; break;
  }
  s.matchLevel = on(c.matchLevel);
  return s;
}

PlayingSettings playingFrom(const PluginControls& c) {
  PlayingSettings p;
  p.synth = static_cast<SynthWave>(whole(c.synth, 0, static_cast<int>(SynthWave::Supersaw), 0));
  p.formantShift = bounded(c.formantShift, -12.0f, 12.0f, 0.0f);
  return p;
}
