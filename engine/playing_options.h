// The player's options, read the same way by vokari and vokari-render (and by a preset
// file): --synth=saw|square|pulse|supersaw, --detune=CENTS, --bend-range=SEMITONES,
// --formant-shift=SEMITONES, --attack=MS, --release=MS, --glide=MS,
// --priority=last|oldest|high|low, --midi-channel=N, --sibilance=DB, --gate=DB.
#pragma once

#include <string>

#include "engine/playing_parameters.h"

// Whether `name` (without "--") is one of them.
bool isPlayingOption(const char* name);

// Reads the value `text` of option `name` into `settings`: true, or false with `error`
// holding one line ("--NAME=TEXT: what it must be"), `settings` unchanged. Any thread.
bool readPlayingOption(const char* name, const char* text, PlayingSettings& settings, std::string& error);

// The options' lines for a help text: "  --NAME=VALUE" in a column of `column`, the text
// beside it, further lines under it; each line ends with '\n'.
std::string playingOptionsHelp(std::size_t column);
