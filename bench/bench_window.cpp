// bench_window: the cost of the window mode's period at 48000 Hz (Google Benchmark): the
// window's analysis alone (FFT autocorrelation, Levinson, pitch) at 1024 to 4096 samples,
// and the engine's whole period (analysis, synthesis, snapshots) at periods of 64 to 256
// with a window of 2048. The counter "core" is the share of one core that period's work
// takes in real time (goal: the sound's part well under the 50 % the picture leaves).
// windowChord: the period of 128 with chords from the keyboard (1 to 16 notes, each with
// its own pulses scaled by its power through the period's filter), the instrument or the
// classic pulses, the wheel still or moving (which rebuilds the instrument's pulse of
// every note each period), with the formant shift and the sibilance on.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/frame_engine.h"
#include "engine/window_analysis.h"
#include "midi/midi_in_port.h"

namespace {

constexpr unsigned kRate = 48000;

// A buzz with a moving resonance: voiced, never the same twice.
std::vector<float> buzz(int n) {
  std::vector<float> x(static_cast<std::size_t>(n));
  double y1 = 0, y2 = 0;
  for (int t = 0; t < n; ++t) {
    const double f = 600.0 + 300.0 * std::sin(t * 2e-4);
    const double r = 0.995, a1 = 2 * r * std::cos(2 * 3.14159265 * f / kRate), a2 = -r * r;
    const double e = t % 311 == 0 ? 1.0 : 0.0;
    const double y = e + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    x[static_cast<std::size_t>(t)] = static_cast<float>(0.05 * y);
  }
  return x;
}

void windowAnalysis(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  WindowAnalysis analysis;
  analysis.configure(n, kRate, 75.0, 600.0, 0.45, 5);
  const std::vector<float> x = buzz(n + 48000);
  WindowAnalysisResult result;
  std::size_t at = 0;
  for (auto _ : state) {
    analysis.analyse(x.data() + at, 30, result);
    benchmark::DoNotOptimize(result.period);
    at = (at + 128) % 48000;
  }
}
BENCHMARK(windowAnalysis)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

void windowPeriod(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  FrameEngine engine;
  EngineConfig config;
  config.windowSamples = 2048;
  std::string error;
  if (!engine.prepare(kRate, static_cast<unsigned>(block), FrameMode::OverlapAdd, config, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::vector<float> x = buzz(96000);
  std::vector<float> out(static_cast<std::size_t>(block));
  std::size_t at = 0;
  for (auto _ : state) {
    engine.process(x.data() + at, nullptr, out.data(), block);
    benchmark::DoNotOptimize(out.data());
    at += static_cast<std::size_t>(block);
    if (at + static_cast<std::size_t>(block) > x.size()) at = 0;
  }
  // Processor time over the sound's own time (each iteration is block / rate seconds of
  // sound): the share of one core the sound's side takes.
  state.counters["core"] = benchmark::Counter(static_cast<double>(block) / kRate,
                                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(windowPeriod)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

// `voices` keys (state.range(0)) held from the keyboard on the instrument (range(1) 1) or
// the classic excitation, the wheel moving by `bendStep` every block when range(2) is 1;
// blocks of `block` samples on an engine prepared with `config`, `playing` in force when
// given.
void chordFromTheKeyboard(benchmark::State& state, int block, const EngineConfig& config, const PlayingSettings* playing,
                          unsigned bendStep) {
  const int voices = static_cast<int>(state.range(0));
  const bool instrument = state.range(1) != 0, wheel = state.range(2) != 0;
  FrameEngine engine;
  std::string error;
  MidiInPort port;  // no device: the messages go straight into its buffer
  if (!engine.prepare(kRate, block, FrameMode::OverlapAdd, config, error) ||
      !port.messages.init(MidiInPort::kBufferMessages, sizeof(MidiMessage))) {
    state.SkipWithError("cannot prepare");
    return;
  }
  EngineSettings s;
  s.instrument = instrument;
  s.voices = voices;
  s.consonants = 0;
  s.midiPitch = true;
  s.midiPort = &port;
  engine.parameters().store(s);
  if (playing) engine.playing().store(*playing);
  for (int i = 0; i < voices; ++i) {
    const MidiMessage on = 0x90u | static_cast<unsigned>(40 + 3 * i) << 8 | 100u << 16;
    port.messages.put(&on, 1);
  }
  const std::vector<float> x = buzz(96000);
  std::vector<float> out(static_cast<std::size_t>(block));
  std::size_t at = 0;
  unsigned bend = 0;
  for (auto _ : state) {
    if (wheel) {
      bend = (bend + bendStep) % 16384;
      const MidiMessage m = 0xE0u | (bend & 0x7F) << 8 | (bend >> 7) << 16;
      port.messages.put(&m, 1);
    }
    engine.process(x.data() + at, nullptr, out.data(), block);
    benchmark::DoNotOptimize(out.data());
    at += static_cast<std::size_t>(block);
    if (at + static_cast<std::size_t>(block) > x.size()) at = 0;
  }
  state.counters["core"] = benchmark::Counter(static_cast<double>(block) / kRate,
                                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The window path (periods of 128) playing a chord, with a formant shift and sibilance.
void windowChord(benchmark::State& state) {
  EngineConfig config;
  config.windowSamples = 2048;
  PlayingSettings p;
  p.formantShift = 2.0f;
  p.sibilanceDb = -12.0f;
  chordFromTheKeyboard(state, 128, config, &p, 37);
}
BENCHMARK(windowChord)
    ->ArgsProduct({{1, 4, 8, 16}, {1, 0}, {0}})
    ->Args({8, 1, 1})
    ->Args({16, 1, 1})
    ->Args({8, 0, 1})
    ->Unit(benchmark::kMicrosecond);

// The frames (overlap-add, blocks of 1024) playing a chord from the keyboard: each voice
// followed sample by sample over the frame, the wheel moving or not (as fast per second as
// in windowChord).
void frameChord(benchmark::State& state) {
  EngineConfig config;
  config.snapshotSeconds = 0.0;
  chordFromTheKeyboard(state, 1024, config, nullptr, 37 * 8);
}
BENCHMARK(frameChord)->ArgsProduct({{1, 8, 16}, {1, 0}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
