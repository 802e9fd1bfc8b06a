// A player's sound kept as a file (--preset=FILE): plain text, one option a line, as on
// the command line with or without its leading "--" ("synth=saw", "--voices=4",
// "match-level"); '#' starts a comment to the end of the line; blank lines are skipped.
// It holds the sound's options only: --excitation, --voices, --consonants, --gain,
// --match-level and the player's (engine/playing_options.h). Every line is checked when
// the file is read; the programs then put its options before their own command line's,
// so an option given there wins over the preset's.
#pragma once

#include <string>
#include <vector>

// Reads the preset `text` (named `name` in messages) into `arguments` ("--NAME=VALUE" or
// "--NAME", in the file's order). False with `error` holding one line, "preset 'NAME'
// line N: why", at the first line that is not a sound option with a value that fits.
// Any thread; allocates.
bool parsePreset(const std::string& text, const std::string& name, std::vector<std::string>& arguments,
                 std::string& error);

// The same for the file at `path` (at most 64 KiB); "preset 'PATH': cannot be read (reason)"
// when it cannot be.
bool readPresetFile(const std::string& path, std::vector<std::string>& arguments, std::string& error);

// argv[0], then the options of every "--preset=FILE" among argv[1 .. argc-1] (in order),
// then argv[1 ..] without those: what the programs parse. False with `error` set (as
// readPresetFile's) when a preset cannot be read or holds a bad line.
bool expandPresets(int argc, const char* const* argv, std::vector<std::string>& expanded, std::string& error);
