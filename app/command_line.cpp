/*
 * Turns argv into settings, written straight into the global `app` or the caller's AudioOptions,
 * and reports a bad value with a line on standard error. readCommandLine walks the arguments once
 * and offers those it does not read itself to a chain of readers. Their return value says whether
 * the argument was acceptable, and their reference flag whether it was theirs. Checks that span
 * several options wait until the loop is over. The scans for help, the device list and the played
 * file go through argv on their own, so they can run before readCommandLine.
 */
#include "app/command_line.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/file_input.h"
#include "audio/recorder.h"
#include "engine/playing_options.h"
#include "state/app_state.h"
#include "state/strict_number.h"
#include "state/instrument_options.h"
#include "state/save_directory.h"

void printUsage() { std::fputs("usage: vokari --srate<N>\n", stderr); }

void printOptions() {
  std::fputs(
      "options (README.md tells more):\n"
      "  --srate<N> --ola<N>        sample rate (22050), overlap-add on (--ola0: direct)\n"
      "  --api=jack|pulse|alsa --input=N|NAME --output=N|NAME --name=NAME --no-connect\n"
      "  --list-devices             the devices of every interface, on standard output\n"
      "  --excitation=instrument|classic --voices=N --consonants=on|off --gain=DB\n"
      "  --match-level --carrier --record=FILE.wav --play=FILE\n"
      "  --window=N|Tms             low latency: each period answered at once from the newest\n"
      "                             N samples or T ms (30ms to 50ms suit a voice)\n"
      "  --no-limit                 no peak limiter: the output may pass 0 dBFS\n"
      "  --pitch-tracker            the resynthesis takes the accurate tracker's pitch\n"
      "  --voicing=X                the tracker's voicing threshold, 0 to 1 (0.45)\n"
      "  --max-formant=HZ           highest formant the readouts seek, 1000 to 20000\n"
      "                             (5500; 5000 suits male voices)\n"
      "  --formants=N               formants sought below it, 1 to 20 (5)\n"
      "  --pitch-floor=HZ           lowest pitch the readouts' tracker seeks, 20 to 1000 (75)\n"
      "  --pitch-ceiling=HZ         highest pitch, 40 to 5000 (600)\n"
      "  --save-dir=DIR             where 'z' saves the window and the frame's line (.)\n",
      stderr);
  std::fputs(playingOptionsHelp(29).c_str(), stderr);
  std::fputs("  --preset=FILE              the options of a sound kept in FILE, one a line\n"
             "                             (presets/: talkbox, robot, choir); the command\n"
             "                             line's own win\n",
             stderr);
}

std::uint32_t readArgumentNumber(const char* text) {
  // isspace is defined only for EOF and the values of an unsigned char, so a negative plain char
  // must not reach it.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Unsigned arithmetic wraps modulo 2^32, which is exactly the rule for long numbers
  // and for negative ones.
  std::uint32_t value = 0;
  // Reading stops at the first character that is not a digit: "44100Hz" gives 44100, and "=44100"
  // gives 0 because no digit comes first. "4294967297" is 2^32 + 1 and comes out as 1, while "-1"
  // ends as 0 - 1, which is 4294967295.
  while (*p >= '0' && *p <= '9') {
    value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    ++p;
  }
  return negative ? 0u - value : value;
}

bool wantsHelp(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0) return true;
  return false;
}

