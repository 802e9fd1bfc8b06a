#include "dsp/synth_oscillator.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "dsp/fft.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPulseDuty = 0.25;

// Harmonic k's complex amplitude c (the wave is sum of 2 Re(c e^{i 2 pi k t})), scaled so
// that the whole series has a mean square of about 1.
void harmonic(int wave, int k, double& re, double& im) {
  re = im = 0.0;
  if (wave == 0) {
    // Saw falling from +1 to -1 over the period: sum of (2 / (pi k)) sin(2 pi k t);
    // mean square 1/3, scaled by sqrt(3).
    im = -std::sqrt(3.0) / (kPi * k);
  } else if (wave == 1) {
    // Square: (4 / (pi k)) sin for odd k; mean square 1.
    if (k % 2 == 1) im = -2.0 / (kPi * k);
  } else {
    // A pulse high for a quarter of the period, without its DC: (2 / (pi k)) sin(pi k d)
    // cos(2 pi k (t - d / 2)); mean square d (1 - d), scaled to 1.
    const double a = std::sin(kPi * k * kPulseDuty) / (kPi * k) / std::sqrt(kPulseDuty * (1.0 - kPulseDuty));
    const double shift = -2.0 * kPi * k * kPulseDuty / 2.0;
    re = a * std::cos(shift);
    im = a * std::sin(shift);
  }
}

}  // namespace

bool synthWaveFromName(const char* text, SynthWave& wave) {
  static const struct { const char* name; SynthWave wave; } names[] = {
      {"saw", SynthWave::Saw}, {"square", SynthWave::Square}, {"pulse", SynthWave::Pulse},
      {"supersaw", SynthWave::Supersaw}};
  for (const auto& n : names)
    if (std::strcmp(text, n.name) == 0) {
      wave = n.wave;
      return true;
    }
  return false;
}

const char* synthWaveName(SynthWave wave) {
  switch (wave) {
    case SynthWave::Saw: return "saw";
    case SynthWave::Square: return "square";
    case SynthWave::Pulse: return "pulse";
    case SynthWave::Supersaw: return "supersaw";
    default: return "none";
  }
}

double SynthTables::harmonicPower(SynthWave wave, int k) {
  double re = 0.0, im = 0.0;
  harmonic(waveIndex(wave), k, re, im);
  return 2.0 * (re * re + im * im);
}

std::shared_ptr<const SynthTables> SynthTables::shared() {
  static std::mutex lock;
  static std::weak_ptr<const SynthTables> kept;
  const std::lock_guard<std::mutex> hold(lock);
  std::shared_ptr<const SynthTables> tables = kept.lock();
  if (!tables) {
    tables = std::make_shared<const SynthTables>();
    kept = tables;
  }
  return tables;
}

SynthTables::SynthTables() {
  // Counts a sixth of an octave apart (every count below 6): a note loses at most its top
  // 11 % of harmonics, and a glide switches tables by small steps.
  for (double k = 1.0; k <= kMaxHarmonics;) {
    const int whole = static_cast<int>(k);
    if (counts_.empty() || whole > counts_.back()) counts_.push_back(whole);
    k *= std::pow(2.0, 1.0 / 6.0);
  }
  if (counts_.back() != kMaxHarmonics) counts_.push_back(kMaxHarmonics);
  choice_.assign(kMaxHarmonics + 1, 0);
  std::size_t j = 0;
  for (int k = 1; k <= kMaxHarmonics; ++k) {
    while (j + 1 < counts_.size() && counts_[j + 1] <= k) ++j;
    choice_[static_cast<std::size_t>(k)] = static_cast<int>(j);
  }
  std::vector<float> packed(kTableSize);
  for (int w = 0; w < 3; ++w) {
    tables_[w].resize(counts_.size());
    for (std::size_t t = 0; t < counts_.size(); ++t) {
      std::fill(packed.begin(), packed.end(), 0.0f);
      for (int k = 1; k <= counts_[t]; ++k) {
        double re = 0.0, im = 0.0;
        harmonic(w, k, re, im);
        // The inverse makes c e^{i th} + conj(c) e^{-i th} from the packed conj(c) at bin k.
        packed[static_cast<std::size_t>(2 * k)] = static_cast<float>(re);
        packed[static_cast<std::size_t>(2 * k + 1)] = static_cast<float>(-im);
      }
      realFft(packed.data(), kTableSize / 2, false);
      std::vector<float>& table = tables_[w][t];
      table.assign(packed.begin(), packed.end());
      table.push_back(table[0]);
    }
  }
}

void SynthOscillator::setWave(SynthWave wave, double detuneCents) {
  wave_ = wave == SynthWave::None ? SynthWave::Saw : wave;
  count_ = wave_ == SynthWave::Supersaw ? kSupersawSaws : 1;
  for (int i = 0; i < count_; ++i) {
    const double spread = count_ > 1 ? (2.0 * i / (count_ - 1) - 1.0) : 0.0;  // -1 ... 1
    ratios_[i] = std::pow(2.0, spread * detuneCents / 1200.0);
  }
  restart();
}

void SynthOscillator::restart() {
  // Spread phases (a fixed, irregular set), so the saws do not start as one pulse.
  static constexpr double kStarts[kSupersawSaws] = {0.0, 0.61, 0.23, 0.87, 0.42, 0.09, 0.74};
  for (int i = 0; i < kSupersawSaws; ++i) phases_[i] = count_ > 1 ? kStarts[i] : 0.0;
}

float SynthOscillator::next(const SynthTables& tables, double period) {
  if (!(period > 0.0)) return 0.0f;
  const SynthWave read = wave_ == SynthWave::Supersaw ? SynthWave::Saw : wave_;
  double sum = 0.0;
  for (int i = 0; i < count_; ++i) {
    const double p = period / ratios_[i];
    const float* table = tables.table(read, p);
    double& phase = phases_[i];
    if (table != nullptr) {
      const double at = phase * SynthTables::kTableSize;
      const int j = static_cast<int>(at);
      const double frac = at - j;
      sum += static_cast<double>(table[j]) * (1.0 - frac) + static_cast<double>(table[j + 1]) * frac;
    }
    phase += 1.0 / p;
    if (phase >= 1.0) phase -= std::floor(phase);
  }
  // Seven saws of independent phase add in power.
  return static_cast<float>(count_ > 1 ? sum / std::sqrt(static_cast<double>(count_)) : sum);
}
