#include "render/render_options.h"

#include <getopt.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "dsp/instrument_analysis.h"
#include "engine/playing_options.h"
#include "state/instrument_options.h"
#include "state/strict_number.h"

namespace {

// What the rows leave for the checks made once the whole line is read.
struct Parsing {
  explicit Parsing(RenderOptions& o) : options(o) {}
  RenderOptions& options;
  std::string blockText;        // --block's value as given; empty when absent
};

struct OptionRow;

// Reads `value` (null for a switch), given as --`name` (the spelling matched, which an
// alias changes), into p.options as `row` says. Render: go on; Help, Version: answer that;
// Error: `error` holds the line.
using ReadOption = RenderCommand (*)(const OptionRow& row, const char* name, const char* value,
                                     Parsing& p, std::string& error);

// The field an option sets.
using OptionField = std::variant<std::monostate, bool RenderOptions::*, int RenderOptions::*,
                                 float RenderOptions::*, std::string RenderOptions::*,
                                 double SpeechSettings::*, int SpeechSettings::*,
                                 WindowLength RenderOptions::*>;

struct OptionRow {
  const char* name;       // without the "--"
  const char* value;      // the value's name in the help ("N", "FILE"); null for a switch
  ReadOption read;
  OptionField field;
  const char* what;       // how the messages name the value: "the order", "the file name"
  double lowest, highest; // the range read() checks, for the rows that check one here
  const char* help;       // the help's text, '\n' before each further line; null: not listed
};

std::string quoted(const char* name, const char* value) {
  return std::string("--") + name + "=" + value;
}

template <typename T>
T& fieldOf(const OptionRow& row, RenderOptions& options) {
  return options.*std::get<T RenderOptions::*>(row.field);
}

RenderCommand setSwitch(const OptionRow& row, const char*, const char*, Parsing& p, std::string&) {
  fieldOf<bool>(row, p.options) = true;
  return RenderCommand::Render;
}

RenderCommand answerHelp(const OptionRow&, const char*, const char*, Parsing&, std::string&) {
  return RenderCommand::Help;  // abbreviated, e.g. --he
}

RenderCommand answerVersion(const OptionRow&, const char*, const char*, Parsing&, std::string&) {
  return RenderCommand::Version;
}

// A whole number within [lowest, highest].
RenderCommand readWhole(const OptionRow& row, const char* name, const char* value, Parsing& p,
                        std::string& error) {
  long v = 0;
  if (!readStrictWhole(value, v)) {
    error = quoted(name, value) + ": " + row.what + " must be a whole number";
    return RenderCommand::Error;
  }
  const long lowest = static_cast<long>(row.lowest), highest = static_cast<long>(row.highest);
  if (v < lowest || v > highest) {
    error = quoted(name, value) + ": " + row.what + " must be from " + std::to_string(lowest) + " to " +
            std::to_string(highest);
    return RenderCommand::Error;
  }
  fieldOf<int>(row, p.options) = static_cast<int>(v);
  return RenderCommand::Render;
}

// A whole number, range-checked once the mode is known.
RenderCommand readBlock(const OptionRow& row, const char* name, const char* value, Parsing& p,
                        std::string& error) {
  long v = 0;
  if (!readStrictWhole(value, v)) {
    error = quoted(name, value) + ": " + row.what + " must be a whole number";
    return RenderCommand::Error;
  }
  fieldOf<int>(row, p.options) = v > 1000000 ? 1000000 : v < -1 ? -1 : static_cast<int>(v);
  p.blockText = value;
  return RenderCommand::Render;
}

// A finite number above 0, as a float; its range is checked once the frame is known.
RenderCommand readPitchFactor(const OptionRow& row, const char* name, const char* value, Parsing& p,
                              std::string& error) {
  double d = 0.0;
  const bool read = readStrictDecimal(value, d);
  const float v = static_cast<float>(d);
  if (!read || !std::isfinite(v)) {
    error = quoted(name, value) + ": " + row.what + " must be a finite number";
    return RenderCommand::Error;
  }
  if (!(v > 0.0f)) {
    error = quoted(name, value) + ": " + row.what + " must be greater than 0";
    return RenderCommand::Error;
  }
  fieldOf<float>(row, p.options) = v;
  p.options.pitchText = value;
  return RenderCommand::Render;
}

// A file or directory name, not empty.
RenderCommand readName(const OptionRow& row, const char* name, const char* value, Parsing& p,
                       std::string& error) {
  if (*value == '\0') {
    error = quoted(name, value) + ": " + row.what + " is empty";
    return RenderCommand::Error;
  }
  fieldOf<std::string>(row, p.options) = value;
  return RenderCommand::Render;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// A number within [lowest, highest], of the speech measures' settings.
RenderCommand readBounded(const OptionRow& row, const char* name, const char* value, Parsing& p,
                          std::string& error) {
  double v = -1.0;
  if (!readStrictDecimal(value, v) || !(v >= row.lowest && v <= row.highest)) {
    error = quoted(name, value) + ": " + row.what + " must be a number from " + number(row.lowest) + " to " +
            number(row.highest);
    return RenderCommand::Error;
  }
  p.options.speech.*std::get<double SpeechSettings::*>(row.field) = v;
  return RenderCommand::Render;
}

// A finite number (whole for an int field) of the speech measures' settings; their
// ranges, which depend on each other, are checked together (checkSpeechSettings).
RenderCommand readMeasure(const OptionRow& row, const char* name, const char* value, Parsing& p,
                          std::string& error) {
  const bool wantsWhole = std::holds_alternative<int SpeechSettings::*>(row.field);
  // Typed strictly, as every other number: no blanks, no hexadecimal, no inf or nan.
  long whole = 0;
  double v = 0.0;
  const bool read = wantsWhole ? readStrictWhole(value, whole) && std::labs(whole) < 1000000
                               : readStrictDecimal(value, v);
  if (wantsWhole) v = static_cast<double>(whole);
  if (!read) {
    error = quoted(name, value) + ": " + row.what + (wantsWhole ? " must be a whole number" : " must be a finite number");
    return RenderCommand::Error;
  }
  if (wantsWhole)
    p.options.speech.*std::get<int SpeechSettings::*>(row.field) = static_cast<int>(v);
  else
    p.options.speech.*std::get<double SpeechSettings::*>(row.field) = v;
  return RenderCommand::Render;
}

// The instrument's options, read as the live program reads them (state/instrument_options.h).
template <typename T, bool (*Read)(const char*, T&, std::string&)>
RenderCommand readShared(const OptionRow& row, const char*, const char* value, Parsing& p,
                         std::string& error) {
  return Read(value, fieldOf<T>(row, p.options), error) ? RenderCommand::Render : RenderCommand::Error;
}

// --preset=FILE is read before the options (engine/preset_file.h); only an abbreviation
// of it gets here.
RenderCommand refusePresetHere(const OptionRow&, const char* name, const char*, Parsing&, std::string& error) {
  error = std::string("--") + name + ": write --preset=FILE in full";
  return RenderCommand::Error;
}

// The player's options, read as the live program reads them (engine/playing_options.h).
RenderCommand readPlaying(const OptionRow&, const char* name, const char* value, Parsing& p,
                          std::string& error) {
  return readPlayingOption(name, value, p.options.playing, error) ? RenderCommand::Render : RenderCommand::Error;
}

using O = RenderOptions;
using S = SpeechSettings;
constexpr double kNone = 0.0;

// Every option, in the order the help lists them.
const OptionRow kOptions[] = {
    {"order", "N", readWhole, &O::order, "the order", kMinRenderOrder, kMaxRenderOrder,
     "predictor order, 1 to 100 (default 30)"},
    {"pitch-factor", "F", readPitchFactor, &O::pitchFactor, "the pitch factor", kNone, kNone,
     "divide the pitch period by F > 0 (default 1)"},
    // "--pitch" stays the abbreviation of --pitch-factor it was before --pitchtier came.
    {"pitch", "F", readPitchFactor, &O::pitchFactor, "the pitch factor", kNone, kNone, nullptr},
    {"impulse", nullptr, setSwitch, &O::impulse, nullptr, kNone, kNone,
     "impulse train instead of glottal pulses"},
    {"emphasis", nullptr, setSwitch, &O::emphasis, nullptr, kNone, kNone,
     "pre-emphasis before analysis, de-emphasis after synthesis"},
    {"direct", nullptr, setSwitch, &O::direct, nullptr, kNone, kNone, "direct mode (default: overlap-add)"},
    {"block", "N", readBlock, &O::block, "the block size", kNone, kNone,
     "block size: 51 to 1024 with overlap-add (default 1024),\n"
     "101 to 2048 in direct mode (default 2048)"},
    {"window", "N|Tms", readShared<WindowLength, readWindowOption>, &O::window, nullptr, kNone, kNone,
     "low latency: each block answered at once from the newest\n"
     "N samples (128 to 8192) or T ms (5ms to 170ms; 30ms to 50ms\n"
     "suit a voice); blocks of 16 to N (default 128)"},
    {"midi", "FILE.mid", readName, &O::midiPath, "the file name", kNone, kNone,
     "take pitch and loudness from the notes of a MIDI file"},
    {"excitation", "E", readShared<bool, readExcitationOption>, &O::instrument, nullptr, kNone, kNone,
     "instrument (band-limited pulses at exact periods, every\n"
     "note at the voice's level) or classic (default)"},
    {"voices", "N", readShared<int, readVoicesOption>, &O::voices, nullptr, kNone, kNone,
     "play up to N held MIDI notes at once, 1 to 16 (default 1)"},
    {"consonants", "on|off", readShared<int, readConsonantsOption>, &O::consonants, nullptr, kNone, kNone,
     "unpitched frames keep their noise under the MIDI notes\n"
     "(default: on with the instrument excitation, off otherwise)"},
    {"gain", "DB", readShared<float, readGainOption>, &O::gainDb, nullptr, kNone, kNone,
     "output gain in dB, -60 to 60 (default 0)"},
    {"match-level", nullptr, setSwitch, &O::matchLevel, nullptr, kNone, kNone,
     "each block's output RMS follows the input's"},
    {"no-limit", nullptr, setSwitch, &O::noLimit, nullptr, kNone, kNone,
     "no peak limiter: the output may pass 0 dBFS (default: held\n"
     "below 0 dBFS, untouched where it stays below -1 dBFS)"},
    {"carrier", "FILE", readName, &O::carrierPath, "the file name", kNone, kNone,
     "a sound (a synth, a guitar) shaped by the voice: whitened,\n"
     "through the voice's filter at its level; looped or cut to\n"
     "INPUT's length, resampled to its rate"},
    {"live-timing", nullptr, setSwitch, &O::liveTiming, nullptr, kNone, kNone,
     "exactly what vokari would play: its delay of one block\n"
     "(direct) or two (overlap-add), whole blocks"},
    // Listed in the help by playingOptionsHelp, after --live-timing.
    {"synth", "WAVE", readPlaying, {}, nullptr, kNone, kNone, nullptr},
    {"detune", "CENTS", readPlaying, {}, nullptr, kNone, kNone, nullptr},
    {"bend-range", "SEMITONES", readPlaying, {}, nullptr, kNone, kNone, nullptr},
    {"formant-shift", "SEMITONES", readPlaying, {}, nullptr, kNone, kNone, nullptr},
    {"attack", "MS", readPlaying, {}, nullptr, kNone, kNone, nullptr},
    {"release", "MS", readPlaying, {}, nullptr, kNone, kNone, nullptr},
    {"glide", "MS", readPlaying, {}, nullptr, kNone, kNone, nullptr},
    {"priority", "P", readPlaying, {}, nullptr, kNone, kNone, nullptr},
    {"midi-channel", "N", readPlaying, {}, nullptr, kNone, kNone, nullptr},
    {"sibilance", "DB", readPlaying, {}, nullptr, kNone, kNone, nullptr},
    {"gate", "DB", readPlaying, {}, nullptr, kNone, kNone, nullptr},
    {"preset", "FILE", refusePresetHere, {}, nullptr, kNone, kNone,
     "the options of a sound kept in FILE, one a line (presets/ has\n"
     "talkbox, robot, choir); the command line's own win"},
    {"analysis", "FILE", readName, &O::analysisPath, "the file name", kNone, kNone,
     "write frame,start,pitch,gain,c1..cN per frame as CSV,\n"
     "then time,f0_hz,f1,b1,f2,b2,f3,b3 (s, Hz)"},
    {"pitchtier", "FILE", readName, &O::pitchTierPath, "the file name", kNone, kNone,
     "write the pitch of the voiced frames as a Praat PitchTier"},
    {"formant-table", "FILE", readName, &O::formantTablePath, "the file name", kNone, kNone,
     "write time, pitch, formants and bandwidths as a\n"
     "tab-separated table (Praat: Read Table from tab-separated file)"},
    {"voicing", "X", readBounded, &S::voicingThreshold, "the voicing threshold", 0.0, 1.0,
     "voicing threshold of the pitch tracker, 0 to 1 (default 0.45)"},
    {"time-step", "S", readMeasure, &S::timeStep, "the value", kNone, kNone,
     "seconds between the PitchTier's and the formant table's\n"
     "instants, 0.001 to 1 (default 0.01); the CSV keeps a row per frame"},
    {"max-formant", "HZ", readMeasure, &S::maxFormantHz, "the value", kNone, kNone,
     "highest formant sought, 1000 to 20000 (default 5500; 5000\n"
     "suits male voices)"},
    {"formants", "N", readMeasure, &S::formantCount, "the number of formants", kNone, kNone,
     "formants sought below it, 1 to 20 (default 5)"},
    {"pitch-floor", "HZ", readMeasure, &S::pitchFloorHz, "the value", kNone, kNone,
     "lowest pitch, 20 to 1000 (default 75)"},
    {"pitch-ceiling", "HZ", readMeasure, &S::pitchCeilingHz, "the value", kNone, kNone,
     "highest pitch, 40 to 5000 (default 600)"},
    {"quiet", nullptr, setSwitch, &O::quiet, nullptr, kNone, kNone, "no progress bar and no summary"},
    {"jobs", "N", readWhole, &O::jobs, "the number of jobs", 1, 1024,
     "use N cores: the analysis runs ahead on N threads, a batch\n"
     "renders up to N files at once (default: the cores available)"},
    {"out-dir", "DIR", readName, &O::outDir, "the directory name", kNone, kNone,
     "a batch: render every INPUT to DIR/NAME.wav (NAME: INPUT's\n"
     "file name without its extension); a failing file is\n"
     "reported and skipped, the exit status is then 2"},
    {"analysis-dir", "DIR", readName, &O::analysisDir, "the directory name", kNone, kNone,
     "with --out-dir: each INPUT's CSV as DIR/NAME.csv"},
    {"skip-existing", nullptr, setSwitch, &O::skipExisting, nullptr, kNone, kNone,
     "with --out-dir: leave out an INPUT whose outputs are all\n"
     "there already (a batch resumes where it stopped)"},
    {"help", nullptr, answerHelp, {}, nullptr, kNone, kNone, "print this help and exit"},
    {"version", nullptr, answerVersion, {}, nullptr, kNone, kNone, "print the version and exit"},
};

constexpr int kFirstOptionId = 256;  // getopt_long's value of kOptions[0]; above any character
constexpr int kOptionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);

// getopt_long's table over kOptions, ended by its zero row.
std::vector<option> longOptions() {
  std::vector<option> table;
  for (int i = 0; i < kOptionCount; ++i)
    table.push_back({kOptions[i].name, kOptions[i].value ? required_argument : no_argument, nullptr,
                     kFirstOptionId + i});
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

// Why getopt_long refused `arg`: unknown, ambiguous, a value missing or one given to a switch.
std::string refusal(const std::string& arg) {
  const std::string bare = arg.substr(0, arg.find('='));
  const OptionRow* known = nullptr;
  for (const OptionRow& o : kOptions)
    if (bare == std::string("--") + o.name) known = &o;
  if (known && known->value) return "option '" + bare + "' needs a value (" + bare + "=...)";
  if (known) return "option '" + bare + "' takes no value";
  if (arg.rfind("--", 0) == 0) return "unknown or ambiguous option '" + arg + "'";
  return "unknown option '" + arg + "' (options are in the long form --name)";
}

// Every option up to the first positional argument's end, each through its row.
RenderCommand readOptions(int argc, char* const* argv, Parsing& p, std::string& error) {
  const std::vector<option> table = longOptions();
  opterr = 0;  // our own messages
  optind = 0;  // full re-initialisation of getopt, so the parser may run more than once
  for (;;) {
    int index = -1;
    const int c = getopt_long(argc, argv, "", table.data(), &index);
    if (c == -1) return RenderCommand::Render;
    if (c < kFirstOptionId || c >= kFirstOptionId + kOptionCount) {
      error = refusal(argv[optind - 1]);
      return RenderCommand::Error;
    }
    const OptionRow& row = kOptions[c - kFirstOptionId];
    const RenderCommand next = row.read(row, index >= 0 ? table[static_cast<std::size_t>(index)].name : "",
                                        optarg, p, error);
    if (next != RenderCommand::Render) return next;
  }
}

// INPUT and OUTPUT, or a batch's INPUTs (argv[optind ...]), with the options that go with
// each form.
bool takePositionals(int argc, char* const* argv, RenderOptions& options, std::string& error) {
  const int positional = argc - optind;
  if (!options.outDir.empty()) {
    // A batch: every positional argument is an INPUT, each OUTPUT named after it.
    if (!options.analysisPath.empty()) {
      error = "--analysis=FILE names one file; with --out-dir use --analysis-dir=DIR";
      return false;
    }
    if (!options.pitchTierPath.empty() || !options.formantTablePath.empty()) {
      error = std::string(options.pitchTierPath.empty() ? "--formant-table" : "--pitchtier") +
              "=FILE names one file, which every INPUT of a batch would write; render them one by one";
      return false;
    }
    if (positional < 1) {
      error = "missing INPUT (usage: vokari-render [options] --out-dir=DIR INPUT...)";
      return false;
    }
    for (int i = optind; i < argc; ++i) options.inputs.push_back(argv[i]);
    return true;
  }
  if (!options.analysisDir.empty()) {
    error = "--analysis-dir=DIR goes with --out-dir=DIR (one file: --analysis=FILE)";
    return false;
  }
  if (positional != 2) {
    error = positional == 0 ? "missing INPUT and OUTPUT"
            : positional == 1 ? "missing OUTPUT"
                              : std::string("unexpected argument '") + argv[optind + 2] + "'";
    error += " (usage: vokari-render [options] INPUT OUTPUT)";
    return false;
  }
  options.inputPath = argv[optind];
  options.outputPath = argv[optind + 1];
  return true;
}

// The block size given, within the live program's bounds for the mode (the frame fits
// the 2048-sample buffers and is longer than the highest order), or the mode's default.
bool settleBlock(const Parsing& p, std::string& error) {
  RenderOptions& options = p.options;
  if (options.window.given()) {
    if (options.direct) {
      error = "--direct and --window exclude each other (a window answers each block at once)";
      return false;
    }
    if (p.blockText.empty()) {
      options.block = kDefaultWindowBlock;
      return true;
    }
    const int largest = options.window.samples > 0 ? std::min(options.window.samples, kMaxFrameSize) : kMaxFrameSize;
    if (options.block >= kMinWindowBlockSize && options.block <= largest) return true;
    error = "--block=" + p.blockText + ": the block size must be from " + std::to_string(kMinWindowBlockSize) +
            " to " + std::to_string(largest) + " with --window";
    return false;
  }
  if (p.blockText.empty()) {
    options.block = options.direct ? kDefaultDirectBlock : kDefaultOlaBlock;
    return true;
  }
  const BlockSizeRange range = blockSizeRange(!options.direct);
  const int lowest = static_cast<int>(range.smallest);
  const int highest = static_cast<int>(range.largest);
  if (options.block >= lowest && options.block <= highest) return true;
  error = "--block=" + p.blockText + ": the block size must be from " + std::to_string(lowest) + " to " +
          std::to_string(highest) + (options.direct ? " in direct mode" : " in overlap-add mode");
  return false;
}

// The classic detector's range is the frame's, known now; the one in hertz waits for the
// input's rate (renderFile).
bool checkPitchFactor(const Parsing& p, std::string& error) {
  if (pitchSearchedInHertz(p.options)) return true;
  error = pitchFactorRefusal(p.options, 0);
  return error.empty();
}

}  // namespace

RenderCommand parseRenderOptions(int argc, char* const* argv, RenderOptions& options,
                                 std::string& error) {
  options = RenderOptions();
  // First pass: --help and --version answer whatever else the line holds.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") break;
    if (a == "--help") return RenderCommand::Help;
    if (a == "--version") return RenderCommand::Version;
  }
  Parsing p(options);
  if (const RenderCommand c = readOptions(argc, argv, p, error); c != RenderCommand::Render) return c;
  if (!checkSpeechSettings(options.speech, error)) return RenderCommand::Error;
  if (options.jobs == 0) options.jobs = availableCores();
  if (!takePositionals(argc, argv, options, error) || !settleBlock(p, error) || !checkPitchFactor(p, error))
    return RenderCommand::Error;
  return RenderCommand::Render;
}

