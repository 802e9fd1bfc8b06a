/*
 * Makes the sound sources of the synthesis and the filter they pass through, with functions that
 * predict or measure the resulting power. GlottalOscillator::setPeriod builds one period of a
 * band-limited pulse from its harmonics, and the add methods then read that table at a running
 * phase. ClassicPulseTrain instead places pulses on whole samples. Successive frames overlap, so a
 * call may render `length` samples but keeps its state as it stood at sample `advance`, where the
 * next call takes up. Sources add to `out`, so the caller clears it first if it wants one source
 * alone.
 */
#include "dsp/excitation.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "dsp/fft.h"

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr int kPulsePoints = 131;  // the classic pulse: entries 0, 4, ... 520 of the table

// |F(w)|^2 / |A(w)|^2 for A(z) = 1 - sum c[m] z^-(m+1), F(z) = fir0 + fir1 z^-1.
double responsePower(double w, const float* c, int order, double fir0, double fir1) {
  const std::complex<double> step(std::cos(w), -std::sin(w));  // z^-1 on the unit circle
  std::complex<double> zk = step;
  std::complex<double> a(1.0, 0.0);
  for (int m = 0; m < order; ++m) {
    a -= static_cast<double>(c[m]) * zk;
    zk *= step;
  }
  const std::complex<double> f = fir0 + fir1 * step;
  const double den = std::norm(a);
  // A pole exactly on the unit circle at this frequency counts as no power, which avoids a
  // division by zero.
  return den > 0.0 ? std::norm(f) / den : 0.0;
}

}  // namespace

GlottalOscillator::GlottalOscillator()
    : table_(kTableSize + 1, 0.0f), spectrum_(kTableSize, 0.0f), power_(kTableSize / 2, 0.0) {}

// Repeating the last arguments costs nothing and returns the same answer. The phase is left alone,
// so a change of period does not restart the waveform.
bool GlottalOscillator::setPeriod(double period, double sampleRate) {
  if (period == period_ && sampleRate == rate_) return harmonics_ > 0;
  period_ = period;
  rate_ = sampleRate;
  // Cleared before any check, so each failing return leaves the oscillator silent: addTo,
  // addTracked and skip then do nothing.
  harmonics_ = 0;
  if (!(period > 0.0) || !(sampleRate > 0.0) || !std::isfinite(period)) {
    std::fill(table_.begin(), table_.end(), 0.0f);
    return false;
  }
  // The pulse lasts its own 5.9 ms, or the whole period when that is shorter.
  const double pulse = std::min(period, kPulseSeconds * sampleRate);
  // Harmonic k lies at k / period cycles per sample, and at k * pulse / (131 * period)
  // cycles per entry of the pulse's shape, which holds content below half an entry.
  const double perEntry = pulse / (kPulsePoints * period);
  const double byRate = kExcitationBandLimit * period;   // k / period < limit
  const double byShape = 0.5 / perEntry;                // k * perEntry < 0.5
  // The last bound keeps k inside the packed spectrum, below the table's own half-rate bin.
  const double highest = std::min({byRate, byShape, static_cast<double>(kTableSize / 2 - 1)});
  // Rounding up and taking one off excludes the limit itself: 40.0 gives 39, 40.2 gives 40.
  int K = static_cast<int>(std::ceil(highest)) - 1;     // the largest k strictly below
  if (K < 0) K = 0;
  std::fill(spectrum_.begin(), spectrum_.end(), 0.0f);
  double total = 0.0;
  // Starting at 1 leaves bin 0 at zero, so the table carries no DC.
  for (int k = 1; k <= K; ++k) {
    // The shape's spectrum at this harmonic: sum of g[j] e^{-i 2 pi nu j}.
    const double nu = k * perEntry;
    const std::complex<double> step(std::cos(kTwoPi * nu), -std::sin(kTwoPi * nu));
    std::complex<double> zj(1.0, 0.0), sum(0.0, 0.0);
    for (int j = 0; j < kPulsePoints; ++j) {
      sum += static_cast<double>(glottalPulseTable[4 * j]) * zj;
      zj *= step;
    }
    // A harmonic c e^{i th} plus its conjugate is a cosine of height 2|c|, whose mean square is
    // 2|c|^2.
    power_[static_cast<std::size_t>(k)] = 2.0 * std::norm(sum);
    total += power_[static_cast<std::size_t>(k)];
    // The real FFT's inverse makes sum over k of c e^{i th} + conj(c) e^{-i th} from the
    // packed value conj(c) at bin k.
    spectrum_[static_cast<std::size_t>(2 * k)] = static_cast<float>(sum.real());
    spectrum_[static_cast<std::size_t>(2 * k + 1)] = static_cast<float>(-sum.imag());
  }
  if (!(total > 0.0)) {
    std::fill(table_.begin(), table_.end(), 0.0f);
    return false;
  }
  harmonics_ = K;
  // Brings the harmonics' powers to a sum of 1, so the table has unit mean square and `amplitude`
  // in addTo is the RMS level.
  const double scale = 1.0 / std::sqrt(total);
  for (int k = 1; k <= K; ++k) {
    power_[static_cast<std::size_t>(k)] *= scale * scale;
    spectrum_[static_cast<std::size_t>(2 * k)] *= static_cast<float>(scale);
    spectrum_[static_cast<std::size_t>(2 * k + 1)] *= static_cast<float>(scale);
  }
  std::copy(spectrum_.begin(), spectrum_.end(), table_.begin());
  realFft(table_.data(), kTableSize / 2, false);
  // Closes the period: tableAt reads entry i + 1, which for the last i is this one.
  table_[kTableSize] = table_[0];
  return true;
}

