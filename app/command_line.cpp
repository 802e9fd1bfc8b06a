#include "app/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstring>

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

namespace {

// The text after "--option=" when `arg` is that option, else null.
const char* valueOf(const char* arg, const char* option) {
  const std::size_t n = std::strlen(option);
  if (std::strncmp(arg, option, n) != 0 || arg[n] != '=') return nullptr;
  return arg + n + 1;
}

// Reads the options of the audio device side; false (after its line) for a bad value.
// `handled` tells whether `arg` was one of them.
bool readDeviceOption(const char* arg, bool& handled) {
  handled = true;
  if (std::strcmp(arg, "--list-devices") == 0) {
    // Answered before the command line is read (wantsDeviceList); nothing to keep.
  } else if (std::strcmp(arg, "--no-connect") == 0) {
    app.autoConnect = false;
  } else if (const char* api = valueOf(arg, "--api")) {
    if (std::strcmp(api, "jack") == 0) {
      app.audioApi = AudioApi::Jack;
    } else if (std::strcmp(api, "pulse") == 0) {
      app.audioApi = AudioApi::Pulse;
    } else if (std::strcmp(api, "alsa") == 0) {
      app.audioApi = AudioApi::Alsa;
    } else {
      std::fprintf(stderr, "vokari: unknown audio interface '%s' (jack, pulse or alsa)\n", api);
      return false;
    }
  } else if (const char* input = valueOf(arg, "--input")) {
    if (*input == '\0') {
      std::fputs("vokari: --input= needs a device number or a part of its name\n", stderr);
      return false;
    }
    app.inputDevice = input;
  } else if (const char* output = valueOf(arg, "--output")) {
    if (*output == '\0') {
      std::fputs("vokari: --output= needs a device number or a part of its name\n", stderr);
      return false;
    }
    app.outputDevice = output;
  } else if (const char* name = valueOf(arg, "--name")) {
    if (*name == '\0') {
      std::fputs("vokari: --name= needs a JACK client name\n", stderr);
      return false;
    }
    app.clientName = name;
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

CommandLineResult readCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool handled = false;
    if (std::strncmp(arg, "--srate", 7) == 0) {
      app.sampleRate = readArgumentNumber(arg + 7);
      if (app.sampleRate == 0) {
        std::fprintf(stderr, "vokari: invalid sample rate '%i'...\n",
                     static_cast<int>(app.sampleRate));
        printUsage();
        return CommandLineResult::ExitInvalidSampleRate;
      }
      app.sampleRateGiven = true;
    } else if (!readDeviceOption(arg, handled)) {
      return CommandLineResult::ExitInvalidOption;
    } else if (handled) {
      continue;
    } else if (std::strncmp(arg, "--ola", 5) == 0) {
      app.olaEnabled = readArgumentNumber(arg + 5) != 0;
      std::fprintf(stderr, "vokari: %sperforming ola...\n", app.olaEnabled ? "" : "NOT ");
    }
  }
  return CommandLineResult::Run;
}
