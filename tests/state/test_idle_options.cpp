// The options that would change nothing, as vokari (the keyboard may always play) and
// vokari-render (notes only from --midi) tell them: each idle option once, in a fixed
// order, and nothing when every option counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/idle_options.h"

namespace {

TEST(IdleOptions, EachIdleOptionIsToldOnceAndOnlyThen) {
  // The expected lines are spelled out in full, so a change of wording in idleOptionLines has to
  // be repeated here.
  const std::string impulseInstrument = "--impulse changes nothing with --excitation=instrument (its pulses are its own)";
  const std::string impulseCarrier = "--impulse changes nothing with --carrier (the carrier replaces the pulses)";
  const std::string notes =
      "the MIDI file's notes and velocities change nothing with --carrier (the carrier sets the pitch, the voice "
      "the level)";
  const std::string voicesCarrier = "--voices changes nothing with --carrier (the carrier sets the pitch)";
  const std::string voicesNoMidi = "--voices changes nothing without --midi (only MIDI notes are played in voices)";
  struct Case {
    const char* name;
    OptionFacts facts;
    std::vector<std::string> lines;
  };
  // The arguments are positional and mostly bools, so their order matters when a case is added.
  // midiFile and notesCanCome are separate because live playing can bring notes without a file.
  auto facts = [](bool impulse, bool instrument, bool carrier, int voices, bool midiFile, bool notesCanCome) {
    OptionFacts f;
    f.impulse = impulse;
    f.instrument = instrument;
    f.carrier = carrier;
    f.voices = voices;
    f.midiFile = midiFile;
    f.notesCanCome = notesCanCome;
    return f;
  };
  // Where two reasons make an option idle, one line is expected: impulses with both instrument and
  // carrier give only the carrier's reason. The order is impulse, notes, voices. The line about
  // notes needs a MIDI file, so live chords over a carrier expect only the voices line. A single
  // voice is never reported, as the case of a carrier alone shows.
  const Case cases[] = {
      {"defaults", OptionFacts{}, {}},
      {"live: chords from the keyboard", facts(false, true, false, 4, false, true), {}},
      {"live: chords over a carrier", facts(false, false, true, 4, false, true), {voicesCarrier}},
      {"render: impulses, classic", facts(true, false, false, 1, false, false), {}},
      {"render: impulses, instrument", facts(true, true, false, 1, false, false), {impulseInstrument}},
      {"render: impulses, instrument and carrier", facts(true, true, true, 1, false, false), {impulseCarrier}},
      {"render: voices without MIDI", facts(false, false, false, 3, false, false), {voicesNoMidi}},
      {"render: voices with MIDI", facts(false, true, false, 3, true, true), {}},
      {"render: everything over a carrier", facts(true, true, true, 8, true, true),
       {impulseCarrier, notes, voicesCarrier}},
      {"render: a carrier alone", facts(false, false, true, 1, false, false), {}},
  };
  // Comparing whole vectors checks the text, number and order of the lines at once, so an extra or
  // repeated line fails too. EXPECT lets the remaining cases run after a mismatch, and the name
  // tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(idleOptionLines(c.facts), c.lines) << c.name;
}

}  // namespace