namespace {

// The one-period table (kTableSize + 1 points, the last equal to the first) at `phase`
// (0 <= phase < 1), interpolated linearly.
inline double tableAt(const float* table, double phase) {
  const double at = phase * GlottalOscillator::kTableSize;
  const int i = static_cast<int>(at);
  const double frac = at - i;
  return static_cast<double>(table[i]) * (1.0 - frac) + static_cast<double>(table[i + 1]) * frac;
}

}  // namespace

// With length 1024 and advance 512, the next call's sample 0 gets the phase sample 512 had here,
// so the two renderings agree over the overlap while the period stays the same.
void GlottalOscillator::addTo(float* out, int length, double amplitude, int advance) {
  double kept = phase_;
  if (harmonics_ <= 0) {
    return;
  }
  const double step = 1.0 / period_;
  double phase = phase_;
  for (int t = 0; t < length; ++t) {
    // Taken before the sample is made, so the kept phase is that of sample `advance` itself.
    if (t == advance) kept = phase;
    const double v = tableAt(table_.data(), phase);
    out[t] = static_cast<float>(static_cast<double>(out[t]) + amplitude * v);
    phase += step;
    if (phase >= 1.0) phase -= std::floor(phase);
  }
  // The loop never reaches such an advance; the phase after the last sample is kept instead.
  if (advance >= length) kept = phase;
  phase_ = kept;
}

// Only the reading speed follows `periods`; the harmonics stay those setPeriod chose, so it must
// have succeeded first, with a period that suits the whole track.
void GlottalOscillator::addTracked(float* out, int length, double amplitude, const float* levels,
                                   const float* periods, int advance) {
  if (harmonics_ <= 0) return;
  double phase = phase_, kept = phase_;
  for (int t = 0; t < length; ++t) {
    if (t == advance) kept = phase;
    const double v = tableAt(table_.data(), phase);
    out[t] = static_cast<float>(static_cast<double>(out[t]) + amplitude * static_cast<double>(levels[t]) * v);
    const double p = static_cast<double>(periods[t]);
    // A period of zero or less holds the phase still for that sample.
    if (p > 0.0) phase += 1.0 / p;
    if (phase >= 1.0) phase -= std::floor(phase);
  }
  if (advance >= length) kept = phase;
  phase_ = kept;
}

// Moves the phase as if the samples had been made at the set period: from phase 0, 250 samples at
// period 100 give 2.5 turns, kept as 0.5.
void GlottalOscillator::skip(int samples) {
  if (harmonics_ <= 0 || samples <= 0) return;
  phase_ += static_cast<double>(samples) / period_;
  phase_ -= std::floor(phase_);
}

// Harmonics do not mix in a linear filter, so the output's mean square at amplitude 1 is each
// harmonic's power times the filter's power response at its frequency, summed.
double GlottalOscillator::powerThrough(const float* coefficients, int order, double fir0,
                                       double fir1) const {
  double sum = 0.0;
  for (int k = 1; k <= harmonics_; ++k)
    sum += power_[static_cast<std::size_t>(k)] *
           responsePower(kTwoPi * k / period_, coefficients, order, fir0, fir1);
  return sum;
}

void ClassicPulseTrain::addTo(float* out, int length, double gain, double pitch, const float* table,
                              int tableLength, int advance) {
  constexpr double kPulseScale = 1.5259255e-05f;  // 0.5 / 32767, as the classic synthesis
  const double p = pitch + 0.5;
  // The cap keeps a huge pitch from overflowing the conversion to an integer.
  const std::int64_t P = p >= 1e12 ? static_cast<std::int64_t>(1e12) : static_cast<std::int64_t>(p);
  std::int64_t kept = counter_;
  for (int t = 0; t < length; ++t) {
    if (t == advance) kept = counter_;
    counter_ -= 1;
    const bool start = counter_ <= 0;
    if (start) counter_ = P;
    // Samples since the pulse began. It is negative when the period has just shrunk below what is
    // left on the counter; nothing is added until the counter falls to P.
    const std::int64_t k = P - counter_;
    if (table == nullptr) {
      // Height grows with the pitch so the mean stays put: gain * 100 once every 100 samples
      // averages to gain.
      if (start) out[t] = static_cast<float>(static_cast<double>(out[t]) + gain * pitch);
    } else if (k >= 0 && 4 * k < tableLength)
      out[t] = static_cast<float>(static_cast<double>(out[t]) +
                                  gain * static_cast<double>(table[4 * k]) * pitch * kPulseScale);
  }
  if (advance >= length) kept = counter_;
  counter_ = kept;
}

