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

double WindowVoices::classicPower(Player& p, int whole, const ClassicPulseShape& classic, double scale,
                                  const float* c, int order, double fir0, double fir1) {
  const bool impulses = classic.table == nullptr || classic.count <= 0;
  const int highest = std::min(whole / 2, kClassicHarmonics);
  if (p.spectrumPeriod != whole || p.spectrumImpulses != impulses) {
    // One period's DFT at its harmonics (the pulse is the period's first entries).
    const int length = impulses ? 1 : std::min(classic.count, whole);
    for (int k = 1; k <= highest; ++k) {
      const double w = kTwoPi * k / whole;
      double re = 0.0, im = 0.0;
      for (int j = 0; j < length; ++j) {
        const double v = impulses ? 1.0 : classic.table[4 * j];
        re += v * std::cos(w * j);
        im -= v * std::sin(w * j);
      }
      p.spectrum[k] = re * re + im * im;
    }
    p.spectrumPeriod = whole;
    p.spectrumImpulses = impulses;
  }
  // Parseval over one period: the mean square is the sum of |X_k|^2 |H|^2 over P^2, each
  // harmonic below the half rate twice (the DC left out: the played samples lose it).
  double sum = 0.0;
  for (int k = 1; k <= highest; ++k) {
    const double twice = 2 * k == whole ? 1.0 : 2.0;
    sum += twice * p.spectrum[k] * responsePower(kTwoPi * k / whole, c, order, fir0, fir1);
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
  for (Player& p : players_) {
    p.scaleFrom = p.scaleTo;
    if (!(p.period > 0.0)) {
      p.scaleTo = 0.0;
      continue;
    }
    const int whole = std::max(1, static_cast<int>(p.period + 0.5));
    const bool glottal = classic.table != nullptr && classic.count > 0;
    const double energy = glottal ? classic.energy[std::min(whole, classic.count)] : 1.0;
    const double unitScale = energy > 0.0 ? std::sqrt(whole / energy) : 0.0;  // classic, unit power
    const bool fits = instrument ? p.oscillator.setPeriod(p.period, sampleRate) : unitScale > 0.0;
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
    p.counter = 0;
    p.oscillator.resetPhase();
  }
}
