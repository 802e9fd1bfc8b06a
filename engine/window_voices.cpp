#include "engine/window_voices.h"

#include <algorithm>
#include <cmath>
#include <complex>

void WindowVoices::play(const WindowNote* notes, int count, bool hushed) {
  count = std::clamp(count, 0, kMaxVoices);
  // A player is free while its period is 0.
  for (Player& p : players_) {
    p.from = p.to;
    p.assigned = false;
  }
  for (int i = 0; i < count; ++i) {
    const WindowNote& n = notes[i];
    if (!(n.period > 0.0) || !std::isfinite(n.period)) continue;
    Player* chosen = nullptr;
    // The player already on the note (sounding, or fading out and taken back).
    for (Player& p : players_)
      if (!p.assigned && p.period > 0.0 && p.note == n.note) {
        chosen = &p;
        break;
      }
    if (chosen == nullptr) {
      for (Player& p : players_)
        if (p.period == 0.0) {
          chosen = &p;
          break;
        }
      if (chosen == nullptr) continue;  // twice the chord's players: not reached
      chosen->note = n.note;
      chosen->fresh = true;
      chosen->counter = 0;
      chosen->oscillator.resetPhase();
      chosen->from = 0.0;
    }
    chosen->assigned = true;
    chosen->period = n.period;
    chosen->to = hushed ? 0.0 : std::max(0.0, n.level);
  }
  for (Player& p : players_) {
    if (p.assigned) continue;
    p.to = 0.0;
    if (p.from == 0.0) p.period = 0.0;  // faded out in the last period: free again
  }
}

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// |F(w)|^2 / |A(w)|^2 for A(z) = 1 - sum c[m] z^-(m+1), F(z) = fir0 + fir1 z^-1.
double responsePower(double w, const float* c, int order, double fir0, double fir1) {
  const std::complex<double> step(std::cos(w), -std::sin(w));
  std::complex<double> zk = step, a(1.0, 0.0);
  for (int m = 0; m < order; ++m) {
    a -= static_cast<double>(c[m]) * zk;
    zk *= step;
  }
  const double den = std::norm(a);
  return den > 0.0 ? std::norm(fir0 + fir1 * step) / den : 0.0;
}

}  // namespace

void WindowVoices::prepareClassic(const ClassicPulseShape& classic) {
  // |G(w)|^2 of the whole pulse (every fourth entry of the table, as it is played), on a
  // grid far finer than its spectrum moves (the pulse is 131 samples long).
  gridTable_ = classic.table;
  gridCount_ = classic.count;
  for (int g = 0; g <= kGrid; ++g) {
    const double w = kTwoPi * 0.5 * g / kGrid;
    const std::complex<double> step(std::cos(w), -std::sin(w));
    std::complex<double> z(1.0, 0.0), sum(0.0, 0.0);
    for (int j = 0; j < classic.count; ++j) {
      sum += static_cast<double>(classic.table[4 * j]) * z;
      z *= step;
    }
    grid_[g] = std::norm(sum);
  }
}

double WindowVoices::classicPower(Player& p, int whole, const ClassicPulseShape& classic, double scale,
                                  const float* c, int order, double fir0, double fir1) {
  const bool impulses = classic.table == nullptr || classic.count <= 0;
  const int highest = std::min(whole / 2, kClassicHarmonics);
  // A period that cuts the pulse short: its own DFT at its harmonics (a short period,
  // few harmonics). Otherwise the whole pulse's spectrum, read from the grid.
  const bool cut = !impulses && whole < classic.count;
  if (!impulses && !cut && (gridTable_ != classic.table || gridCount_ != classic.count)) prepareClassic(classic);
  if (cut && p.spectrumPeriod != whole) {
    for (int k = 1; k <= highest; ++k) {
      const double w = kTwoPi * k / whole;
      const std::complex<double> step(std::cos(w), -std::sin(w));
      std::complex<double> z(1.0, 0.0), sum(0.0, 0.0);
      for (int j = 0; j < whole; ++j) {
        sum += static_cast<double>(classic.table[4 * j]) * z;
        z *= step;
      }
      p.spectrum[k] = std::norm(sum);
    }
    p.spectrumPeriod = whole;
  }
  // Parseval over one period: the mean square is the sum of |X_k|^2 |H|^2 over P^2, each
  // harmonic below the half rate twice (the DC left out: the played samples lose it).
  double sum = 0.0;
  for (int k = 1; k <= highest; ++k) {
    double x = 1.0;  // an impulse's
    if (cut) {
      x = p.spectrum[k];
    } else if (!impulses) {
      const double at = 2.0 * k * kGrid / whole;  // w / pi on the grid
      const int i = std::min(static_cast<int>(at), kGrid - 1);
      const double frac = at - i;
      x = grid_[i] * (1.0 - frac) + grid_[i + 1] * frac;
    }
    const double twice = 2 * k == whole ? 1.0 : 2.0;
    sum += twice * x * responsePower(kTwoPi * k / whole, c, order, fir0, fir1);
  }
  return sum * scale * scale / (static_cast<double>(whole) * whole);
}