namespace {

// "--NAME=VALUE" or "--NAME": the value's text (or null without '=') and whether `arg`
// is this option.
bool isOption(const char* arg, const char* name, const char*& value) {
  const std::size_t n = std::strlen(name);
  // A matching prefix is not enough: the character after the name must end the text or be '='. So
  // "--gains" is not "gain", "--gain" sets `value` to null, and "--gain=" sets it to an empty
  // text. When the answer is false, `value` keeps what it held.
  if (std::strncmp(arg, "--", 2) != 0 || std::strncmp(arg + 2, name, n) != 0) return false;
  const char* rest = arg + 2 + n;
  if (*rest == '\0') {
    value = nullptr;
    return true;
  }
  if (*rest != '=') return false;
  value = rest + 1;
  return true;
}

// The instrument's options; false after printing the line when one does not fit.
// `known` tells whether `arg` was one of them.
bool readInstrumentOption(const char* arg, bool& known) {
  const char* value = nullptr;
  std::string error;
  bool ok = true;
  known = true;
  if (isOption(arg, "excitation", value)) {
    // The && keeps a null value away from the reader, and the next line then supplies the message.
    // The other options that need a value follow the same pattern, and the shared fprintf at the
    // end prints whichever text was set.
    ok = value && readExcitationOption(value, app.instrumentExcitation, error);
    if (!value) error = "option '--excitation' needs a value (--excitation=instrument or classic)";
  } else if (isOption(arg, "voices", value)) {
    // The reader fills a local copy, so app.voices changes only once the value has been accepted.
    int voices = app.voices;
    ok = value && readVoicesOption(value, voices, error);
    if (!value) error = "option '--voices' needs a value (--voices=N, 1 to 16)";
    if (ok) app.voices = voices;
  } else if (isOption(arg, "gain", value)) {
    ok = value && readGainOption(value, app.outputGainDb, error);
    if (!value) error = "option '--gain' needs a value (--gain=DB)";
  } else if (isOption(arg, "consonants", value)) {
    int consonants = app.consonants;
    ok = value && readConsonantsOption(value, consonants, error);
    if (!value) error = "option '--consonants' needs a value (--consonants=on or off)";
    if (ok) app.consonants = consonants;
  } else if (isOption(arg, "record", value)) {
    ok = value != nullptr && *value != '\0';
    // This keeps a pointer into the argument's own text, so that text must outlive every use of
    // recordPath. Nothing is opened here; main starts the recording later.
    if (ok) app.recordPath = value;
    else error = "option '--record' needs a file name (--record=FILE.wav)";
  } else if (isOption(arg, "carrier", value)) {
    ok = value == nullptr;
    if (ok) {
      app.carrierEnabled = true;
      // readCommandLine copies this count into audio.inputChannels after its loop, and
      // LiveApp::start turns the carrier channel on when it is at least 2.
      app.inputChannels = 2;
    } else {
      error = "option '--carrier' takes no value (the carrier comes in on the second input channel)";
    }
  } else if (isOption(arg, "match-level", value)) {
    ok = value == nullptr;
    if (ok) app.matchLevel = true;
    else error = "option '--match-level' takes no value";
  } else if (isOption(arg, "no-limit", value)) {
    ok = value == nullptr;
    if (ok) app.limitOutput = false;
    else error = "option '--no-limit' takes no value";
  } else {
    // `ok` is still true here, so an argument that is not an instrument option returns true
    // without a message, and only `known` tells the caller.
    known = false;
  }
  if (!ok) std::fprintf(stderr, "vokari: %s\n", error.c_str());
  return ok;
}

// The speech measures' options (--max-formant=HZ, --formants=N, --pitch-floor=HZ,
// --pitch-ceiling=HZ), read as vokari-render reads them: a finite decimal typed strictly
// (whole for --formants); the ranges are checked once every option is read. False after printing the
// line when a value is not a number; `known` tells whether `arg` was one of them.
bool readSpeechOption(const char* arg, bool& known) {
  // The position in this table is the option's identity: `units`, the test for 1 below and the
  // switch all depend on the same order, so they must change together.
  static const char* const names[] = {"max-formant", "formants", "pitch-floor", "pitch-ceiling"};
  static const char* const units[] = {"HZ", "N", "HZ", "HZ"};
  const char* value = nullptr;
  int which = -1;
  for (int i = 0; i < 4 && which < 0; ++i)
    if (isOption(arg, names[i], value)) which = i;
  known = which >= 0;
  if (!known) return true;
  if (!value) {
    std::fprintf(stderr, "vokari: option '--%s' needs a value (--%s=%s)\n", names[which], names[which], units[which]);
    return false;
  }
  // Typed strictly, as every other number: no blanks, no hexadecimal, no inf or nan.
  const bool formants = which == 1;
  long whole = 0;
  double v = 0.0;
  // The limit on the magnitude keeps the later cast to int in range. It is not the real limit:
  // --formants=999999 gets past this point and is left to checkSpeechSettings.
  const bool read = formants ? readStrictWhole(value, whole) && std::labs(whole) < 1000000
                             : readStrictDecimal(value, v);
  if (formants) v = static_cast<double>(whole);
  if (!read) {
    std::fprintf(stderr, "vokari: %s: %s\n", arg,
                 formants ? "the number of formants must be a whole number" : "the value must be a finite number");
    return false;
  }
  switch (which) {
    case 0: app.maxFormantHz = v; break;
    case 1: app.formantCount = static_cast<int>(v); break;
    case 2: app.pitchFloorHz = v; break;
    default: app.pitchCeilingHz = v; break;
  }
  return true;
}

// The text after "--option=" when `arg` is that option, else null.
const char* valueOf(const char* arg, const char* option) {
  // Here `option` includes its dashes and the '=' is required, so a bare "--api" gives null.
  // "--input=" gives an empty text rather than null, which is why the callers test the first
  // character.
  const std::size_t n = std::strlen(option);
  if (std::strncmp(arg, option, n) != 0 || arg[n] != '=') return nullptr;
  return arg + n + 1;
}

// Reads the options of the audio device side; false (after its line) for a bad value.
// `handled` tells whether `arg` was one of them.
bool readDeviceOption(const char* arg, AudioOptions& audio, bool& handled) {
  handled = true;
  if (std::strcmp(arg, "--list-devices") == 0) {
    // Answered before the command line is read (wantsDeviceList); nothing to keep.
  } else if (std::strcmp(arg, "--no-connect") == 0) {
    audio.autoConnect = false;
  } else if (const char* api = valueOf(arg, "--api")) {
    if (std::strcmp(api, "jack") == 0) {
      audio.api = AudioApi::Jack;
    } else if (std::strcmp(api, "pulse") == 0) {
      audio.api = AudioApi::Pulse;
    } else if (std::strcmp(api, "alsa") == 0) {
      audio.api = AudioApi::Alsa;
    } else {
      std::fprintf(stderr, "vokari: unknown audio interface '%s' (jack, pulse or alsa)\n", api);
      return false;
    }
  } else if (const char* input = valueOf(arg, "--input")) {
    if (*input == '\0') {
      std::fputs("vokari: --input= needs a device number or a part of its name\n", stderr);
      return false;
    }
    audio.inputDevice = input;
  } else if (const char* output = valueOf(arg, "--output")) {
    if (*output == '\0') {
      std::fputs("vokari: --output= needs a device number or a part of its name\n", stderr);
      return false;
    }
    audio.outputDevice = output;
  } else if (const char* name = valueOf(arg, "--name")) {
    if (*name == '\0') {
      std::fputs("vokari: --name= needs a JACK client name\n", stderr);
      return false;
    }
    audio.clientName = name;
  } else {
    handled = false;
  }
  return true;
}

}  // namespace

