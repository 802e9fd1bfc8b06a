#include "engine/window_voices.h"

#include <algorithm>
#include <cmath>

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

void WindowVoices::render(float* out, int length, bool instrument, const ClassicPulseShape& classic,
                          double sampleRate) {
  length = std::clamp(length, 0, kMaxFrameSize);
  meanSquare_ = 0.0;
  if (length == 0) return;
  std::fill(out, out + length, 0.0f);
  const double share = 1.0 / length;
  double meanSquare = 0.0;
  for (Player& p : players_) {
    if (!(p.period > 0.0)) continue;
    // The mean of the level's square along its line from `from` to `to`.
    meanSquare += (p.from * p.from + p.from * p.to + p.to * p.to) / 3.0;
    const double a = p.from, d = p.to - p.from;
    if (instrument) {
      if (!p.oscillator.setPeriod(p.period, sampleRate)) continue;
      if (a == 0.0 && d == 0.0) {
        p.oscillator.skip(length);  // hushed: the phase runs on unheard
        continue;
      }
      // The oscillator adds at one amplitude: its unit pulses first, then the level's line.
      float* unit = unit_;
      std::fill(unit, unit + length, 0.0f);
      p.oscillator.addTo(unit, length, 1.0, length);
      for (int t = 0; t < length; ++t) out[t] += static_cast<float>((a + d * (t + 1) * share) * unit[t]);
    } else {
      const int whole = std::max(1, static_cast<int>(p.period + 0.5));
      const bool glottal = classic.table != nullptr && classic.count > 0;
      const double energy = glottal ? classic.energy[std::min(whole, classic.count)] : 1.0;
      const double scale = energy > 0.0 ? std::sqrt(whole / energy) : 0.0;
      for (int t = 0; t < length; ++t) {
        if (--p.counter <= 0) p.counter = whole;
        const std::int64_t k = whole - p.counter;
        double v = 0.0;
        if (glottal) {
          if (k >= 0 && k < classic.count) v = classic.table[4 * k] * scale;
        } else if (k == 0) {
          v = scale;
        }
        if (v != 0.0) out[t] += static_cast<float>((a + d * (t + 1) * share) * v);
      }
    }
  }
  meanSquare_ = meanSquare;
}

double WindowVoices::endSquareLevel() const {
  double s = 0.0;
  for (const Player& p : players_) s += p.to * p.to;
  return s;
}

double WindowVoices::loudest() const {
  double l = 0.0;
  for (const Player& p : players_) l = std::max(l, p.to);
  return l;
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
    p.counter = 0;
    p.oscillator.resetPhase();
  }
  meanSquare_ = 0.0;
}
