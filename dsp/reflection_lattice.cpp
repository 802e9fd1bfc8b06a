#include "dsp/reflection_lattice.h"

#include <algorithm>
#include <cmath>

int levinsonReflection(const double* r, int order, double* reflection, double* predictor,
                       double& relativeError) {
  order = std::clamp(order, 0, kLatticeMaxOrder);
  std::fill(reflection, reflection + order, 0.0);
  std::fill(predictor, predictor + order, 0.0);
  relativeError = 1.0;
  if (!(r[0] > 0.0) || !std::isfinite(r[0])) return 0;
  double a[kLatticeMaxOrder + 1] = {};
  double previous[kLatticeMaxOrder + 1] = {};
  double error = r[0];
  int solved = 0;
  for (int m = 1; m <= order; ++m) {
    double acc = r[m];
    for (int i = 1; i < m; ++i) acc -= a[i] * r[m - i];
    const double k = acc / error;
    const double next = error * (1.0 - k * k);
    // A stage that would leave no error (or a negative one: rounding on a singular r)
    // would put a pole on the unit circle; the recursion stops below it.
    if (!(std::fabs(k) < 1.0) || !(next > 1e-12 * r[0])) break;
    std::copy(a, a + m, previous);
    a[m] = k;
    for (int i = 1; i < m; ++i) a[i] = previous[i] - k * previous[m - i];
    error = next;
    reflection[m - 1] = k;
    solved = m;
  }
  for (int i = 0; i < solved; ++i) predictor[i] = a[i + 1];
  relativeError = error / r[0];
  return solved;
}

namespace {

// Reflection coefficients moving linearly from `from` to `to` over `length` samples: the
// first sample already takes one step, the last is exactly `to` (no drift).
struct CoefficientRamp {
  double k[kLatticeMaxOrder] = {};
  double step[kLatticeMaxOrder] = {};
  const double* target;
  int order;
  int last;

  CoefficientRamp(const double* from, const double* to, int order_, int length)
      : target(to), order(order_), last(length - 1) {
    const double share = 1.0 / length;
    for (int m = 0; m < order; ++m) {
      k[m] = from[m];
      step[m] = (to[m] - from[m]) * share;
    }
  }
  // The coefficients for sample t (called for t = 0, 1, ... in turn).
  void advance(int t) {
    if (t == last) {
      for (int m = 0; m < order; ++m) k[m] = target[m];
    } else {
      for (int m = 0; m < order; ++m) k[m] += step[m];
    }
  }
};

}  // namespace

void ReflectionLattice::process(const float* e, float* out, int length, const double* from,
                                const double* to, int order) {
  order = std::clamp(order, 0, kLatticeMaxOrder);
  if (length <= 0) return;
  CoefficientRamp ramp(from, to, order, length);
  const double* k = ramp.k;
  double* b = backward_;
  for (int t = 0; t < length; ++t) {
    double f = e[t];
    ramp.advance(t);
    // Stage m + 1 (reflection k[m]) takes f_{m+1} to f_m and makes b_{m+1}.
    for (int m = order - 1; m >= 0; --m) {
      f += k[m] * b[m];
      b[m + 1] = b[m] - k[m] * f;
    }
    b[0] = f;
    out[t] = static_cast<float>(f);
  }
  // Stages beyond the order keep no state that a later, higher order would hear.
  std::fill(b + order + 1, b + kLatticeMaxOrder + 1, 0.0);
}

void ReflectionLattice::reset() { std::fill(backward_, backward_ + kLatticeMaxOrder + 1, 0.0); }

void ReflectionWhitener::process(const float* x, float* out, int length, const double* from, const double* to,
                                 int order) {
  order = std::clamp(order, 0, kLatticeMaxOrder);
  if (length <= 0) return;
  CoefficientRamp ramp(from, to, order, length);
  const double* k = ramp.k;
  double* b = backward_;
  for (int t = 0; t < length; ++t) {
    ramp.advance(t);
    double f = x[t];
    double carried = f;  // b_0[t]
    for (int m = 0; m < order; ++m) {
      const double next = f - k[m] * b[m];
      const double backward = b[m] - k[m] * f;
      b[m] = carried;  // b_m[t] for the next sample
      carried = backward;
      f = next;
    }
    out[t] = static_cast<float>(f);
  }
}

void ReflectionWhitener::reset() { std::fill(backward_, backward_ + kLatticeMaxOrder + 1, 0.0); }
