/*
 * Turns a stretch of sound into formants, lowest first. FormantAnalysis::configure works out the
 * resampling weights, window and scratch arrays once. analyse then applies a silence test,
 * resampling, pre-emphasis and the window, fits a predictor with burgPredictor and hands it to its
 * FormantFinder. The finder takes the predictor's roots as eigenvalues, converts them to frequency
 * and bandwidth, and filters them by the rules. configure has to succeed before analyse, and each
 * call overwrites the same scratch, so results are copied to the caller's array.
 */
#include "dsp/formants.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Matrices with room for the highest order held inside the object: the solver never
// touches the heap after construction, whatever the order.
using CompanionMatrix =
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor, kMaxFormantOrder, kMaxFormantOrder>;

// Windowed-sinc kernel of the resampler: half-width in zero crossings of the output rate.
constexpr int kSincZeros = 16;

// The zero case avoids 0 / 0, which occurs when an output sample falls exactly on an input sample.
double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

}  // namespace

// Scratch for one root search. Complex roots of a real polynomial come in conjugate pairs and only
// the upper one is kept, so found has ample room even at the highest order.
struct FormantFinder::Work {
  CompanionMatrix companion;
  Eigen::EigenSolver<CompanionMatrix> solver;
  Formant found[kMaxFormantOrder];
  Work() : companion(kMaxFormantOrder, kMaxFormantOrder), solver(kMaxFormantOrder) {}
};

FormantFinder::FormantFinder() : work_(std::make_unique<Work>()) {}
// Defined here rather than in the header because unique_ptr needs the complete Work type to delete
// it.
FormantFinder::~FormantFinder() = default;

// Builds a matrix whose characteristic polynomial is the predictor's, so its eigenvalues are the
// roots. One template serves float and double callers; the arithmetic is in double either way.
template <typename T>
int FormantFinder::findResonances(const T* coefficients, int order, double sampleRate, Formant* out,
                                  int capacity) {
  // The negated comparison also turns away a NaN sample rate.
  if (order < 1 || order > kMaxFormantOrder || !(sampleRate > 0.0) || capacity <= 0) return 0;
  for (int k = 0; k < order; ++k)
    if (!std::isfinite(coefficients[k])) return 0;
  Work& w = *work_;
  w.companion.resize(order, order);
  w.companion.setZero();
  // Coefficients fill the first row and ones the subdiagonal. For order 2 the rows are (c1, c2)
  // and (1, 0), giving z^2 - c1 z - c2.
  for (int k = 0; k < order; ++k) w.companion(0, k) = coefficients[k];
  for (int i = 1; i < order; ++i) w.companion(i, i - 1) = 1.0;
  // The false asks for eigenvalues only, which skips the cost of eigenvectors.
  w.solver.compute(w.companion, false);
  if (w.solver.info() != Eigen::Success) return 0;

  int count = 0;
  const auto& roots = w.solver.eigenvalues();
  for (int i = 0; i < order; ++i) {
    std::complex<double> z = roots(i);
    if (!(z.imag() > 0.0)) continue;
    // A radius of 0.95 at 11000 Hz gives a bandwidth of about 180 Hz; a radius of 1.25 is first
    // replaced by 0.8. Without that step the logarithm would make the bandwidth negative.
    double radius = std::abs(z);
    if (!(radius > 0.0)) continue;
    if (radius > 1.0) radius = 1.0 / radius;  // reflected inside: same angle
    Formant& f = w.found[count++];
    f.frequency = std::arg(z) * sampleRate / (2.0 * kPi);
    f.bandwidth = -std::log(radius) * sampleRate / kPi;
  }
  std::sort(w.found, w.found + count,
            [](const Formant& a, const Formant& b) { return a.frequency < b.frequency; });
  // Cutting after the sort means a small capacity keeps the lowest frequencies.
  const int n = std::min(count, capacity);
  std::copy(w.found, w.found + n, out);
  return n;
}

// Collects every resonance before applying the rules, so rejected ones do not use up the caller's
// capacity.
template <typename T>
int FormantFinder::pick(const T* coefficients, int order, double sampleRate, const FormantRules& rules,
                        Formant* out, int capacity) {
  Formant all[kMaxFormantOrder];
  const int count = findResonances(coefficients, order, sampleRate, all, kMaxFormantOrder);
  const double top = sampleRate / 2.0 - rules.nyquistMarginHz;
  int n = 0;
  for (int i = 0; i < count && n < capacity; ++i) {
    const Formant& f = all[i];
    if (f.frequency > rules.floorHz && f.frequency < top && f.bandwidth < rules.maxBandwidthHz)
      out[n++] = f;
  }
  return n;
}

