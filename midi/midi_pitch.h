// Pitch and loudness from a MIDI keyboard, applied in the frame cycle.
#pragma once

// Equal-tempered frequencies in Hz of MIDI notes 0 ... 128 (note 69 = 440 Hz), each
// rounded to the nearest hundredth.
extern const float noteFrequencies[129];

// Reads every waiting message of app.midiPort into the note state (a note-off, 0x80, is
// read as the note-on with velocity 0 of its channel and note). Does nothing while
// app.midiPitchEnabled is false. GUI thread, once per frame; never blocks.
void drainMidiInput();

// With app.midiPitchEnabled, replaces `pitch` by the played note's period (bent) and
// scales `gain` by velocity / 64; otherwise leaves both unchanged. GUI thread.
void applyMidiPitch(float& gain, float& pitch);

// The wheel's factor on the frequency for a bend of -64 ... 64: 1.0653 ^ (bend * 11/64).
double bendFactor(float bend);

// The period in samples of MIDI note `note` (0 ... 127) at `sampleRate`, bent by `bend`:
// exact equal temperament (440 * 2^((note - 69) / 12) Hz), no rounding.
double exactNotePeriod(unsigned note, double sampleRate, float bend);

// The period applyMidiPitch gives: the rounded table's frequency, the base period
// truncated to whole samples, then bent.
double classicNotePeriod(unsigned note, double sampleRate, float bend);
