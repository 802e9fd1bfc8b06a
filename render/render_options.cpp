#include "render/render_options.h"

#include <getopt.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "state/instrument_options.h"
#include "state/strict_number.h"


namespace {

enum OptionId {
  kOrder = 256,
  kPitchFactor,
  kImpulse,
  kEmphasis,
  kDirect,
  kBlock,
  kMidi,
  kAnalysis,
  kQuiet,
  kJobs,
  kOutDir,
  kAnalysisDir,
  kHelp,
  kVersion,
  kExcitation,
  kVoices,
  kGain,
  kMatchLevel,
  kConsonants,
  kLiveTiming,
  kCarrier,
  kPitchTier,
  kFormantTable,
  kVoicing,
  kTimeStep, kMaxFormant, kFormants, kPitchFloor, kPitchCeiling, kSkipExisting,
};

const option kLongOptions[] = {
    {"order", required_argument, nullptr, kOrder},
    {"pitch-factor", required_argument, nullptr, kPitchFactor},
    {"impulse", no_argument, nullptr, kImpulse},
    {"emphasis", no_argument, nullptr, kEmphasis},
    {"direct", no_argument, nullptr, kDirect},
    {"block", required_argument, nullptr, kBlock},
    {"midi", required_argument, nullptr, kMidi},
    {"analysis", required_argument, nullptr, kAnalysis},
    {"quiet", no_argument, nullptr, kQuiet},
    {"jobs", required_argument, nullptr, kJobs},
    {"out-dir", required_argument, nullptr, kOutDir},
    {"analysis-dir", required_argument, nullptr, kAnalysisDir},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"excitation", required_argument, nullptr, kExcitation},
    {"voices", required_argument, nullptr, kVoices},
    {"gain", required_argument, nullptr, kGain},
    {"match-level", no_argument, nullptr, kMatchLevel},
    {"consonants", required_argument, nullptr, kConsonants},
    {"live-timing", no_argument, nullptr, kLiveTiming},
    {"carrier", required_argument, nullptr, kCarrier},
    // "--pitch" stays the abbreviation of --pitch-factor it was before --pitchtier came.
    {"pitch", required_argument, nullptr, kPitchFactor},
    {"pitchtier", required_argument, nullptr, kPitchTier},
    {"formant-table", required_argument, nullptr, kFormantTable},
    {"voicing", required_argument, nullptr, kVoicing},
    {"time-step", required_argument, nullptr, kTimeStep}, {"max-formant", required_argument, nullptr, kMaxFormant},
    {"formants", required_argument, nullptr, kFormants}, {"pitch-floor", required_argument, nullptr, kPitchFloor},
    {"pitch-ceiling", required_argument, nullptr, kPitchCeiling},
    {"skip-existing", no_argument, nullptr, kSkipExisting},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number filling all of `text`.
bool readWholeNumber(const char* text, long& value) { return readStrictWhole(text, value); }

std::string quoted(const char* name, const char* value) {
  return std::string("--") + name + "=" + value;
}

}  // namespace

