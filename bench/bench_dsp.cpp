// Cost of the per-frame numeric work on a 2048-sample speech frame. Besides the time,
// each benchmark reports "block%": its time as a percentage of one 1024-sample audio
// block at 22050 Hz (46.4 ms), the period in which a frame must be analysed,
// resynthesised and drawn.
//
// The frame is a real recording (codec2's hts1a through sox, the loudest 2048 samples)
// when test support and sox are available, otherwise a synthetic vowel; the first line of
// output says which.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dsp/excitation.h"
#include "dsp/fft.h"
#include "dsp/formants.h"
#include "dsp/instrument_analysis.h"
#include "dsp/lpc.h"
#include "dsp/peak_limiter.h"
#include "dsp/pitch_tracker.h"
#include "dsp/vocal_tract.h"
#ifdef VOKARI_BENCH_SPEECH
#include "tests/support/speech.h"
#endif

namespace {

constexpr int kFrame = 2048;
constexpr double kBlockSeconds = 1024.0 / 22050.0;

// A vowel-like frame: 110 Hz harmonics shaped by three formant peaks.
std::vector<float> syntheticVowel() {
  std::vector<float> x(kFrame);
  const double pi = 3.14159265358979323846;
  for (int t = 0; t < kFrame; ++t) {
    double v = 0.0;
    for (int h = 1; h * 110.0 < 5000.0; ++h) {
      const double f = h * 110.0;
      double a = 0.0;
      for (double formant : {700.0, 1200.0, 2600.0}) a += 1.0 / (1.0 + std::pow((f - formant) / 120.0, 2));
      v += a * std::cos(2 * pi * f * t / 22050.0 + 0.7 * h);
    }
    x[t] = static_cast<float>(0.1 * v);
  }
  return x;
}

const std::vector<float>& speechFrame() {
  static const std::vector<float> frame = [] {
#ifdef VOKARI_BENCH_SPEECH
    try {
      const std::vector<float> speech = loadSpeech("hts1a", 22050);
      if (speech.size() >= kFrame) {
        std::size_t best = 0;
        double bestEnergy = -1.0;
        for (std::size_t start = 0; start + kFrame <= speech.size(); start += 256) {
          double e = 0.0;
          for (int i = 0; i < kFrame; ++i) e += speech[start + i] * speech[start + i];
          if (e > bestEnergy) {
            bestEnergy = e;
            best = start;
          }
        }
        std::fprintf(stderr, "bench_dsp: frame: hts1a recording, samples %zu .. %zu at 22050 Hz\n", best,
                     best + kFrame - 1);
        return std::vector<float>(speech.begin() + static_cast<long>(best),
                                  speech.begin() + static_cast<long>(best) + kFrame);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_dsp: no recording (%s)\n", e.what());
    }
#endif
    std::fprintf(stderr, "bench_dsp: frame: synthetic vowel\n");
    return syntheticVowel();
  }();
  return frame;
}

// Times the benchmark loop itself and reports it as a share of one block.
class BlockShare {
 public:
  explicit BlockShare(benchmark::State& state) : state_(state), start_(std::chrono::steady_clock::now()) {}
  ~BlockShare() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state_.iterations(), 1));
    state_.counters["block%"] = 100.0 * seconds / iterations / kBlockSeconds;
  }

 private:
  benchmark::State& state_;
  std::chrono::steady_clock::time_point start_;
};

struct Frame {
  std::vector<float> samples = speechFrame();
  std::vector<float> coefficients = std::vector<float>(1024);
  std::vector<float> residue = std::vector<float>(kFrame);
  std::vector<float> out = std::vector<float>(kFrame);
  float gain = 0.0f;
  float pitch = 0.0f;
  Lpc* lpc = Lpc::create();
  ~Frame() { delete lpc; }
  void analyze(int order) {
    lpc->analyze(samples.data(), kFrame, coefficients.data(), order, gain, pitch, residue.data());
  }
  void synthesize(int order) {
    // A voiced period even when the frame's own pitch is 0, so the pulse path is timed.
    lpc->synthesize(out.data(), kFrame, coefficients.data(), order, gain, pitch > 0 ? pitch : 200.0f, true);
  }
};

void analyze(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  Frame f;
  f.analyze(order);
  BlockShare share(state);  // reports at the end of the function
  for (auto _ : state) {
    f.analyze(order);
    benchmark::DoNotOptimize(f.coefficients.data());
  }
  state.SetLabel("pitch " + std::to_string(static_cast<int>(f.pitch)));
}
BENCHMARK(analyze)->Arg(1)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);

void synthesize(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  Frame f;
  f.analyze(order);
  BlockShare share(state);  // reports at the end of the function
  for (auto _ : state) {
    f.synthesize(order);
    benchmark::DoNotOptimize(f.out.data());
  }
}
BENCHMARK(synthesize)->Arg(1)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);

// What the frame cycle runs per frame: the target is <= 1 % of a block at order 30 and
// <= 3 % at order 100.
void analyzeAndSynthesize(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  Frame f;
  f.analyze(order);
  BlockShare share(state);  // reports at the end of the function
  for (auto _ : state) {
    f.analyze(order);
    f.synthesize(order);
    benchmark::DoNotOptimize(f.out.data());
  }
}
BENCHMARK(analyzeAndSynthesize)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);

