// bench_plugin: the LV2 plugin's cost in a host at 48 kHz, for host blocks of 1, 64, 256
// and 4096 samples, at the defaults, at the heaviest settings (order 100, the
// instrument with 16 voices held) and with the built-in supersaw playing 16 notes and
// the formants shifted. Prints each as a multiple of real time (goals: 20x at
// the defaults, 2x at the heaviest), and the slowest single run() call against the time
// its block lasts, a block shorter than the plugin's period counted as one period
// (goal: under half). The call that completes a period runs the whole engine, so a host
// with blocks shorter than the period meets that call's whole cost within one block.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "plugin/plugin_engine.h"

namespace {

constexpr double kRate = 48000.0;

// A voiced vowel at 120 Hz with breath: pulses through two resonators, plus noise.
std::vector<float> vowel(std::size_t n) {
  std::vector<float> v(n);
  double a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  unsigned noise = 1;
  for (std::size_t i = 0; i < n; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double x = (i % 400 == 0 ? 0.5 : 0.0) + 0.002 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5);
    const double a = x + 1.95 * a1 - 0.96 * a2;
    a2 = a1;
    a1 = a;
    const double b = a + 1.6 * b1 - 0.9 * b2;
    b2 = b1;
    b1 = b;
    v[i] = static_cast<float>(0.02 * b);
  }
  return v;
}

}  // namespace

int main() {
  const std::vector<float> voice = vowel(static_cast<std::size_t>(kRate * 10));
  std::vector<float> out(voice.size());
  struct Setting {
    const char* name;
    PluginControls controls;
    bool chord;
    double goal;  // times real time
  };
  PluginControls heavy;
  heavy.order = 100;
  heavy.excitation = 1;
  heavy.voices = 16;
  heavy.keyboard = 1;
  PluginControls synth;
  synth.synth = 4;  // the supersaw, its notes held, the formants moved
  synth.formantShift = 5;
  const Setting settings[] = {{"defaults", PluginControls{}, false, 20.0},
                              {"order 100, 16 voices", heavy, true, 2.0},
                              {"supersaw, shift 5", synth, true, 2.0}};
  bool met = true;
  for (const Setting& s : settings) {
    for (int block : {1, 64, 256, 4096}) {
      PluginEngine engine;
      std::string error;
      if (!engine.prepare(kRate, error)) {
        std::fprintf(stderr, "bench_plugin: %s\n", error.c_str());
        return 1;
      }
      engine.setControls(s.controls);
      if (s.chord)
        for (int note = 40; note < 56; ++note) {
          const std::uint8_t on[3] = {0x90, static_cast<std::uint8_t>(note), 100};
          engine.receiveMidi(on, 3);
        }
      double slowest = 0.0;
      const auto began = std::chrono::steady_clock::now();
      for (std::size_t at = 0; at < voice.size(); at += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), voice.size() - at));
        const auto t0 = std::chrono::steady_clock::now();
        engine.run(voice.data() + at, nullptr, out.data() + at, n);
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      const double speed = voice.size() / kRate / seconds;
      const double lasts = std::max(block, engine.period()) / kRate;
      const double share = slowest / lasts;
      std::printf("bench_plugin: %-20s blocks of %4d: %6.1fx real time (goal: %.0fx), slowest call %.3f ms, "
                  "%.0f%% of %.2f ms (goal: under 50%%)\n",
                  s.name, block, speed, s.goal, slowest * 1e3, share * 100.0, lasts * 1e3);
      met = met && speed >= s.goal && share < 0.5;
    }
  }
  return met ? 0 : 1;
}
