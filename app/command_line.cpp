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
    }
  }
  return CommandLineResult::Run;
}