int FormantFinder::resonances(const float* coefficients, int order, double sampleRate, Formant* out,
                              int capacity) {
  return findResonances(coefficients, order, sampleRate, out, capacity);
}
int FormantFinder::resonances(const double* coefficients, int order, double sampleRate, Formant* out,
                              int capacity) {
  return findResonances(coefficients, order, sampleRate, out, capacity);
}
int FormantFinder::formants(const float* coefficients, int order, double sampleRate,
                            const FormantRules& rules, Formant* out, int capacity) {
  return pick(coefficients, order, sampleRate, rules, out, capacity);
}
int FormantFinder::formants(const double* coefficients, int order, double sampleRate,
                            const FormantRules& rules, Formant* out, int capacity) {
  return pick(coefficients, order, sampleRate, rules, out, capacity);
}

double burgPredictor(const double* x, int length, int order, double* c, double* forward,
                     double* backward, double* previous) {
  for (int k = 0; k < order; ++k) c[k] = 0.0;
  double power = 0.0;
  for (int j = 0; j < length; ++j) power += x[j] * x[j];
  double error = power / length;
  if (!(power > 0.0)) return 0.0;
  // forward[j] = x[j+1]-side errors, backward[j] = x[j]-side errors (Numerical Recipes'
  // wk2 and wk1), c[k-1] the k-th coefficient.
  for (int j = 0; j + 1 < length; ++j) {
    backward[j] = x[j];
    forward[j] = x[j + 1];
  }
  for (int k = 1; k <= order; ++k) {
    double num = 0.0;
    double den = 0.0;
    // Each stage has one error pair fewer, which is why length must exceed order.
    for (int j = 0; j < length - k; ++j) {
      num += backward[j] * forward[j];
      den += backward[j] * backward[j] + forward[j] * forward[j];
    }
    // Since 2ab is at most a^2 + b^2, the magnitude stays within 1 apart from rounding, so the
    // error power does not grow. A zero den means nothing is left to predict.
    const double reflection = den > 0.0 ? 2.0 * num / den : 0.0;
    error *= 1.0 - reflection * reflection;
    c[k - 1] = reflection;
    // previous holds the last stage's coefficients one place up, from index 1. The copy is needed
    // because c is overwritten while both ends of the old set are still being read.
    for (int i = 1; i < k; ++i) c[i - 1] = previous[i] - reflection * previous[k - i];
    if (k == order) break;
    for (int i = 1; i <= k; ++i) previous[i] = c[i - 1];
    // Order matters here: backward[j] must use the old forward[j], and forward[j] the still
    // unchanged backward[j + 1]. Going upwards in j satisfies both without another array.
    for (int j = 0; j < length - k - 1; ++j) {
      backward[j] -= previous[k] * forward[j];
      forward[j] = forward[j + 1] - previous[k] * backward[j + 1];
    }
  }
  return error;
}

