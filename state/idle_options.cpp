/*
 * Checks the given options against each other and collects one line for each that would have no
 * effect.
 */
#include "state/idle_options.h"

std::vector<std::string> idleOptionLines(const OptionFacts& f) {
  std::vector<std::string> lines;
  if (f.impulse && (f.instrument || f.carrier))
    lines.push_back(std::string("--impulse changes nothing with ") +
                    (f.carrier ? "--carrier (the carrier replaces the pulses)"
                               : "--excitation=instrument (its pulses are its own)"));
  if (f.carrier && f.midiFile)
    lines.push_back("the MIDI file's notes and velocities change nothing with --carrier (the carrier sets "
                    "the pitch, the voice the level)");
  if (f.voices != 1) {
    // The carrier is tested first, so --voices is told at most once, with the carrier as the
    // reason even when no notes can come.
    if (f.carrier)
      lines.push_back("--voices changes nothing with --carrier (the carrier sets the pitch)");
    else if (!f.notesCanCome)
      lines.push_back("--voices changes nothing without --midi (only MIDI notes are played in voices)");
  }
  return lines;
}
