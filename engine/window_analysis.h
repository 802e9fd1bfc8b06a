// The analysis of the newest window of input, made once per period in the low-latency
// mode: its autocorrelation through the FFT (all lags in O(N log N), so an analysis per
// period of 64-256 samples costs a few percent of a core), the predictor as reflection
// coefficients, and the pitch with a voicing decision that holds (hysteresis and a
// minimum time in each state) so it does not flicker from period to period.
//
// The window is asymmetric: a slow Hann rise over most of it and a quick quarter-cosine
// fall over its newest eighth, so the newest samples count at once while the envelope
// stays smooth from one period to the next. Allocates in configure() only.
#pragma once

#include <vector>

#include "dsp/reflection_lattice.h"

struct WindowAnalysisResult {
  double reflection[kLatticeMaxOrder] = {};
  double predictor[kLatticeMaxOrder] = {};
  double relativeError = 1.0;  // the residual's power relative to the input's (0 ... 1]
  double period = 0.0;         // samples (fractional), 0 unvoiced (after the hold)
  double candidatePeriod = 0.0;  // this window's own finding, before the hold
  double periodicity = 0.0;    // the normalised autocorrelation at the period found
};

class WindowAnalysis {
 public:
  // Windows of `window` samples (>= 2) at `sampleRate`; pitch between floorHz and
  // ceilingHz (the longest lag kept within half the window); `voicing` the periodicity
  // that turns the voice on (it turns off below 2/3 of it); a new decision must hold for
  // `holdAnalyses` analyses in a row before it is taken. Allocates.
  void configure(int window, double sampleRate, double floorHz, double ceilingHz, double voicing,
                 int holdAnalyses);
  // The decision back to unvoiced. Allocates nothing.
  void reset();

  // Analyses samples[0 .. window-1] (oldest first) for a predictor of `order`
  // (1 ... kLatticeMaxOrder). Allocates nothing.
  void analyse(const float* samples, int order, WindowAnalysisResult& result);

  int window() const { return window_; }
  int shortestLag() const { return shortestLag_; }
  int longestLag() const { return longestLag_; }

 private:
  double pickPeriod(double& periodicity) const;

  int window_ = 0;
  int fftHalf_ = 0;  // realFft's n: the transform holds 2 * fftHalf_ samples
  int shortestLag_ = 1, longestLag_ = 1;
  double voicingOn_ = 0.45, voicingOff_ = 0.3;
  int hold_ = 1;
  std::vector<float> shape_;        // the analysis window
  std::vector<double> shapeCorr_;   // its own autocorrelation (normalises the pitch search)
  std::vector<float> work_;         // the transform
  std::vector<double> r_;           // the window's autocorrelation, lags 0 ... longest + 2
  bool voiced_ = false;
  int against_ = 0;                 // analyses in a row that disagree with the decision
  double lastPeriod_ = 0.0;
};