bool wantsDeviceList(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--list-devices") == 0) return true;
  return false;
}

CommandLineResult readCommandLine(int argc, const char* const* argv, AudioOptions& audio) {
  // Later arguments overwrite earlier ones, so with a repeated option such as --gain the last
  // value stands. main relies on this by placing a preset's options ahead of the command line's
  // own.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool handled = false;
    if (std::strncmp(arg, "--srate", 7) == 0) {
      app.sampleRate = readArgumentNumber(arg + 7);
      // app.sampleRate already holds the 0 at this point, so the caller must not carry on after
      // this result.
      if (app.sampleRate == 0) {
        std::fprintf(stderr, "vokari: invalid sample rate '%i'...\n",
                     static_cast<int>(app.sampleRate));
        printUsage();
        return CommandLineResult::ExitInvalidSampleRate;
      }
      // Tells a rate that was asked for from the default; LiveApp passes the flag on to the stream
      // supervisor.
      audio.sampleRateGiven = true;
    } else if (!readDeviceOption(arg, audio, handled)) {
      return CommandLineResult::ExitInvalidOption;
    } else if (handled) {
      continue;
    } else if (std::strncmp(arg, "--ola", 5) == 0) {
      // "--ola1" turns overlap-add on and "--ola0" turns it off. A bare "--ola" has no digits,
      // reads as 0 and so turns it off too.
      app.olaEnabled = readArgumentNumber(arg + 5) != 0;
      std::fprintf(stderr, "vokari: %sperforming ola...\n", app.olaEnabled ? "" : "NOT ");
    } else if (std::strncmp(arg, "--window", 8) == 0 && (arg[8] == '\0' || arg[8] == '=')) {
      std::string error;
      if (arg[8] == '\0') error = "option '--window' needs a value (--window=N or --window=46ms)";
      // The first test must come before the reader: after a bare "--window", arg + 9 would point
      // beyond the terminating null.
      if (arg[8] == '\0' || !readWindowOption(arg + 9, app.window, error)) {
        std::fprintf(stderr, "vokari: %s\n", error.c_str());
        return CommandLineResult::ExitInvalidOption;
      }
    } else if (std::strcmp(arg, "--pitch-tracker") == 0) {
      app.trackerDrivesSynthesis = true;
    } else if (std::strncmp(arg, "--voicing=", 10) == 0) {
      // A plain decimal: digits with at most one point, at least one digit, 0 ... 1.
      const char* text = arg + 10;
      int digits = 0, points = 0;
      bool plain = true;
      for (const char* c = text; *c; ++c) {
        if (*c >= '0' && *c <= '9') ++digits;
        else if (*c == '.') ++points;
        else plain = false;
      }
      // Malformed text becomes -1.0, so the single range test below refuses both kinds of error.
      // ".5" has one digit and one point and gives 0.5; "1.2.3" has two points and becomes -1.0;
      // "1.5" is well formed but above 1.
      const double v = plain && digits > 0 && points <= 1 ? std::strtod(text, nullptr) : -1.0;
      if (!(v >= 0.0 && v <= 1.0)) {
        std::fprintf(stderr, "vokari: invalid voicing threshold '%s' (a number from 0 to 1)\n", arg + 10);
        printUsage();
        return CommandLineResult::ExitInvalidOption;
      }
      app.voicingThreshold = static_cast<float>(v);
    } else {
      // Each reader runs only if the ones before it did not know the argument. One that nobody
      // knows falls through without a message, which lets --play=FILE and the playing options be
      // read elsewhere.
      bool known = false;
      if (!readSpeechOption(arg, known)) return CommandLineResult::ExitInvalidOption;
      if (!known && !readSaveDirectoryOption(arg, known)) return CommandLineResult::ExitInvalidOption;
      if (!known && !readInstrumentOption(arg, known)) return CommandLineResult::ExitInvalidOption;
    }
  }
  std::string error;
  // This has to wait for the whole command line, because options may come in any order. With
  // --pitch-floor=700 --pitch-ceiling=900, a check after the first option would compare 700 with
  // the default ceiling of 600 and refuse a valid pair.
  if (!checkSpeechSettings(speechSettingsOf(app), error)) {
    std::fprintf(stderr, "vokari: %s\n", error.c_str());
    return CommandLineResult::ExitInvalidOption;
  }
  // Copied after the loop, since a later --srate replaces the rate and --carrier raises the number
  // of input channels.
  audio.sampleRate = app.sampleRate;
  audio.inputChannels = app.inputChannels;
  audio.outputChannels = app.outputChannels;
  return CommandLineResult::Run;
}

