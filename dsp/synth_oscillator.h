// The built-in synth's waveforms: saw, square, a 25 % pulse and a supersaw of seven
// detuned saws, each band-limited by construction. One period of each wave is kept at
// many harmonic counts (a table set built once, shared by every oscillator); a note reads
// the table whose harmonics all lie below kSynthBandLimit of the rate at its period, so no
// harmonic folds back. The tables are read with linear interpolation: its images lie more
// than 90 dB below the fundamental.
//
// Threads: SynthTables::shared() on a set-up thread (it builds the tables the first time,
// allocating); the tables are immutable after that and read from any thread. An
// oscillator belongs to the thread that plays it; next() allocates nothing.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// Harmonics lie below this fraction of the sample rate.
constexpr double kSynthBandLimit = 0.45;

enum class SynthWave : std::int32_t { None = 0, Saw, Square, Pulse, Supersaw };

// The wave named `text` ("saw", "square", "pulse", "supersaw"); false when none is.
bool synthWaveFromName(const char* text, SynthWave& wave);
// Its name; "none" for SynthWave::None.
const char* synthWaveName(SynthWave wave);

class SynthTables {
 public:
  static constexpr int kTableSize = 8192;           // one period, plus a repeat of sample 0
  static constexpr int kMaxHarmonics = kTableSize / 2 - 1;

  // The one set of tables (built at the first call; allocates then, about 6 MB).
  static std::shared_ptr<const SynthTables> shared();

  // The table of `wave` (Saw, Square or Pulse) for a period of `period` samples: its
  // kTableSize + 1 values, or null when not even the fundamental fits below the limit.
  // Allocates nothing.
  const float* table(SynthWave wave, double period) const {
    const double limit = kSynthBandLimit * period;  // harmonic k fits when k < limit
    if (!(limit > 1.0)) return nullptr;
    const int fit = limit >= kMaxHarmonics + 1 ? kMaxHarmonics : static_cast<int>(std::ceil(limit)) - 1;
    return tables_[waveIndex(wave)][static_cast<std::size_t>(choice_[static_cast<std::size_t>(fit)])].data();
  }

  // How many harmonics table(wave, period) holds: 0 when it is null.
  int harmonicsFor(double period) const {
    const double limit = kSynthBandLimit * period;
    if (!(limit > 1.0)) return 0;
    const int fit = limit >= kMaxHarmonics + 1 ? kMaxHarmonics : static_cast<int>(std::ceil(limit)) - 1;
    return counts_[static_cast<std::size_t>(choice_[static_cast<std::size_t>(fit)])];
  }
  // The mean square of harmonic k (>= 1) of `wave` (Saw, Square, Pulse) in the tables.
  static double harmonicPower(SynthWave wave, int k);

  SynthTables();  // builds every table; use shared()

 private:
  static int waveIndex(SynthWave w) { return w == SynthWave::Square ? 1 : w == SynthWave::Pulse ? 2 : 0; }
  std::vector<int> counts_;                  // harmonics of table j
  std::vector<int> choice_;                  // for a fit of k harmonics: the largest table <= k
  std::vector<std::vector<float>> tables_[3];
};

// One note of the synth: a phase (seven for the supersaw) read through the tables at a
// period that may change at every sample.
class SynthOscillator {
 public:
  static constexpr int kSupersawSaws = 7;

  // The wave and, for the supersaw, the detune of its outer saws in cents (0 ... 100; the
  // others spread evenly between). The phases start where restart() puts them.
  void setWave(SynthWave wave, double detuneCents);
  // The phases back to their start (the supersaw's spread over the period, fixed).
  void restart();
  SynthWave wave() const { return wave_; }

  // The next sample at `period` samples (> 0), mean square about 1 at a low note; 0
  // when no harmonic fits. Allocates nothing.
  float next(const SynthTables& tables, double period);

 private:
  SynthWave wave_ = SynthWave::Saw;
  double ratios_[kSupersawSaws] = {1.0};
  double phases_[kSupersawSaws] = {};
  int count_ = 1;
};