RenderCommand parseRenderOptions(int argc, char* const* argv, RenderOptions& options,
                                 std::string& error) {
  options = RenderOptions();
  // First pass: --help and --version answer whatever else the line holds.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") break;
    if (a == "--help") return RenderCommand::Help;
    if (a == "--version") return RenderCommand::Version;
  }

  opterr = 0;  // our own messages
  optind = 0;  // full re-initialisation of getopt, so the parser may run more than once
  std::string blockText;  // the value of --block as given; empty when absent
  std::string pitchText = "1";  // the value of --pitch-factor as given
  for (;;) {
    int index = -1;
    int c = getopt_long(argc, argv, "", kLongOptions, &index);
    if (c == -1) break;
    const char* name = index >= 0 ? kLongOptions[index].name : "";
    switch (c) {
      case kOrder: {
        long v = 0;
        if (!readWholeNumber(optarg, v)) {
          error = quoted(name, optarg) + ": the order must be a whole number";
          return RenderCommand::Error;
        }
        if (v < kMinRenderOrder || v > kMaxRenderOrder) {
          error = quoted(name, optarg) + ": the order must be from 1 to 100";
          return RenderCommand::Error;
        }
        options.order = static_cast<int>(v);
        break;
      }
      case kPitchFactor: {
        double d = 0.0;
        const bool read = readStrictDecimal(optarg, d);
        const float v = static_cast<float>(d);
        if (!read || !std::isfinite(v)) {
          error = quoted(name, optarg) + ": the pitch factor must be a finite number";
          return RenderCommand::Error;
        }
        if (!(v > 0.0f)) {
          error = quoted(name, optarg) + ": the pitch factor must be greater than 0";
          return RenderCommand::Error;
        }
        options.pitchFactor = v;
        pitchText = optarg;
        break;
      }
      case kBlock: {
        long v = 0;
        if (!readWholeNumber(optarg, v)) {
          error = quoted(name, optarg) + ": the block size must be a whole number";
          return RenderCommand::Error;
        }
        // Range-checked below, once the mode is known.
        options.block = v > 1000000 ? 1000000 : v < -1 ? -1 : static_cast<int>(v);
        blockText = optarg;
        break;
      }
      case kImpulse: options.impulse = true; break;
      case kEmphasis: options.emphasis = true; break;
      case kDirect: options.direct = true; break;
      case kQuiet: options.quiet = true; break;
      case kJobs: {
        long v = 0;
        if (!readWholeNumber(optarg, v)) {
          error = quoted(name, optarg) + ": the number of jobs must be a whole number";
          return RenderCommand::Error;
        }
        if (v < 1 || v > 1024) {
          error = quoted(name, optarg) + ": the number of jobs must be from 1 to 1024";
          return RenderCommand::Error;
        }
        options.jobs = static_cast<int>(v);
        break;
      }
      case kOutDir:
      case kAnalysisDir:
        if (*optarg == '\0') {
          error = std::string("--") + name + "=: the directory name is empty";
          return RenderCommand::Error;
        }
        (c == kOutDir ? options.outDir : options.analysisDir) = optarg;
        break;
      case kHelp: return RenderCommand::Help;        // abbreviated, e.g. --he
      case kVersion: return RenderCommand::Version;
      case kExcitation:
        if (!readExcitationOption(optarg, options.instrument, error)) return RenderCommand::Error;
        break;
      case kVoices:
        if (!readVoicesOption(optarg, options.voices, error)) return RenderCommand::Error;
        break;
      case kGain:
        if (!readGainOption(optarg, options.gainDb, error)) return RenderCommand::Error;
        break;
      case kConsonants:
        if (!readConsonantsOption(optarg, options.consonants, error)) return RenderCommand::Error;
        break;
      case kMatchLevel: options.matchLevel = true; break;
      case kLiveTiming: options.liveTiming = true; break;
      case kMidi:
      case kAnalysis:
      case kCarrier:
      case kPitchTier:
      case kFormantTable:
        if (*optarg == '\0') {
          error = std::string("--") + name + "=: the file name is empty";
          return RenderCommand::Error;
        }
        (c == kMidi ? options.midiPath
         : c == kAnalysis ? options.analysisPath
         : c == kCarrier ? options.carrierPath
         : c == kPitchTier ? options.pitchTierPath
                           : options.formantTablePath) = optarg;
        break;
      case kVoicing: {
        double v = -1.0;
        if (!readStrictDecimal(optarg, v) || !(v >= 0.0 && v <= 1.0)) {
          error = quoted(name, optarg) + ": the voicing threshold must be a number from 0 to 1";
          return RenderCommand::Error;
        }
        options.speech.voicingThreshold = v;
        break;
      }
      case kTimeStep: case kMaxFormant: case kPitchFloor: case kPitchCeiling: case kFormants: {
        // A finite number (whole for --formants); its range is checked with the others below.
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(optarg, &end);
        const bool whole = c != kFormants || (v == std::floor(v) && std::fabs(v) < 1e6);
        if (*optarg == '\0' || *end != '\0' || errno == ERANGE || !std::isfinite(v) || !whole) {
          error = quoted(name, optarg) + (c == kFormants ? ": the number of formants must be a whole number"
                                                         : ": the value must be a finite number");
          return RenderCommand::Error;
        }
        SpeechSettings& sp = options.speech;
        double* value = c == kTimeStep ? &sp.timeStep : c == kMaxFormant ? &sp.maxFormantHz
                        : c == kPitchFloor ? &sp.pitchFloorHz : c == kPitchCeiling ? &sp.pitchCeilingHz : nullptr;
        if (value) *value = v;
        else sp.formantCount = static_cast<int>(v);
        break;
      }
      case kSkipExisting: options.skipExisting = true; break;
      default: {
        // '?': unknown, ambiguous, a value missing or one given to a switch.
        std::string arg = argv[optind - 1];
        std::string bare = arg.substr(0, arg.find('='));
        const option* known = nullptr;
        for (const option* o = kLongOptions; o->name; ++o)
          if (bare == std::string("--") + o->name) known = o;
        if (known && known->has_arg == required_argument)
          error = "option '" + bare + "' needs a value (" + bare + "=...)";
        else if (known)
          error = "option '" + bare + "' takes no value";
        else if (arg.rfind("--", 0) == 0)
          error = "unknown or ambiguous option '" + arg + "'";
        else
          error = "unknown option '" + arg + "' (options are in the long form --name)";
        return RenderCommand::Error;
      }
    }
  }

  if (!checkSpeechSettings(options.speech, error)) return RenderCommand::Error;
  const int positional = argc - optind;
  if (options.jobs == 0) options.jobs = availableCores();
  if (!options.outDir.empty()) {
    // A batch: every positional argument is an INPUT, each OUTPUT named after it.
    if (!options.analysisPath.empty()) {
      error = "--analysis=FILE names one file; with --out-dir use --analysis-dir=DIR";
      return RenderCommand::Error;
    }
    if (!options.pitchTierPath.empty() || !options.formantTablePath.empty()) {
      error = std::string(options.pitchTierPath.empty() ? "--formant-table" : "--pitchtier") +
              "=FILE names one file, which every INPUT of a batch would write; render them one by one";
      return RenderCommand::Error;
    }
    if (positional < 1) {
      error = "missing INPUT (usage: vokari-render [options] --out-dir=DIR INPUT...)";
      return RenderCommand::Error;
    }
    for (int i = optind; i < argc; ++i) options.inputs.push_back(argv[i]);
  } else if (!options.analysisDir.empty()) {
    error = "--analysis-dir=DIR goes with --out-dir=DIR (one file: --analysis=FILE)";
    return RenderCommand::Error;
  } else if (positional < 2) {
    error = positional == 0 ? "missing INPUT and OUTPUT" : "missing OUTPUT";
    error += " (usage: vokari-render [options] INPUT OUTPUT)";
    return RenderCommand::Error;
  }
  if (options.outDir.empty() && positional > 2) {
    error = std::string("unexpected argument '") + argv[optind + 2] +
            "' (usage: vokari-render [options] INPUT OUTPUT)";
    return RenderCommand::Error;
  }
  if (options.outDir.empty()) {
    options.inputPath = argv[optind];
    options.outputPath = argv[optind + 1];
  }

  if (!blockText.empty()) {
    // The live program's bounds: the frame fits the 2048-sample buffers and is longer than
    // the highest order.
    const BlockSizeRange range = blockSizeRange(!options.direct);
    const int lowest = static_cast<int>(range.smallest);
    const int highest = static_cast<int>(range.largest);
    if (options.block < lowest || options.block > highest) {
      error = "--block=" + blockText + ": the block size must be from " + std::to_string(lowest) + " to " +
              std::to_string(highest) + (options.direct ? " in direct mode" : " in overlap-add mode");
      return RenderCommand::Error;
    }
  } else {
    options.block = options.direct ? kDefaultDirectBlock : kDefaultOlaBlock;
  }

  // Periods far outside what the detector finds only clip (the classic pulse grows with
  // the period) or alias.
  const PitchFactorRange pf = pitchFactorRange(options.frameSize());
  if (options.pitchFactor < static_cast<float>(pf.lowest) ||
      options.pitchFactor > static_cast<float>(pf.highest)) {
    char line[400];
    std::snprintf(line, sizeof line,
                  "--pitch-factor=%s: the periods the detector finds (%d to %d samples) would "
                  "become %.6g to %.6g samples, all outside its range; with frames of %d "
                  "samples the pitch factor must be from %.6g to %.6g",
                  pitchText.c_str(), pf.shortestPeriod, pf.longestPeriod,
                  pf.shortestPeriod / static_cast<double>(options.pitchFactor),
                  pf.longestPeriod / static_cast<double>(options.pitchFactor), options.frameSize(),
                  pf.lowest, pf.highest);
    error = line;
    return RenderCommand::Error;
  }
  return RenderCommand::Render;
}

