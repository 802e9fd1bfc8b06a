// Fuzz target: the player's options on vokari's command line (--synth, --formant-shift,
// --gate ...). The input is split at NUL bytes into arguments. Accepted: every value
// within its range, and an option given twice keeps the last value as readPlayingOption
// reads it alone; refused: one "vokari: " line.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/playing_command_line.h"
#include "engine/playing_options.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = fuzzArguments("vokari", data, size);
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  char* text = nullptr;
  std::size_t textSize = 0;
  FILE* captured = open_memstream(&text, &textSize);
  FILE* savedErr = stderr;
  stderr = captured;
  PlayingSettings s;
  const bool ok = readPlayingCommandLine(static_cast<int>(argv.size()), argv.data(), s);
  stderr = savedErr;
  std::fclose(captured);
  const std::string err(text, textSize);
  std::free(text);
  if (!ok) {
    bool argumentBreaks = false;
    for (const auto& a : args) argumentBreaks |= a.find('\n') != std::string::npos;
    if (err.rfind("vokari: ", 0) != 0 || err.back() != '\n' ||
        (!argumentBreaks && err.find('\n') != err.size() - 1))
      std::abort();
    return 0;
  }
  if (!err.empty()) std::abort();
  auto within = [](float v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
  if (!within(s.detuneCents, 0, 100) || !within(s.formantShift, -12, 12)) std::abort();
  if (!(s.bendRange == 0.0f || within(s.bendRange, 0.01, 48))) std::abort();
  if (!within(s.attackMs, 0, 10000) || !within(s.releaseMs, 0, 10000) || !within(s.glideMs, 0, 10000)) std::abort();
  if (s.channel < 0 || s.channel > 16) std::abort();
  if (!(s.sibilanceDb == kLevelOff || within(s.sibilanceDb, -60, 20))) std::abort();
  if (!(s.gateDb == kLevelOff || within(s.gateDb, -120, 0))) std::abort();
  // The last --formant-shift given is the one kept.
  for (std::size_t i = args.size(); i-- > 1;) {
    if (args[i].rfind("--formant-shift=", 0) != 0) continue;
    PlayingSettings alone;
    std::string why;
    if (!readPlayingOption("formant-shift", args[i].c_str() + 16, alone, why) || alone.formantShift != s.formantShift)
      std::abort();
    break;
  }
  return 0;
}
