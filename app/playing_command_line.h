// The player's options on vokari's command line (engine/playing_options.h), read as
// vokari-render reads them.
#pragma once

#include "engine/playing_parameters.h"

// Reads every "--NAME=VALUE" of argv[1 .. argc-1] whose NAME is a player's option into
// `settings`; other arguments are left to readCommandLine. False after one "vokari: "
// line on standard error at the first value that does not fit, or such an option given
// without a value. GUI thread, before the audio stream starts.
bool readPlayingCommandLine(int argc, const char* const* argv, PlayingSettings& settings);
