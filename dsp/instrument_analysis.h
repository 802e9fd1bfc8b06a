// The frame analysis of the instrument and carrier excitations. The predictor is fitted
// to the Hann-windowed middle of the frame, some 46 ms (autocorrelation method,
// Levinson-Durbin in double): the window's smooth ends keep the frame's edges from
// smearing the formants, which the unwindowed analysis of the classic excitation does,
// and a speech-length stretch follows the words more closely than a whole long frame. The gain and the residue are the
// prediction error of the raw frame (Lpc::predictionError), so they keep the classic
// analysis' scale whatever the window takes away. The pitch comes from the normalised
// autocorrelation of the raw frame over a range set in hertz (kFloorHz to kCeilingHz by
// default), so the same voices are found at every sample rate, refined to a fraction of a
// sample. Numeric only; prepare() allocates, nothing else does.
#pragma once

#include <vector>

class InstrumentAnalysis {
 public:
  static constexpr double kFloorHz = 50.0;
  static constexpr double kCeilingHz = 1000.0;
  // The normalised autocorrelation a pitched frame reaches at its period.
  static constexpr double kVoicing = 0.45;
  // Of peaks within this share of the best, the shortest period wins (no octave below).
  static constexpr double kOctaveShare = 0.9;
  // The longest stretch the predictor is fitted to.
  static constexpr double kPredictorSeconds = 0.0465;

  // The whole lags pitchPeriod() searches in a frame of n samples at `sampleRate`: from
  // max(2, floor(sampleRate / ceilingHz)) to min(n / 2, ceil(sampleRate / floorHz)); none
  // (longest <= shortest) when the frame is too short for the range.
  struct LagRange {
    int shortest, longest;
  };
  static LagRange lagRange(int n, double sampleRate, double floorHz = kFloorHz, double ceilingHz = kCeilingHz);

  // The predictor's window for a frame of n samples at `sampleRate`: kPredictorSeconds,
  // at most n, at least 2.
  static int predictorWindow(int n, double sampleRate);

  // Readies frames of up to `maxLength` (>= 2) samples and predictors of up to
  // `maxOrder` (< maxLength). Allocates.
  void prepare(int maxLength, int maxOrder);

  // Writes `order` (>= 1) coefficients fitted to the Hann-windowed x[0 .. n-1]
  // (2 <= n <= maxLength), with the classic meaning: x[t] is predicted by
  // sum c[m] * x[t-1-m]; those beyond maxOrder or n - 1 are 0. A silent frame gives
  // zeros. Allocates nothing.
  void fitPredictor(const float* x, int n, int order, float* coefficients);

  // The pitch period of x[0 .. n-1] at `sampleRate` Hz in samples (fractional), 0 for
  // unpitched: the highest peak of the normalised autocorrelation between the periods of
  // ceilingHz and floorHz (no longer than n / 2), if it reaches kVoicing, or the
  // shortest peak within kOctaveShare of it. Allocates nothing.
  double pitchPeriod(const float* x, int n, double sampleRate, double floorHz = kFloorHz,
                     double ceilingHz = kCeilingHz);

  // The normalised autocorrelation pitchPeriod() last computed, at whole lag k (0 ... n/2).
  double correlation(int k) const { return rho_[static_cast<std::size_t>(k)]; }

 private:
  int maxLength_ = 0;
  int maxOrder_ = 0;
  int windowLength_ = 0;
  std::vector<float> window_;     // the Hann window of windowLength_
  std::vector<double> windowed_;  // the frame times the window
  std::vector<double> r_;         // autocorrelation of the windowed frame, order + 1 lags
  std::vector<double> a_, next_;  // Levinson-Durbin's predictors
  std::vector<float> fft_;        // the raw frame's autocorrelation through a real FFT
  std::vector<double> energy_;    // running sums of squares of the raw frame
  std::vector<double> rho_;       // normalised autocorrelation, lags 0 ... n/2 + 1
};