// Keeps its place in remaining_ and since_, apart from addTo's counter_, so switching between the
// two methods does not carry the pulse position over.
void ClassicPulseTrain::addTracked(float* out, int length, double gain, const float* pitches,
                                   const float* levels, const float* table, int tableLength, int advance) {
  constexpr double kPulseScale = 1.5259255e-05f;  // as addTo
  double kept = remaining_;
  std::int64_t keptSince = since_;
  for (int t = 0; t < length; ++t) {
    if (t == advance) {
      kept = remaining_;
      keptSince = since_;
    }
    const double pitch = static_cast<double>(pitches[t]);
    // Whole-sample periods whose mean is the pitch: a bent or gliding note keeps its
    // exact pitch on average rather than its nearest whole period.
    remaining_ -= 1.0;
    const bool start = remaining_ <= 0.0;
    if (start) {
      // The overshoot carries into the next period: -0.6 left at a pitch of 100.4 gives 99.8, so
      // the next pulse comes after 100 samples and leaves -0.2. The floors of 1 keep at least one
      // sample between pulses.
      remaining_ = std::max(remaining_ + std::max(pitch, 1.0), 1.0);
      since_ = 0;
    } else {
      ++since_;
    }
    const double g = gain * static_cast<double>(levels[t]) * pitch;
    if (table == nullptr) {
      if (start) out[t] = static_cast<float>(static_cast<double>(out[t]) + g);
    } else if (4 * since_ < tableLength) {
      out[t] = static_cast<float>(static_cast<double>(out[t]) +
                                  g * static_cast<double>(table[4 * since_]) * kPulseScale);
    }
  }
  if (advance >= length) {
    kept = remaining_;
    keptSince = since_;
  }
  remaining_ = kept;
  since_ = keptSince;
}

// Draws one number per sample and has no `advance`: the generator is not wound back, so
// overlapping frames get fresh noise.
void addUnitNoise(float* out, int length, double amplitude, NoiseGenerator& noise) {
  // Uniform over -sqrt(3) ... sqrt(3): mean 0, mean square 1.
  const double scale = 2.0 * std::sqrt(3.0) / NoiseGenerator::kMax;
  for (int t = 0; t < length; ++t)
    out[t] = static_cast<float>(static_cast<double>(out[t]) +
                                amplitude * (noise.next() * scale - std::sqrt(3.0)));
}

// Runs a unit impulse through the filter and sums the squares of the response, which is the output
// power for white noise of power 1. One coefficient of 0.5 with fir0 = 1 and fir1 = 0 gives 1 +
// 0.25 + 0.0625 ..., towards 1.333. `order` must not exceed kExcitationMaxOrder.
double noisePowerThrough(const float* coefficients, int order, double fir0, double fir1, int length) {
  double h[kExcitationMaxOrder] = {};
  double previous = 0.0;
  double energy = 0.0;
  for (int t = 0; t < length; ++t) {
    double y = t == 0 ? 1.0 : 0.0;
    for (int m = 0; m < order; ++m) y += static_cast<double>(coefficients[m]) * h[m];
    // Shifts from the oldest end, so no value is overwritten before it has moved.
    for (int m = order - 1; m > 0; --m) h[m] = h[m - 1];
    if (order > 0) h[0] = y;
    const double z = fir0 * y + fir1 * previous;
    previous = y;
    energy += z * z;
    // An unstable filter grows without bound; the non-finite sum is returned at once for the
    // caller to notice.
    if (!std::isfinite(energy)) return energy;
  }
  return energy;
}

// `history` holds the last `order` outputs, newest first, and is left as it stood before sample
// keepAt, so the next frame can filter the overlap again. keepAt must be 0 or more.
void allPoleFilter(const float* e, float* out, int length, const float* coefficients, int order,
                   float* history, int keepAt) {
  float kept[kExcitationMaxOrder];
  const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(order);
  if (keepAt >= length) keepAt = length;
  for (int t = 0; t < length; ++t) {
    if (t == keepAt) std::memcpy(kept, history, bytes);
    double y = e[t];
    for (int m = 0; m < order; ++m)
      y += static_cast<double>(coefficients[m]) * static_cast<double>(history[m]);
    // Rounded before it enters the history, so the filter feeds back exactly the values it puts
    // out and a later call continues identically.
    const float yf = static_cast<float>(y);
    if (order > 0) {
      std::memmove(history + 1, history, sizeof(float) * static_cast<std::size_t>(order - 1));
      history[0] = yf;
    }
    out[t] = yf;
  }
  if (keepAt < length) std::memcpy(history, kept, bytes);
}

// An empty block counts as silence, which also avoids dividing by zero.
double rootMeanSquare(const float* x, int n) {
  if (n <= 0) return 0.0;
  double s = 0.0;
  for (int t = 0; t < n; ++t) s += static_cast<double>(x[t]) * static_cast<double>(x[t]);
  return std::sqrt(s / n);
}
