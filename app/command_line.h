// Reading vokari's command line into the shared state.
#pragma once

#include <cstdint>

// Reads a decimal integer the way the command line does: leading white space skipped, an
// optional sign, then the longest run of digits; no digits gives 0. The value is taken
// modulo 2^32 (a negative number or one with too many digits wraps, never overflows).
std::uint32_t readArgumentNumber(const char* text);

enum class CommandLineResult { Run, ExitInvalidSampleRate, ExitInvalidOption };

// Exit status when the audio stream cannot be opened, adopted or started (-3 as the
// process sees it).
constexpr int kExitAudioError = 253;

// Writes "usage: vokari --srate<N>\n" to standard error. Any thread.
void printUsage();

// True when some argument is exactly "--help". The program answers it before anything
// else (printUsage, then printHelp), display or not.
bool wantsHelp(int argc, const char* const* argv);

// True when some argument is exactly "--list-devices". The program answers it before the
// window opens (listAudioDevices on standard output, exit 0).
bool wantsDeviceList(int argc, const char* const* argv);

// Reads "--srate<N>" and "--ola<N>" from argv[1 .. argc-1] into app.sampleRate (and
// app.sampleRateGiven) and app.olaEnabled, printing the program's lines to standard error;
// and the device options "--list-devices", "--api=jack|pulse|alsa", "--input=N|NAME",
// "--output=N|NAME", "--no-connect", "--name=NAME" into their app fields (the strings
// are kept as pointers into argv). Other arguments ("--help" among them: answered before
// this runs) are ignored. Returns ExitInvalidSampleRate (after the message and the usage
// line) at the first rate that reads as 0, ExitInvalidOption (after one "vokari: " line
// naming what is accepted) at an unknown --api or an empty --input=, --output=, --name=.
// GUI thread, before the audio stream starts.
CommandLineResult readCommandLine(int argc, const char* const* argv);