void WindowVoices::render(float* out, int length, bool instrument, const ClassicPulseShape& classic,
                          double sampleRate, const float* c, int order, double fir0, double fir1) {
  length = std::clamp(length, 0, kMaxFrameSize);
  order = std::clamp(order, 0, kExcitationMaxOrder);
  if (length == 0) return;
  std::fill(out, out + length, 0.0f);
  const double share = 1.0 / length;
  int rebuilds = kRebuildsPerPeriod;
  const int start = rebuildFrom_;
  for (int n = 0; n < kPlayers; ++n) {
    const int index = (start + n) % kPlayers;
    Player& p = players_[index];
    p.scaleFrom = p.scaleTo;
    if (!(p.period > 0.0)) {
      p.scaleTo = 0.0;
      continue;
    }
    const int whole = std::max(1, static_cast<int>(p.period + 0.5));
    const bool glottal = classic.table != nullptr && classic.count > 0;
    const double energy = glottal ? classic.energy[std::min(whole, classic.count)] : 1.0;
    const double unitScale = energy > 0.0 ? std::sqrt(whole / energy) : 0.0;  // classic, unit power
    bool fits = unitScale > 0.0;
    if (instrument) {
      // A new period rebuilds the pulse (a transform of the table): a new note at once,
      // a note the wheel moves when its turn comes (a few a period, the rest keeping
      // their last period meanwhile).
      double period = p.period;
      if (!p.fresh && period != p.oscillator.period() && p.oscillator.period() > 0.0) {
        if (rebuilds > 0) {
          --rebuilds;
          if (rebuilds == 0) rebuildFrom_ = (index + 1) % kPlayers;
        } else {
          period = p.oscillator.period();
        }
      }
      p.fresh = false;
      fits = p.oscillator.setPeriod(period, sampleRate);
    }
    p.scaleTo = 0.0;
    if (fits && p.to > 0.0) {
      const double power = instrument ? p.oscillator.powerThrough(c, order, fir0, fir1)
                                      : classicPower(p, whole, classic, unitScale, c, order, fir0, fir1);
      if (power > 0.0 && std::isfinite(power)) p.scaleTo = p.to / std::sqrt(power);
    }
    const double a = p.scaleFrom, d = p.scaleTo - p.scaleFrom;
    if (instrument) {
      if (!fits) continue;
      if (a == 0.0 && d == 0.0) {
        p.oscillator.skip(length);  // hushed: the phase runs on unheard
        continue;
      }
      // The oscillator adds at one amplitude: its unit pulses first, then the scale's line.
      float* unit = unit_;
      std::fill(unit, unit + length, 0.0f);
      p.oscillator.addTo(unit, length, 1.0, length);
      for (int t = 0; t < length; ++t) out[t] += static_cast<float>((a + d * (t + 1) * share) * unit[t]);
    } else {
      for (int t = 0; t < length; ++t) {
        if (--p.counter <= 0) p.counter = whole;
        const std::int64_t k = whole - p.counter;
        double v = 0.0;
        if (glottal) {
          if (k >= 0 && k < classic.count) v = classic.table[4 * k] * unitScale;
        } else if (k == 0) {
          v = unitScale;
        }
        if (v != 0.0) out[t] += static_cast<float>((a + d * (t + 1) * share) * v);
      }
    }
  }
}

bool WindowVoices::busy() const {
  for (const Player& p : players_)
    if (p.period > 0.0 && (p.from > 0.0 || p.to > 0.0)) return true;
  return false;
}

void WindowVoices::reset() {
  for (Player& p : players_) {
    p.assigned = false;
    p.note = 0;
    p.period = 0.0;
    p.from = p.to = 0.0;
    p.scaleFrom = p.scaleTo = 0.0;
    p.fresh = false;
    p.counter = 0;
    p.oscillator.resetPhase();
  }
}
