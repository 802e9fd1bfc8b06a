#include "app/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include <cstdlib>
#include <string>

#include "audio/file_input.h"
#include "state/app_state.h"

void printUsage() { std::fputs("usage: vokari --srate<N>\n", stderr); }

std::uint32_t readArgumentNumber(const char* text) {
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

CommandLineResult readCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "--srate", 7) == 0) {
      app.sampleRate = readArgumentNumber(arg + 7);
      if (app.sampleRate == 0) {
        std::fprintf(stderr, "vokari: invalid sample rate '%i'...\n",
                     static_cast<int>(app.sampleRate));
        printUsage();
        return CommandLineResult::ExitInvalidSampleRate;
      }
    } else if (std::strncmp(arg, "--ola", 5) == 0) {
      app.olaEnabled = readArgumentNumber(arg + 5) != 0;
      std::fprintf(stderr, "vokari: %sperforming ola...\n", app.olaEnabled ? "" : "NOT ");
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
      const double v = plain && digits > 0 && points <= 1 ? std::strtod(text, nullptr) : -1.0;
      if (!(v >= 0.0 && v <= 1.0)) {
        std::fprintf(stderr, "vokari: invalid voicing threshold '%s' (a number from 0 to 1)\n", arg + 10);
        printUsage();
        return CommandLineResult::ExitInvalidOption;
      }
      app.voicingThreshold = static_cast<float>(v);
    }
  }
  return CommandLineResult::Run;
}

const char* playFileArgument(int argc, const char* const* argv) {
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--play=", 7) == 0) path = argv[i] + 7;
  return path;
}

int preparePlayFile(int argc, const char* const* argv) {
  const char* path = playFileArgument(argc, argv);
  if (path == nullptr) return 0;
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
