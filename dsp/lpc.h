// Linear prediction: analysis of one frame into predictor, gain and pitch, and
// resynthesis of a frame from them with noise, impulses or a stored glottal pulse.
#pragma once

#include <cstdint>

#include "dsp/matrix.h"

// The built-in glottal pulse, 521 values in the 16-bit sample range.
constexpr int kGlottalPulseLength = 521;
extern const float glottalPulseTable[kGlottalPulseLength];

// The noise source of the unpitched excitation: integers uniform over 0 ... 32767, the
// same sequence on every platform and every run (the C standard's example rand()).
class NoiseGenerator {
 public:
  static constexpr int kMax = 32767;
  // Next value, 0 ... 32767.
  int next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ / 65536u) % 32768u);
  }
  void reset() { state_ = 1; }

 private:
  std::uint32_t state_ = 1;
};

// Autocorrelation of samples[0 .. length-2] into r[0 .. length-1] (then lag weighted), and
// the pitch lag found in it: a whole number of samples, or 0 for unpitched.
// length >= 2; r has room for length values.
float autocorrelatePitch(const float* samples, int length, float* r);

class Lpc {
 public:
  // A new analyser carrying a copy of glottalPulseTable; no other buffer yet.
  static Lpc* create();
  Lpc() = default;
  ~Lpc();
  Lpc(const Lpc&) = delete;
  Lpc& operator=(const Lpc&) = delete;

  // Replaces the glottal table by a copy of `values` (count values). No values or count 0:
  // no table (glottal mode then behaves as impulse mode). Allocates; set-up time only.
  void setGlottalTable(const float* values, int count);

  // Readies the buffers of frames of `length` and predictors of `order`, as analyze()
  // does first: allocates (and, on a new order, clears the synthesis history and the pulse
  // counter) only when they differ from the last call. For a synthesis that follows an
  // analysis done by another Lpc (ahead, on another thread).
  void prepare(int length, int order);

  // Sizes every buffer for frames of up to `maxLength` samples and predictors of up to
  // `maxOrder` (1 <= maxOrder < maxLength), so that later analyses and prepare() calls
  // within those bounds never allocate, whatever the order: a new order then clears the
  // synthesis history and the pulse counter in place, exactly as a fresh allocation
  // would. The frame length and the order in force become none (the next call adopts
  // its own). Allocates; set-up time only.
  void reserve(int maxLength, int maxOrder);

  // The synthesis back to its state when new: a silent filter, the pulse counter at 0,
  // the noise at the start of its sequence; the next call adopts its order and length
  // anew. Keeps every buffer; allocates nothing.
  void resetSynthesis();

  // Fits an order-`order` predictor to samples[0 .. length-1] (1 <= order < length).
  // Writes `order` coefficients, the gain, the pitch period (0 = unpitched) and, when
  // `residue` is not null, `length` residue values. Allocates only when length or order
  // differ from the previous call.
  void analyze(const float* samples, int length, float* coefficients, int order,
               float& gain, float& pitch, float* residue);

  // Writes `length` samples to `out`: the all-pole filter of `coefficients` driven by
  // noise (pitch 0 or NaN), impulses, or glottal pulses (useGlottalTable) at period
  // pitch. Follows an analyze() with the same order. Allocates nothing.
  void synthesize(float* out, int length, const float* coefficients, int order, float gain,
                  float pitch, bool useGlottalTable);

  // The prediction-error pass of analyze(): residue (may be null) and the gain it returns.
  float predictionError(const float* samples, int length, const float* coefficients,
                        int order, float* residue);

  // One sample of excitation: noise at gain g, or the pulse train of whole period P at
  // gain g and pitch (impulses, or the glottal table's pulses), advancing pulseCounter.
  double nextNoise(double g);
  double nextPulse(int P, double g, float pitch, bool glottal);

  float* autocorr = nullptr;
  float* analysisHistory = nullptr;
  float* synthesisHistory = nullptr;
  float* glottalTable = nullptr;
  Matrix* toeplitz = nullptr;
  Matrix* inverseWork = nullptr;
  std::int32_t order = 0;
  std::int32_t frameLength = 0;
  std::int32_t glottalLength = 0;
  std::int32_t pulseCounter = 0;
  NoiseGenerator noise;
  // The synthesis filter's working line (order + frame length doubles), the excitation
  // (as many) and the coefficients as doubles; sized by prepare().
  double* synthesisLine = nullptr;
  double* synthesisExcitation = nullptr;  // a frame's excitation, as many values as the line
  double* synthesisCoefficients = nullptr;
  std::int32_t synthesisLineSize = 0;

 private:
  std::int32_t lengthCapacity_ = 0;  // room of autocorr
  std::int32_t orderCapacity_ = 0;   // room of the order-sized buffers
};
