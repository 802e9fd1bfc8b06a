// Fuzz target: vokari-render's command line. The input is split at NUL bytes into
// arguments (getopt_long permutes them, so they are copied into writable strings). A line
// that renders must hold only values in range; a refused one gives a line of reason.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "render/render_options.h"
#include "state/idle_options.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = fuzzArguments("vokari-render", data, size);
  std::vector<std::vector<char>> storage;
  for (const auto& a : args) storage.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  RenderOptions options;
  std::string error;
  const RenderCommand c = parseRenderOptions(static_cast<int>(args.size()), argv.data(), options, error);
  if (c == RenderCommand::Error) {
    // One line, unless it quotes an argument that holds a line break itself.
    bool argumentBreaks = false;
    for (const auto& a : args) argumentBreaks |= a.find('\n') != std::string::npos;
    if (error.empty() || (!argumentBreaks && error.find('\n') != std::string::npos)) std::abort();
  } else if (c == RenderCommand::Render) {
    if (options.order < 1 || options.order > 100) std::abort();
    if (!(options.pitchFactor > 0.0f) || !std::isfinite(options.pitchFactor)) std::abort();
    const WindowLength& w = options.window;
    if (w.given()) {
      // A window: in samples or as a duration within their bounds, never both; blocks of
      // 16 up to the window and the sample buffers; the frames' mode and pitch-factor
      // bounds set aside.
      if ((w.samples > 0) == (w.seconds > 0.0) || options.direct) std::abort();
      if (w.samples > 0 && (w.samples < kMinWindow || w.samples > kMaxWindow)) std::abort();
      if (w.seconds > 0.0 && !(w.seconds >= kMinWindowMs / 1000 - 1e-12 && w.seconds <= kMaxWindowMs / 1000 + 1e-12))
        std::abort();
      if (options.block < 16 || options.block > kMaxFrameSize || (w.samples > 0 && options.block > w.samples))
        std::abort();
    }
    // The frame fits the sample buffers and is longer than the highest order.
    if (!w.given() && (options.frameSize() > kMaxFrameSize || options.frameSize() <= kMaxLpcOrder)) std::abort();
    // The instrument's values, and a pitch factor that keeps some periods in the
    // detector's range (n * 0.02 to n / 4 for frames of n).
    if (options.voices < 1 || options.voices > 16) std::abort();
    if (!std::isfinite(options.gainDb) || std::fabs(options.gainDb) > 60.0f) std::abort();
    if (options.consonants < -1 || options.consonants > 1) std::abort();
    // What the options leave idle is told in whole lines, one each.
    OptionFacts facts;
    facts.impulse = options.impulse;
    facts.instrument = options.instrument;
    facts.carrier = !options.carrierPath.empty();
    facts.voices = options.voices;
    facts.midiFile = facts.notesCanCome = !options.midiPath.empty();
    for (const std::string& line : idleOptionLines(facts))
      if (line.empty() || line.find('\n') != std::string::npos) std::abort();
    const double n = options.frameSize();
    auto outside = [&](double shortest, double longest) {
      return options.pitchFactor * longest < shortest * (1 - 1e-6) || options.pitchFactor * shortest > longest * (1 + 1e-6);
    };
    if (!w.given() && !pitchSearchedInHertz(options) && outside(std::floor(n * 0.02), std::floor(n / 4))) std::abort();
    // In hertz (50 to 1000 Hz, at most half the frame) the bounds wait for the input's
    // rate: a refusal there is one line, and a factor taken keeps some periods in range.
    if (!w.given() && pitchSearchedInHertz(options)) {
      const std::string refusal = pitchFactorRefusal(options, 22050);
      if (refusal.find('\n') != std::string::npos) std::abort();
      if (refusal.empty() && outside(22, std::min(n / 2, 441.0))) std::abort();
    }
    if (options.jobs < 1 || options.jobs > 1024) std::abort();
    // The player's values within their ranges (engine/playing_options.h).
    const PlayingSettings& pl = options.playing;
    auto within = [](float v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    if (static_cast<int>(pl.synth) < 0 || static_cast<int>(pl.synth) > static_cast<int>(SynthWave::Supersaw)) std::abort();
    if (!within(pl.detuneCents, 0, 100) || !within(pl.formantShift, -12, 12)) std::abort();
    if (!(pl.bendRange == 0.0f || within(pl.bendRange, 0.01, 48))) std::abort();
    if (!within(pl.attackMs, 0, 10000) || !within(pl.releaseMs, 0, 10000) || !within(pl.glideMs, 0, 10000)) std::abort();
    if (pl.channel < 0 || pl.channel > 16) std::abort();
    if (!(pl.sibilanceDb == kLevelOff || within(pl.sibilanceDb, -60, 20))) std::abort();
    if (!(pl.gateDb == kLevelOff || within(pl.gateDb, -120, 0))) std::abort();
    // The speech measures' settings within their bounds, the floor below the ceiling.
    const SpeechSettings& sp = options.speech;
    if (!(sp.timeStep >= kMinTimeStep && sp.timeStep <= kMaxTimeStep)) std::abort();
    if (!(sp.maxFormantHz >= kMinMaxFormantHz && sp.maxFormantHz <= kMaxMaxFormantHz)) std::abort();
    if (sp.formantCount < kMinFormantCount || sp.formantCount > kMaxFormantCount) std::abort();
    if (!(sp.pitchFloorHz >= kMinPitchFloorHz && sp.pitchFloorHz < sp.pitchCeilingHz &&
          sp.pitchCeilingHz <= kMaxPitchCeilingHz))
      std::abort();
    if (!(sp.voicingThreshold >= 0.0 && sp.voicingThreshold <= 1.0)) std::abort();
    // One file, or a batch of at least one INPUT; a CSV path only for one file.
    if (!options.outDir.empty() && !options.inputPath.empty()) std::abort();
    if (!options.outDir.empty() && (options.inputs.empty() || !options.analysisPath.empty())) std::abort();
    if (options.outDir.empty() && !options.analysisDir.empty()) std::abort();
  }
  return 0;
}
