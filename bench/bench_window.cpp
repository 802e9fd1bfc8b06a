// bench_window: the cost of the window mode's period at 48000 Hz (Google Benchmark): the
// window's analysis alone (FFT autocorrelation, Levinson, pitch) at 1024 to 4096 samples,
// and the engine's whole period (analysis, synthesis, snapshots) at periods of 64 to 256
// with a window of 2048. The counter "core" is the share of one core that period's work
// takes in real time (goal: the sound's part well under the 50 % the picture leaves).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/frame_engine.h"
#include "engine/window_analysis.h"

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

}  // namespace

BENCHMARK_MAIN();
