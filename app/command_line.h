// Reading vokari's command line into the shared state.
#pragma once

#include <cstdint>

#include "audio/audio_options.h"
#include "dsp/speech_settings.h"

struct AppState;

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

// The options, one short line each (--help writes them after the usage line), to
// standard error. Any thread.
void printOptions();

// True when some argument is exactly "--help". The program answers it before anything
// else (printUsage, printOptions, then printHelp), display or not.
bool wantsHelp(int argc, const char* const* argv);

// True when some argument is exactly "--list-devices". The program answers it before the
// window opens (listAudioDevices on standard output, exit 0).
bool wantsDeviceList(int argc, const char* const* argv);

// Reads "--srate<N>" and "--ola<N>" from argv[1 .. argc-1] into app.sampleRate (and
// audio.sampleRateGiven) and app.olaEnabled, printing the program's lines to standard
// error; the device options "--list-devices", "--api=jack|pulse|alsa", "--input=N|NAME",
// "--output=N|NAME", "--no-connect", "--name=NAME" into `audio`; the instrument's options --excitation=instrument|classic,
// --voices=N, --gain=DB, --match-level, --consonants=on|off, --record=FILE and --carrier
// (two input channels); "--pitch-tracker" (app.trackerDrivesSynthesis) and "--voicing=X"
// (app.voicingThreshold: X a plain decimal, digits with at most one point, from 0 to 1;
// anything else: the line "vokari: invalid voicing threshold 'X' (a number from 0 to 1)"
// and the usage line); the speech measures' "--max-formant=HZ", "--formants=N",
// "--pitch-floor=HZ", "--pitch-ceiling=HZ" into app.maxFormantHz, formantCount,
// pitchFloorHz, pitchCeilingHz, as vokari-render reads them; "--save-dir=DIR" into
// app.saveDirectory (refused with one line unless DIR is a directory vokari may write in) (a value that is not a finite
// number, or not whole for --formants: one line; once every option is read, a value out of
// checkSpeechSettings' range or a floor not below the ceiling: its line). Other arguments ("--help" among them: answered before this runs)
// are ignored. Returns ExitInvalidSampleRate (after the message and the usage line) at the
// first rate that reads as 0, ExitInvalidOption (after one "vokari: " line naming what is
// accepted) at the first option whose value does not fit (an unknown --api, an empty
// --input=, --output= or --name=, an instrument value out of range). GUI thread, before
// the audio stream starts. With Run, `audio` also holds the rate asked (app.sampleRate) and
// the channels (app.inputChannels: 2 with --carrier; app.outputChannels).
CommandLineResult readCommandLine(int argc, const char* const* argv, AudioOptions& audio);

// The speech measures' settings `state` holds (its voicing threshold among them), for the
// readouts and the picture's pitch tracker.
SpeechSettings speechSettingsOf(const AppState& state);

// Exit status when the file of --play=FILE cannot be read.
constexpr int kExitPlayFile = 2;

// The FILE of the last "--play=FILE" argument, or null.
const char* playFileArgument(int argc, const char* const* argv);

// With --play=FILE: reads FILE into playInput, resampled to the rate the command line asks
// for (as readCommandLine will read it: the last "--srate<N>", 22050 without one). Returns
// 0 when there is no --play or the file was read; kExitPlayFile after the line
// "vokari: cannot play 'FILE': reason". Run before anything else starts (no display
// needed). Allocates.
int preparePlayFile(int argc, const char* const* argv);
