// Options that would change nothing with the others given, told in one line each at start
// (vokari and vokari-render alike), so that a player does not wait for a difference that
// cannot come: the classic pulse's --impulse where the classic pulse is not played, --voices
// where no MIDI notes come, and the notes where the carrier sets the pitch.
#pragma once

#include <string>
#include <vector>

struct OptionFacts {
  bool impulse = false;     // --impulse given
  bool instrument = false;  // --excitation=instrument
  bool carrier = false;     // --carrier (a file, or the second input channel)
  int voices = 1;           // --voices (1 is the default: nothing to tell)
  bool midiFile = false;    // --midi=FILE given
  bool notesCanCome = true; // MIDI notes may come at all (live: the keyboard's key)
};

// The lines, without a prefix, in a fixed order; none when every option counts.
std::vector<std::string> idleOptionLines(const OptionFacts& facts);
