// Formants from a linear predictor: the roots of its polynomial (eigenvalues of the
// companion matrix, through Eigen), turned into frequencies and bandwidths and picked by
// the usual rules; and a formant analysis that fits its own predictor to speech the way
// speech tools do (resampled to twice the highest formant, pre-emphasised, Gaussian
// window, Burg's method).
#pragma once

#include <memory>
#include <vector>

// One resonance: centre frequency and -3 dB bandwidth, both in Hz.
struct Formant {
  double frequency = 0.0;
  double bandwidth = 0.0;
};

// Which roots count as formants: frequency above floorHz and below the Nyquist frequency
// less nyquistMarginHz, bandwidth below maxBandwidthHz.
struct FormantRules {
  double floorHz = 90.0;
  double nyquistMarginHz = 50.0;
  double maxBandwidthHz = 400.0;
};

// Highest predictor order the root finder takes.
constexpr int kMaxFormantOrder = 100;

class FormantFinder {
 public:
  // Allocates the solver's fixed work space (set-up only).
  FormantFinder();
  ~FormantFinder();
  FormantFinder(const FormantFinder&) = delete;
  FormantFinder& operator=(const FormantFinder&) = delete;

  // The roots of z^p - c1 z^(p-1) - ... - cp (the predictor x[t] ~ sum c[k] x[t-1-k] of
  // order p = order, 1 ... kMaxFormantOrder), with a positive imaginary part (real roots
  // and the lower half-plane are left out), as resonances at `sampleRate`: frequency
  // arg(z) fs / 2pi, bandwidth -ln|z| fs / pi (a root outside the unit circle is first
  // reflected inside). Writes up to `capacity` of them ascending by frequency; returns the
  // count. Order out of range, non-finite coefficients or a solver failure: 0. Allocates
  // nothing.
  int resonances(const float* coefficients, int order, double sampleRate, Formant* out,
                 int capacity);
  // The same for coefficients in double precision.
  int resonances(const double* coefficients, int order, double sampleRate, Formant* out,
                 int capacity);

  // The resonances that pass `rules`, ascending by frequency, at most `capacity`.
  int formants(const float* coefficients, int order, double sampleRate, const FormantRules& rules,
               Formant* out, int capacity);
  int formants(const double* coefficients, int order, double sampleRate, const FormantRules& rules,
               Formant* out, int capacity);

 private:
  template <typename T>
  int findResonances(const T* coefficients, int order, double sampleRate, Formant* out, int capacity);
  template <typename T>
  int pick(const T* coefficients, int order, double sampleRate, const FormantRules& rules, Formant* out,
           int capacity);
  struct Work;
  std::unique_ptr<Work> work_;
};

// Settings of the formant analysis (defaults of the common speech-tool analysis).
struct FormantAnalysisSettings {
  double maxFormantHz = 5500.0;  // the sound is resampled to twice this
  double formantCount = 5.0;     // predictor order: 2 * formantCount, rounded
  double windowSeconds = 0.025;  // effective length; the Gaussian window is twice as long
  double preEmphasisHz = 50.0;   // first-order pre-emphasis from this frequency
  FormantRules rules{50.0, 50.0, 1000.0};  // wider roots shape the tilt, not a formant
  // Silence: an instant whose peak |x - mean| over the effective window is below
  // silenceThreshold times the reference peak, or below absoluteFloor (about 4 LSB at 16
  // bits: dither alone), has no formants.
  double silenceThreshold = 0.03;
  double absoluteFloor = 1.0 / 8192;
};

class FormantAnalysis {
 public:
  // Readies the analysis of sound at `sampleRate` (> 0; settings positive). Allocates.
  // False for settings it cannot use.
  bool configure(double sampleRate, const FormantAnalysisSettings& settings);

  // Samples of input one analysis reads, centred on the analysed instant.
  int inputLength() const { return inputLength_; }

  // The formants of the instant at the centre of samples[0 .. inputLength()-1]: writes up
  // to `capacity` ascending by frequency and returns the count (0 for silence). `peak`: the
  // loudness reference (the largest |x - mean| of the whole signal or of the recent past;
  // 0: only the absolute floor counts). Allocates nothing; one object per thread.
  int analyse(const float* samples, double peak, Formant* out, int capacity);
  int analyse(const float* samples, Formant* out, int capacity) { return analyse(samples, 0.0, out, capacity); }

  // The predictor it fitted last (order 2 * formantCount, at analysisRate()).
  const double* coefficients() const { return coefficients_.data(); }
  double analysisRate() const { return rate_; }

 private:
  FormantAnalysisSettings settings_;
  double inputRate_ = 0.0;
  double rate_ = 0.0;
  int inputLength_ = 0;
  int windowLength_ = 0;
  int taps_ = 0;
  std::vector<double> resampled_;
  // The resampler's weights, worked out once: output sample m is the sum of
  // weights_[offset_[m] + i] * samples[first_[m] + i], i < taken_[m].
  std::vector<double> weights_;
  std::vector<int> first_, taken_, offset_;
  int levelFirst_ = 0, levelLast_ = 0;  // input samples the silence test reads
  std::vector<double> window_;
  std::vector<double> forward_;
  std::vector<double> backward_;
  std::vector<double> work_;
  std::vector<double> coefficients_;
  FormantFinder finder_;
};

// Burg's method: the predictor of order `order` (x[t] ~ sum c[k] x[t-1-k]) of
// x[0 .. length-1] (length > order >= 1) into c. forward, backward: scratch of `length`
// values; previous: scratch of order + 1 values. Silence gives zeros. Returns the mean
// squared prediction error. Allocates nothing.
double burgPredictor(const double* x, int length, int order, double* c, double* forward,
                     double* backward, double* previous);