SpeechSettings speechSettingsOf(const AppState& state) {
  SpeechSettings s;
  s.maxFormantHz = state.maxFormantHz;
  s.formantCount = state.formantCount;
  s.pitchFloorHz = state.pitchFloorHz;
  s.pitchCeilingHz = state.pitchCeilingHz;
  s.voicingThreshold = state.voicingThreshold;
  return s;
}

const char* playFileArgument(int argc, const char* const* argv) {
  const char* path = nullptr;
  // The loop does not stop at a match, so the last --play= wins. The result points into argv, and
  // "--play=" alone gives an empty text, which still counts as a file to play.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--play=", 7) == 0) path = argv[i] + 7;
  return path;
}

int preparePlayFile(int argc, const char* const* argv) {
  const char* path = playFileArgument(argc, argv);
  if (path == nullptr) return 0;
  // Tested before loading, and before main starts the recording, because recording over the played
  // file would destroy it. Each --record= is compared, even one that a later --record= overrides.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--record=", 9) == 0 && recordingWouldReplace(argv[i] + 9, path)) {
      std::fprintf(stderr, "vokari: --record=%s would replace the file --play=%s plays; choose another\n",
                   argv[i] + 9, path);
      return kExitPlayFile;
    }
  // readCommandLine has not run yet, so app.sampleRate still holds the default and the rate must
  // be scanned for here. The last --srate wins, as it does there: "--srate44100 --srate48000"
  // loads the file at 48000.
  std::uint32_t rate = app.sampleRate;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--srate", 7) == 0) rate = readArgumentNumber(argv[i] + 7);
  if (rate == 0) return 0;  // readCommandLine refuses the rate in its own words
  std::string error;
  if (!playInput.load(path, rate, error)) {
    std::fprintf(stderr, "vokari: cannot play '%s': %s\n", path, error.c_str());
    return kExitPlayFile;
  }
  return 0;
}
