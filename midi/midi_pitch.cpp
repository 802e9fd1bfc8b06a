#include "midi_pitch.h"
// placeholder until MIDI control lands: MIDI pitch control cannot be switched on yet
void drainMidiInput() {}
void applyMidiPitch(float&, float&) {}
