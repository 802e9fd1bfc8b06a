// The plugin's control ports as plain values and what the frame engine makes of them. No
// LV2 here: the ports' numbers arrive as floats and leave as EngineSettings.
#pragma once

#include "engine/engine_parameters.h"
#include "engine/playing_parameters.h"

// The excitation control's values (an enumeration port).
enum class PluginExcitation { Classic = 0, Instrument = 1, Carrier = 2 };

// The consonants control's values: as the excitation decides, on, off.
enum class PluginConsonants { Automatic = 0, On = 1, Off = 2 };

// One value per control port, as the host last set them. Every field may hold any float
// (a host may send values outside the declared ranges, or NaN): settingsFrom() clamps.
struct PluginControls {
  float order = 30.0f;         // 1 ... 100, whole
  float pitchFactor = 1.0f;    // 0.25 ... 4
  float excitation = 0.0f;     // PluginExcitation
  float impulses = 0.0f;       // toggle: impulses instead of the glottal pulse (classic)
  float voices = 1.0f;         // 1 ... 16, whole
  float emphasis = 0.0f;       // toggle
  float gainDb = 0.0f;         // -60 ... 60
  float keyboard = 0.0f;       // toggle: pitch and loudness from the MIDI notes
  float consonants = 0.0f;     // PluginConsonants
  float matchLevel = 0.0f;     // toggle
  float synth = 0.0f;          // SynthWave: off, saw, square, pulse, supersaw
  float formantShift = 0.0f;   // semitones, -12 ... 12
};

// The ranges the plugin's description declares for the ports above.
constexpr float kPluginLowestPitchFactor = 0.25f;
constexpr float kPluginHighestPitchFactor = 4.0f;

// The engine's settings for `c`, every value clamped into its range, NaN taken as the
// port's default; the keyboard reads `keyboard` (may be null: no MIDI reaches the engine).
// Any thread; allocates nothing.
EngineSettings settingsFrom(const PluginControls& c, MidiInPort* keyboard);

// The player's settings for `c`: the built-in synth and the formant shift, clamped as
// above; everything else at vokari-render's defaults. Any thread; allocates nothing.
PlayingSettings playingFrom(const PluginControls& c);
