/*
 * Sounds the keyboard's notes with one oscillator per voice and computes the power they have
 * behind the voice's filter. prepare() comes before configure(), which hands its rate and block to
 * the player. schedule() fills a queue that render() empties through follow(), and powerThrough()
 * then reads the voices as the last step left them.
 */
#include "engine/synth_carrier.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

// |F(w)|^2 |1 - e^{-iw}|^2 / |A(w)|^2: the first difference, then the voice's filter.
double responsePower(double w, const float* c, int order, double fir0, double fir1) {
  const std::complex<double> step(std::cos(w), -std::sin(w));
  std::complex<double> zk = step, a(1.0, 0.0);
  for (int m = 0; m < order; ++m) {
    a -= static_cast<double>(c[m]) * zk;
    // zk steps through e^{-iw}, e^{-2iw} and so on, so one sine and cosine serve every order.
    zk *= step;
  }
  const double den = std::norm(a);
  // A pole exactly on the unit circle gives 0 here, not a division by zero.
  return den > 0.0 ? std::norm(fir0 + fir1 * step) * std::norm(1.0 - step) / den : 0.0;
}

}  // namespace

void SynthCarrier::prepare(double sampleRate, int block) {
  if (!tables_) tables_ = SynthTables::shared();
  rate_ = sampleRate;
  block_ = block;
  reset();
}

void SynthCarrier::configure(const PlayingSettings& s, int voices) {
  // detune_ starts at -1, outside the setting's 0 to 100 cents, so the first call does set the
  // oscillators.
  if (s.synth != wave_ || s.detuneCents != detune_) {
    wave_ = s.synth;
    detune_ = s.detuneCents;
    for (SynthOscillator& o : oscillators_) o.setWave(wave_, detune_);
  }
  NotePlayerSettings p;
  p.voices = voices;
  p.priority = s.priority;
  p.channel = s.channel;
  p.bendRange = s.bendRange > 0.0f ? s.bendRange : 12.0;  // the synth's wheel is exact
  p.attackMs = s.attackMs;
  p.releaseMs = s.releaseMs;
  p.glideMs = s.glideMs;
  // A wheel read once a block moves smoothly over the block that follows.
  player_.configure(p, rate_, block_);
}

bool SynthCarrier::schedule(int offset, MidiMessage message) {
  if (scheduledCount_ >= kMaxScheduled) {
    player_.receive(message);
    return false;
  }
  // Nothing is sorted: follow() stops at the first message still ahead, so one queued out of order
  // would wait behind it.
  scheduled_[scheduledCount_++] = {std::max(0, offset), message};
  return true;
}

double SynthCarrier::render(float* out, int n) {
  double loudness = 0.0;
  follow(n, [&](int t, const NotePlayer& player) {
    double sum = 0.0;
    for (int i = 0; i < kMaxVoices; ++i) {
      const PlayerVoice& v = player.voice(i);
      if (!v.active || tables_ == nullptr) continue;
      // Pitch 69 is 440 Hz; 81 gives 880 Hz, a period of about 54.5 samples at 48000 Hz.
      const double hz = 440.0 * std::exp2((v.semitones - 69.0) / 12.0);
      const float x = oscillators_[i].next(*tables_, rate_ / hz);
      sum += v.level * static_cast<double>(x);
    }
    out[t] = static_cast<float>(sum);
    const double l = player.loudness();
    loudness += l * l;
  });
  return n > 0 ? std::sqrt(loudness / n) : 0.0;
}

double SynthCarrier::powerThrough(const float* coefficients, int order, double fir0, double fir1) const {
  if (!tables_) return 0.0;
  // The supersaw's saws lie within a semitone of the note: their power through the filter
  // is the middle one's.
  const SynthWave wave = wave_ == SynthWave::Supersaw ? SynthWave::Saw : wave_;
  double sum = 0.0;
  for (int i = 0; i < kMaxVoices; ++i) {
    const PlayerVoice& v = player_.voice(i);
    if (!v.active || !(v.level > 0.0)) continue;
    const double period = rate_ / (440.0 * std::exp2((v.semitones - 69.0) / 12.0));
    const int harmonics = tables_->harmonicsFor(period);
    double power = 0.0;
    for (int k = 1; k <= harmonics; ++k)
      power += SynthTables::harmonicPower(wave, k) *
               responsePower(6.283185307179586 * k / period, coefficients, order, fir0, fir1);
    // Voices add as powers, without cross terms between notes; a level of 0.5 counts a quarter.
    sum += v.level * v.level * power;
  }
  return sum;
}

void SynthCarrier::reset() {
  player_.reset();
  for (SynthOscillator& o : oscillators_) o.restart();
  scheduledCount_ = 0;
}