PitchFactorRange pitchFactorRange(int frameSize) {
  // The detector's lags (dsp/lpc.cpp): from the integer part of n * 0.02 to n / 4.
  const int shortest = std::max(1, static_cast<int>(frameSize * 0.02));
  const int longest = std::max(shortest, frameSize / 4);
  return {shortest, longest, static_cast<double>(shortest) / longest,
          static_cast<double>(longest) / shortest};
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
  return "usage: vokari-render [options] INPUT OUTPUT\n"
         "       vokari-render [options] --out-dir=DIR INPUT...\n"
         "Resynthesizes the voice in the sound file INPUT as vokari would play it live,\n"
         "and writes the result to OUTPUT at the input's rate, aligned with INPUT and of\n"
         "its length. OUTPUT's extension sets its format: .wav (32-bit float, also for\n"
         "any other name), .flac (24-bit), .ogg (Vorbis), .aiff (32-bit float).\n"
         "\n"
         "  --order=N          predictor order, 1 to 100 (default 30)\n"
         "  --pitch-factor=F   divide the pitch period by F > 0 (default 1)\n"
         "  --impulse          impulse train instead of glottal pulses\n"
         "  --emphasis         pre-emphasis before analysis, de-emphasis after synthesis\n"
         "  --direct           direct mode (default: overlap-add)\n"
         "  --block=N          block size: 51 to 1024 with overlap-add (default 1024),\n"
         "                     101 to 2048 in direct mode (default 2048)\n"
         "  --midi=FILE.mid    take pitch and loudness from the notes of a MIDI file\n"
         "  --excitation=E     instrument (band-limited pulses at exact periods, every\n"
         "                     note at the voice's level) or classic (default)\n"
         "  --voices=N         play up to N held MIDI notes at once, 1 to 16 (default 1)\n"
         "  --consonants=on|off  unpitched frames keep their noise under the MIDI notes\n"
         "                     (default: on with the instrument excitation, off otherwise)\n"
         "  --gain=DB          output gain in dB, -60 to 60 (default 0)\n"
         "  --match-level      each block's output RMS follows the input's\n"
         "  --carrier=FILE     a sound (a synth, a guitar) shaped by the voice: whitened,\n"
         "                     through the voice's filter at its level; looped or cut to\n"
         "                     INPUT's length, resampled to its rate\n"
         "  --live-timing      exactly what vokari would play: its delay of one block\n"
         "                     (direct) or two (overlap-add), whole blocks\n"
         "  --analysis=FILE    write frame,start,pitch,gain,c1..cN per frame as CSV,\n"
         "                     then time,f0_hz,f1,b1,f2,b2,f3,b3 (s, Hz)\n"
         "  --pitchtier=FILE   write the pitch of the voiced frames as a Praat PitchTier\n"
         "  --formant-table=FILE  write time, pitch, formants and bandwidths as a\n"
         "                     tab-separated table (Praat: Read Table from tab-separated file)\n"
         "  --voicing=X        voicing threshold of the pitch tracker, 0 to 1 (default 0.45)\n"
         "  --time-step=S      seconds between the PitchTier's and the formant table's\n"
         "                     instants, 0.001 to 1 (default 0.01); the CSV keeps a row per frame\n"
         "  --max-formant=HZ   highest formant sought, 1000 to 20000 (default 5500; 5000\n"
         "                     suits male voices)\n"
         "  --formants=N       formants sought below it, 1 to 20 (default 5)\n"
         "  --pitch-floor=HZ   lowest pitch, 20 to 1000 (default 75)\n"
         "  --pitch-ceiling=HZ highest pitch, 40 to 5000 (default 600)\n"
         "  --quiet            no progress bar and no summary\n"
         "  --jobs=N           use N cores: the analysis runs ahead on N threads, a batch\n"
         "                     renders up to N files at once (default: the cores available)\n"
         "  --out-dir=DIR      a batch: render every INPUT to DIR/NAME.wav (NAME: INPUT's\n"
         "                     file name without its extension); a failing file is\n"
         "                     reported and skipped, the exit status is then 2\n"
         "  --analysis-dir=DIR with --out-dir: each INPUT's CSV as DIR/NAME.csv\n"
         "  --skip-existing    with --out-dir: leave out an INPUT whose outputs are all\n"
         "                     there already (a batch resumes where it stopped)\n"
         "  --help             print this help and exit\n"
         "  --version          print the version and exit\n";
}