bool FormantAnalysis::configure(double sampleRate, const FormantAnalysisSettings& settings) {
  // Written as negated comparisons so that NaN settings fail too. The cap on formantCount keeps
  // the order within what the root finder accepts.
  if (!(sampleRate > 0.0) || !(settings.maxFormantHz > 0.0) || !(settings.formantCount >= 1.0) ||
      !(settings.formantCount <= kMaxFormantOrder / 2) || !(settings.windowSeconds > 0.0) ||
      !(settings.preEmphasisHz >= 0.0) || !(settings.silenceThreshold >= 0.0 && settings.silenceThreshold <= 1.0) ||
      !(settings.absoluteFloor >= 0.0))
    return false;
  settings_ = settings;
  inputRate_ = sampleRate;
  // The rate is only ever lowered; sound already at or below twice maxFormantHz keeps its own
  // rate.
  rate_ = std::min(sampleRate, 2.0 * settings.maxFormantHz);
  windowLength_ = static_cast<int>(std::floor(2.0 * settings.windowSeconds * rate_));
  const int order = static_cast<int>(std::lround(2.0 * settings.formantCount));
  if (windowLength_ <= order + 1) return false;
  const double ratio = rate_ / inputRate_;
  // Lowering the rate widens the kernel in input samples. From 22050 to 11000 Hz with a 0.025 s
  // window, ratio is about 0.499, windowLength_ 550, taps_ 33 and inputLength_ 1103 + 66 + 2 =
  // 1171.
  taps_ = ratio < 1.0 ? static_cast<int>(std::ceil(kSincZeros / ratio)) : 0;
  // The input covers the window's span at the input rate, plus the kernel on both sides.
  inputLength_ = static_cast<int>(std::ceil(windowLength_ / ratio)) + 2 * taps_ + 2;
  resampled_.assign(static_cast<std::size_t>(windowLength_), 0.0);
  // Output sample m sits at input position centre + (m - mid) / ratio; its weights depend
  // on the settings only.
  {
    const double centre = 0.5 * (inputLength_ - 1);
    const double mid = 0.5 * (windowLength_ - 1);
    weights_.clear();
    first_.assign(static_cast<std::size_t>(windowLength_), 0);
    taken_.assign(static_cast<std::size_t>(windowLength_), 0);
    offset_.assign(static_cast<std::size_t>(windowLength_), 0);
    for (int m = 0; m < windowLength_; ++m) {
      const double pos = centre + (m - mid) / ratio;
      const auto at = static_cast<std::size_t>(m);
      offset_[at] = static_cast<int>(weights_.size());
      // With equal rates pos works out at m + 1, so each output sample is a plain copy of one
      // input sample.
      if (taps_ == 0) {
        first_[at] = static_cast<int>(std::lround(pos));
        taken_[at] = 1;
        weights_.push_back(1.0);
        continue;
      }
      const int first = std::max(static_cast<int>(std::ceil(pos - taps_)), 0);
      const int last = std::min(static_cast<int>(std::floor(pos + taps_)), inputLength_ - 1);
      first_[at] = first;
      taken_[at] = std::max(0, last - first + 1);
      for (int k = first; k <= last; ++k) {
        const double d = pos - k;
        // Dividing by taps_ + 1 lets the taper reach zero just beyond the outermost tap. Scaling
        // the sinc by ratio places the cutoff at the new half rate and keeps the gain at DC close
        // to 1.
        const double hann = 0.5 + 0.5 * std::cos(kPi * d / (taps_ + 1));
        weights_.push_back(ratio * sinc(ratio * d) * hann);
      }
    }
    // Half the effective length on each side, so the silence test looks at the middle half of the
    // Gaussian window's span.
    const int half = static_cast<int>(std::lround(0.5 * settings.windowSeconds * inputRate_));
    const int c = (inputLength_ - 1) / 2;
    levelFirst_ = std::max(0, c - half);
    levelLast_ = std::min(inputLength_ - 1, c + half);
  }
  window_.resize(static_cast<std::size_t>(windowLength_));
  const double edge = std::exp(-12.0);
  const double mid = 0.5 * (windowLength_ - 1);
  for (int i = 0; i < windowLength_; ++i) {
    // d would be -0.5 or 0.5 one sample beyond either end, where the Gaussian equals edge.
    // Subtracting edge brings the window to zero there, and the division restores a peak of 1.
    const double d = (i - mid) / (windowLength_ + 1.0);
    window_[static_cast<std::size_t>(i)] = (std::exp(-48.0 * d * d) - edge) / (1.0 - edge);
  }
  forward_.assign(static_cast<std::size_t>(windowLength_), 0.0);
  backward_.assign(static_cast<std::size_t>(windowLength_), 0.0);
  work_.assign(static_cast<std::size_t>(2 * order + 2), 0.0);
  coefficients_.assign(static_cast<std::size_t>(order), 0.0);
  return true;
}

// Silence returns before the fit, so coefficients() then still gives the predictor of an earlier
// call.
int FormantAnalysis::analyse(const float* samples, double peak, Formant* out, int capacity) {
  const int n = windowLength_;
  if (n == 0) return 0;
  // Silence first: quieter than the floors, no formants (and no work).
  double mean = 0.0;
  for (int i = levelFirst_; i <= levelLast_; ++i) mean += samples[i];
  mean /= (levelLast_ - levelFirst_ + 1);
  double level = 0.0;
  for (int i = levelFirst_; i <= levelLast_; ++i) level = std::max(level, std::fabs(samples[i] - mean));
  // With a peak of 0.5 and a threshold of 0.03, a level below 0.015 counts as silence.
  if (!(level >= settings_.absoluteFloor) || (peak > 0.0 && level < settings_.silenceThreshold * peak))
    return 0;
  const double* w = weights_.data();
  for (int m = 0; m < n; ++m) {
    const auto at = static_cast<std::size_t>(m);
    const float* x = samples + first_[at];
    const double* k = w + offset_[at];
    double sum = 0.0;
    for (int i = 0; i < taken_[at]; ++i) sum += x[i] * k[i];
    resampled_[at] = sum;
  }
  // Pre-emphasis (the sample before the first one taken as equal to it), then the window.
  const double alpha = std::exp(-2.0 * kPi * settings_.preEmphasisHz / rate_);
  double before = resampled_[0];
  for (int m = 0; m < n; ++m) {
    const double x = resampled_[static_cast<std::size_t>(m)];
    resampled_[static_cast<std::size_t>(m)] = (x - alpha * before) * window_[static_cast<std::size_t>(m)];
    // Keeps the value from before emphasis, since the array is overwritten in place.
    before = x;
  }
  const int order = static_cast<int>(std::lround(2.0 * settings_.formantCount));
  double* c = work_.data();
  // work_ is shared: the first order values are the fitted coefficients, the rest Burg's scratch.
  double* previous = work_.data() + order;
  const double error = burgPredictor(resampled_.data(), n, order, c, forward_.data(), backward_.data(), previous);
  for (int k = 0; k < order; ++k) coefficients_[static_cast<std::size_t>(k)] = c[k];
  if (!(error > 0.0)) return 0;
  // The predictor was fitted to resampled sound, so its root angles must be read at rate_, not the
  // input rate.
  return finder_.formants(coefficients_.data(), order, rate_, settings_.rules, out, capacity);
}
