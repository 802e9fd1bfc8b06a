// The pitch of MIDI notes: the note table and the periods the synthesis plays.
#pragma once

// Equal-tempered frequencies in Hz of MIDI notes 0 ... 128 (note 69 = 440 Hz), each
// rounded to the nearest hundredth.
extern const float noteFrequencies[129];

// The wheel's factor on the frequency for a bend of -64 ... 64: 1.0653 ^ (bend * 11/64).
double bendFactor(float bend);

// The wheel's factor with a range of `semitones` at full bend (> 0): 2^(bend / 64 *
// semitones / 12), full bend down exactly the range; 0 or less: bendFactor(bend).
double bendFactorWithRange(float bend, double semitones);

// The period in samples of MIDI note `note` (0 ... 127) at `sampleRate`, bent by `bend`:
// exact equal temperament (440 * 2^((note - 69) / 12) Hz), no rounding; the wheel's
// range as bendFactorWithRange takes it.
double exactNotePeriod(unsigned note, double sampleRate, float bend, double bendRange = 0.0);

// The period MidiNoteState::apply gives: the rounded table's frequency, the base period
// truncated to whole samples, then bent.
double classicNotePeriod(unsigned note, double sampleRate, float bend, double bendRange = 0.0);