PitchFactorRange pitchFactorRange(int frameSize) {
  // The detector's lags (dsp/lpc.cpp): from the integer part of n * 0.02 to n / 4.
  const int shortest = std::max(1, static_cast<int>(frameSize * 0.02));
  const int longest = std::max(shortest, frameSize / 4);
  return {shortest, longest, static_cast<double>(shortest) / longest,
          static_cast<double>(longest) / shortest};
}

PitchFactorRange hertzPitchFactorRange(int frameSize, int sampleRate) {
  const InstrumentAnalysis::LagRange lags = InstrumentAnalysis::lagRange(frameSize, sampleRate);
  const int shortest = lags.shortest;
  const int longest = std::max(shortest, lags.longest);
  return {shortest, longest, static_cast<double>(shortest) / longest,
          static_cast<double>(longest) / shortest};
}

bool pitchSearchedInHertz(const RenderOptions& options) {
  // As the engine chooses its analysis (FrameEngine::analyseFrame).
  const bool carrier = !options.carrierPath.empty() || options.playing.synth != SynthWave::None;
  return (options.instrument || carrier) && options.playing.formantShift == 0.0f;
}

// Periods far outside what the detector finds only clip (the classic pulse grows with
// the period) or alias.
std::string pitchFactorRefusal(const RenderOptions& options, int sampleRate) {
  // A window's pitch search is bounded in hertz, not by the frame: any factor plays.
  if (options.window.given()) return "";
  const bool hertz = pitchSearchedInHertz(options);
  const PitchFactorRange pf =
      hertz ? hertzPitchFactorRange(options.frameSize(), sampleRate) : pitchFactorRange(options.frameSize());
  if (options.pitchFactor >= static_cast<float>(pf.lowest) && options.pitchFactor <= static_cast<float>(pf.highest))
    return "";
  const std::string at = hertz ? " at " + std::to_string(sampleRate) + " Hz" : "";
  char line[400];
  std::snprintf(line, sizeof line,
                "--pitch-factor=%s: the periods the detector finds (%d to %d samples%s) would "
                "become %.6g to %.6g samples, all outside its range; with frames of %d "
                "samples%s the pitch factor must be from %.6g to %.6g",
                options.pitchText.c_str(), pf.shortestPeriod, pf.longestPeriod, at.c_str(),
                pf.shortestPeriod / static_cast<double>(options.pitchFactor),
                pf.longestPeriod / static_cast<double>(options.pitchFactor), options.frameSize(), at.c_str(),
                pf.lowest, pf.highest);
  return line;
}

int availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

std::string renderHelpText() {
  std::string text =
      "usage: vokari-render [options] INPUT OUTPUT\n"
      "       vokari-render [options] --out-dir=DIR INPUT...\n"
      "Resynthesizes the voice in the sound file INPUT as vokari would play it live,\n"
      "and writes the result to OUTPUT at the input's rate, aligned with INPUT and of\n"
      "its length. OUTPUT's extension sets its format: .wav (32-bit float, also for\n"
      "any other name), .flac (24-bit), .ogg (Vorbis), .aiff (32-bit float).\n"
      "\n";
  // "  --name=VALUE" in a column of 19, its text beside it and further lines under it.
  constexpr std::size_t kColumn = 21;
  for (const OptionRow& o : kOptions) {
    if (!o.help) continue;
    std::string label = std::string("  --") + o.name + (o.value ? std::string("=") + o.value : "");
    label += label.size() < kColumn ? std::string(kColumn - label.size(), ' ') : "  ";
    text += label;
    for (const char* c = o.help; *c; ++c) text += *c == '\n' ? "\n" + std::string(kColumn, ' ') : std::string(1, *c);
    text += '\n';
    if (std::string(o.name) == "live-timing") text += playingOptionsHelp(kColumn);
  }
  return text;
}
