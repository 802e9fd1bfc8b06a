/*
 * Reads the playing options from argv into the caller's settings, in a separate pass from
 * readCommandLine, and stops at the first one whose value is absent or refused.
 */
#include "app/playing_command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/playing_options.h"

bool readPlayingCommandLine(int argc, const char* const* argv, PlayingSettings& settings) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "--", 2) != 0) continue;
    const char* equals = std::strchr(arg, '=');
    const std::string name = equals ? std::string(arg + 2, equals) : std::string(arg + 2);
    // Options of other readers are skipped without a message, since they are judged elsewhere.
    if (!isPlayingOption(name.c_str())) continue;
    std::string error;
    if (equals == nullptr) {
      std::fprintf(stderr, "vokari: option '--%s' needs a value (--%s=...)\n", name.c_str(), name.c_str());
      return false;
    }
    if (!readPlayingOption(name.c_str(), equals + 1, settings, error)) {
      std::fprintf(stderr, "vokari: %s\n", error.c_str());
      return false;
    }
  }
  return true;
}
