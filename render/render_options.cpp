#include "render/render_options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>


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
  kHelp,
  kVersion,
  kPitchTier,
  kFormantTable,
  kVoicing,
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
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    // "--pitch" stays the abbreviation of --pitch-factor it was before --pitchtier came.
    {"pitch", required_argument, nullptr, kPitchFactor},
    {"pitchtier", required_argument, nullptr, kPitchTier},
    {"formant-table", required_argument, nullptr, kFormantTable},
    {"voicing", required_argument, nullptr, kVoicing},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number filling all of `text`.
bool readWholeNumber(const char* text, long& value) {
  if (*text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return errno == 0 && *end == '\0';
}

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
        errno = 0;
        char* end = nullptr;
        float v = std::strtof(optarg, &end);
        if (*optarg == '\0' || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
          error = quoted(name, optarg) + ": the pitch factor must be a finite number";
          return RenderCommand::Error;
        }
        if (!(v > 0.0f)) {
          error = quoted(name, optarg) + ": the pitch factor must be greater than 0";
          return RenderCommand::Error;
        }
        options.pitchFactor = v;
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
      case kHelp: return RenderCommand::Help;        // abbreviated, e.g. --he
      case kVersion: return RenderCommand::Version;
      case kMidi:
      case kAnalysis:
      case kPitchTier:
      case kFormantTable:
        if (*optarg == '\0') {
          error = std::string("--") + name + "=: the file name is empty";
          return RenderCommand::Error;
        }
        (c == kMidi ? options.midiPath
         : c == kAnalysis ? options.analysisPath
         : c == kPitchTier ? options.pitchTierPath
                           : options.formantTablePath) = optarg;
        break;
      case kVoicing: {
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(optarg, &end);
        if (*optarg == '\0' || *end != '\0' || errno == ERANGE || !(v >= 0.0 && v <= 1.0)) {
          error = quoted(name, optarg) + ": the voicing threshold must be a number from 0 to 1";
          return RenderCommand::Error;
        }
        options.voicingThreshold = v;
        break;
      }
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

  const int positional = argc - optind;
  if (positional < 2) {
    error = positional == 0 ? "missing INPUT and OUTPUT" : "missing OUTPUT";
    error += " (usage: vokari-render [options] INPUT OUTPUT)";
    return RenderCommand::Error;
  }
  if (positional > 2) {
    error = std::string("unexpected argument '") + argv[optind + 2] +
            "' (usage: vokari-render [options] INPUT OUTPUT)";
    return RenderCommand::Error;
  }
  options.inputPath = argv[optind];
  options.outputPath = argv[optind + 1];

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
  return RenderCommand::Render;
}

std::string renderHelpText() {
  return "usage: vokari-render [options] INPUT OUTPUT\n"
         "Resynthesizes the voice in the sound file INPUT as vokari would play it live,\n"
         "and writes the result to OUTPUT (32-bit float WAV at the input's rate).\n"
         "\n"
         "  --order=N          predictor order, 1 to 100 (default 30)\n"
         "  --pitch-factor=F   divide the pitch period by F > 0 (default 1)\n"
         "  --impulse          impulse train instead of glottal pulses\n"
         "  --emphasis         pre-emphasis before analysis, de-emphasis after synthesis\n"
         "  --direct           direct mode (default: overlap-add)\n"
         "  --block=N          block size: 51 to 1024 with overlap-add (default 1024),\n"
         "                     101 to 2048 in direct mode (default 2048)\n"
         "  --midi=FILE.mid    take pitch and loudness from the notes of a MIDI file\n"
         "  --analysis=FILE    write frame,start,pitch,gain,c1..cN per frame as CSV,\n"
         "                     then time,f0_hz,f1,b1,f2,b2,f3,b3 (s, Hz)\n"
         "  --pitchtier=FILE   write the pitch of the voiced frames as a Praat PitchTier\n"
         "  --formant-table=FILE  write time, pitch, formants and bandwidths as a\n"
         "                     tab-separated table (Praat: Read Table from tab-separated file)\n"
         "  --voicing=X        voicing threshold of the pitch tracker, 0 to 1 (default 0.45)\n"
         "  --quiet            no progress bar and no summary\n"
         "  --help             print this help and exit\n"
         "  --version          print the version and exit\n";
}