void realFft2048(benchmark::State& state) {
  const std::vector<float>& frame = speechFrame();
  std::vector<float> x(kFrame);
  BlockShare share(state);  // reports at the end of the function
  for (auto _ : state) {
    x = frame;  // a fresh frame each time, as the scene transforms a new frame
    realFft(x.data(), kFrame / 2, true);
    benchmark::DoNotOptimize(x.data());
  }
}
BENCHMARK(realFft2048)->Unit(benchmark::kMicrosecond);

void tractAreas(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  Frame f;
  f.analyze(order);
  std::vector<float> areas(1024);
  BlockShare share(state);  // reports at the end of the function
  for (auto _ : state) {
    computeTractAreas(f.coefficients.data(), order, areas.data());
    benchmark::DoNotOptimize(areas.data());
  }
}
BENCHMARK(tractAreas)->Arg(100)->Unit(benchmark::kMicrosecond);

// The instrument's and the carrier's own analysis of a frame (windowed predictor, pitch
// in hertz), and the played block's peak limiter on a block far over full scale.
void instrumentAnalysis(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const std::vector<float>& frame = speechFrame();
  InstrumentAnalysis analysis;
  analysis.prepare(kFrame, 100);
  std::vector<float> c(static_cast<std::size_t>(order));
  const int w = InstrumentAnalysis::predictorWindow(kFrame, 22050.0);
  BlockShare share(state);  // reports at the end of the function
  for (auto _ : state) {
    analysis.fitPredictor(frame.data() + (kFrame - w) / 2, w, order, c.data());
    benchmark::DoNotOptimize(analysis.pitchPeriod(frame.data(), kFrame, 22050.0));
  }
}
BENCHMARK(instrumentAnalysis)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);

void peakLimiter(benchmark::State& state) {
  const std::vector<float>& frame = speechFrame();
  std::vector<float> loud(frame.size()), block(1024);
  for (std::size_t t = 0; t < frame.size(); ++t) loud[t] = frame[t] * 8.0f;
  PeakLimiter limiter;
  limiter.prepare(22050.0, 1024, true);
  BlockShare share(state);  // reports at the end of the function
  for (auto _ : state) {
    std::copy(loud.begin(), loud.begin() + 1024, block.begin());
    limiter.process(block.data(), 1024, loud.data() + 1024, 1024);
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(peakLimiter)->Unit(benchmark::kMicrosecond);

// The glottal train of one voice, 1024 samples at 22050 Hz: at a steady period (addTo,
// arg 0) and followed sample by sample (addTracked, arg 1: a note gliding, its level
// rising).
void glottalTrain(benchmark::State& state) {
  const bool tracked = state.range(0) != 0;
  GlottalOscillator oscillator;
  oscillator.setPeriod(100.0, 22050.0);
  std::vector<float> out(1024), periods(1024), levels(1024);
  for (int t = 0; t < 1024; ++t) {
    periods[static_cast<std::size_t>(t)] = 100.0f - 0.01f * static_cast<float>(t);
    levels[static_cast<std::size_t>(t)] = static_cast<float>(t) / 1024.0f;
  }
  BlockShare share(state);  // reports at the end of the function
  for (auto _ : state) {
    if (tracked) oscillator.addTracked(out.data(), 1024, 0.1, levels.data(), periods.data(), 1024);
    else oscillator.addTo(out.data(), 1024, 0.1, 1024);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(glottalTrain)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The teaching view's per-frame work: the accurate tracker on the frame's centre (every
// live frame), the formant analysis of the readouts, the roots of the frame's predictor.
void pitchTrackerFrame(benchmark::State& state) {
  const std::vector<float>& frame = speechFrame();
  LivePitchTracker tracker;
  tracker.configure(22050, PitchSettings{}, kBlockSeconds);
  const float* centre = frame.data() + (kFrame - tracker.windowLength()) / 2;
  BlockShare share(state);  // reports at the end of the function
  for (auto _ : state) benchmark::DoNotOptimize(tracker.next(centre));
}
BENCHMARK(pitchTrackerFrame)->Unit(benchmark::kMicrosecond);

void formantReadout(benchmark::State& state) {
  const std::vector<float>& frame = speechFrame();
  FormantAnalysis analysis;
  analysis.configure(22050, FormantAnalysisSettings{});
  Formant out[3];
  BlockShare share(state);  // reports at the end of the function
  for (auto _ : state) benchmark::DoNotOptimize(analysis.analyse(frame.data() + (kFrame - analysis.inputLength()) / 2, out, 3));
}
BENCHMARK(formantReadout)->Unit(benchmark::kMicrosecond);

void predictorRoots(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  Frame f;
  f.analyze(order);
  FormantFinder finder;
  Formant out[kMaxFormantOrder];
  BlockShare share(state);  // reports at the end of the function
  for (auto _ : state) benchmark::DoNotOptimize(finder.resonances(f.coefficients.data(), order, 22050, out, kMaxFormantOrder));
}
BENCHMARK(predictorRoots)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
