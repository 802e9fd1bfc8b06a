// The instrument excitation: a band-limited glottal pulse train at an exact, fractional
// period, with no DC, whose pulse fits every period from 20 Hz to 2 kHz at any sample
// rate; its steady-state power through the all-pole synthesis filter (so every note can
// be played at the same level); the unit-power noise of unpitched frames and its power
// through the filter; the classic whole-sample pulse train of one voice; and the all-pole
// filter that keeps its state at a chosen sample (so overlapping frames stay in phase).
// Numeric only: no I/O, and nothing allocates after construction.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/lpc.h"

// Harmonics lie below this fraction of the sample rate (band-limited, clear of Nyquist).
constexpr double kExcitationBandLimit = 0.45;
// The filter and power helpers take predictor orders up to this.
constexpr int kExcitationMaxOrder = 128;

class GlottalOscillator {
 public:
  static constexpr int kTableSize = 8192;  // one period, read with linear interpolation
  // The pulse keeps the classic pulse's shape and its length of 131 samples at 22050 Hz
  // (5.9 ms) while the period is longer, and is compressed to the period when shorter.
  static constexpr double kPulseSeconds = 131.0 / 22050.0;

  GlottalOscillator();  // allocates the table (set-up time)

  // Prepares one period of `period` samples at `sampleRate` Hz: the pulse's harmonics
  // below kExcitationBandLimit * sampleRate, no DC, scaled to a mean square of 1.
  // Rebuilds only when period or rate differ from the last call. False (and silence from
  // addTo) when not even the fundamental fits below the limit, or period is not > 0.
  // Allocates nothing.
  bool setPeriod(double period, double sampleRate);

  // out[t] += amplitude * train(t) for t < length, continuing the phase; afterwards the
  // phase is the one of sample `advance` (0 <= advance <= length), where the next call
  // starts. Allocates nothing.
  void addTo(float* out, int length, double amplitude, int advance);

  // Mean square, in steady state, of the unit train through 1 / A(z) followed by the FIR
  // fir0 + fir1 z^-1, with A(z) = 1 - sum c[m] z^-(m+1) (order <= kExcitationMaxOrder).
  // 0 when no harmonic fits. Allocates nothing.
  double powerThrough(const float* coefficients, int order, double fir0, double fir1) const;

  // As addTo, with the period and the level moving from sample to sample: sample t
  // steps the phase by 1 / periods[t] (> 0) and adds amplitude * levels[t] times the
  // train. The pulse keeps the shape setPeriod built. Allocates nothing.
  void addTracked(float* out, int length, double amplitude, const float* levels, const float* periods,
                  int advance);

  // Moves the phase on by `samples` samples without sounding (a frame that plays noise
  // instead), so the note keeps its phase through it. Allocates nothing.
  void skip(int samples);

  // Phase 0: the next sample starts a pulse.
  void resetPhase() { phase_ = 0.0; }
  double phase() const { return phase_; }  // in periods, 0 <= phase < 1
  int harmonics() const { return harmonics_; }
  double period() const { return period_; }

 private:
  std::vector<float> table_;     // kTableSize + 1 values (the last repeats the first)
  std::vector<float> spectrum_;  // the packed spectrum the table is made from
  std::vector<double> power_;    // mean square of each harmonic, 1 ... harmonics_
  int harmonics_ = 0;
  double period_ = 0.0;
  double rate_ = 0.0;
  double phase_ = 0.0;
};

// The classic pulse train of Lpc::synthesize for one voice: a pulse every whole number
// of samples (pitch rounded), every fourth entry of `table`, amplitude growing with the
// pitch; with no table, an impulse of gain * pitch per period. For chords with the
// classic excitation.
class ClassicPulseTrain {
 public:
  // out[t] += gain * pulse(t) for t < length; the count afterwards is the one of sample
  // `advance` (0 <= advance <= length). pitch > 0. Allocates nothing.
  void addTo(float* out, int length, double gain, double pitch, const float* table,
             int tableLength, int advance);
  // As addTo, with the pitch and a level at every sample (each >= 0): the pulses start on
  // whole samples whose spacing averages the pitch (a pitch of whole samples keeps that
  // period exactly), and sample t is scaled by gain * levels[t] * pitches[t]. A state of
  // its own, apart from addTo's. Allocates nothing.
  void addTracked(float* out, int length, double gain, const float* pitches, const float* levels,
                  const float* table, int tableLength, int advance);
  void reset() {
    counter_ = 0;
    remaining_ = 0.0;
    since_ = 0;
  }

 private:
  std::int64_t counter_ = 0;
  double remaining_ = 0.0;   // the tracked train: samples to its next pulse
  std::int64_t since_ = 0;   // and since its last one
};

// out[t] += amplitude * u with u uniform, mean 0, mean square 1, from `noise`.
void addUnitNoise(float* out, int length, double amplitude, NoiseGenerator& noise);

// Mean square of white unit-power noise through 1 / A(z) and the FIR fir0 + fir1 z^-1:
// the energy of the impulse response over its first `length` samples.
// order <= kExcitationMaxOrder. Allocates nothing.
double noisePowerThrough(const float* coefficients, int order, double fir0, double fir1,
                         int length = 8192);

// out[t] = e[t] + sum c[m] * y[t-1-m] with the filter state `history` (order values, most
// recent first), as Lpc::synthesize filters. On return `history` holds the state just
// before sample `keepAt` (0 <= keepAt <= length), so the next frame may start from there.
// order <= kExcitationMaxOrder; `e` and `out` may be the same array. Allocates nothing.
void allPoleFilter(const float* e, float* out, int length, const float* coefficients, int order,
                   float* history, int keepAt);

// Root mean square of x[0 .. n-1]; 0 for n <= 0.
double rootMeanSquare(const float* x, int n);
