// The predictor as reflection coefficients: the Levinson recursion that finds them from an
// autocorrelation, and the all-pole lattice filter that plays them, moving each
// coefficient linearly from one set to the next across a stretch of samples. Reflection
// coefficients below 1 in magnitude keep the filter stable, and so does every point on the
// line between two such sets, so the predictor can change at every sample without a click.
// Numeric only; nothing allocates.
#pragma once

// Highest order of the lattice (its state and coefficient arrays).
constexpr int kLatticeMaxOrder = 128;

// Solves for the order-`order` predictor of the autocorrelation r[0 .. order]
// (1 <= order <= kLatticeMaxOrder): reflection[m] (m = 0 ... order-1) and predictor[m],
// weighting the sample m + 1 steps back as Lpc's coefficients do, and the prediction
// error's power relative to r[0] (1 for a flat spectrum, towards 0 for a sharply resonant
// one). A stage whose error would not stay positive (a singular or silent r) ends the
// recursion: that stage and the ones above it are 0. r[0] <= 0 gives all 0 and error 1.
// Returns the stages solved.
int levinsonReflection(const double* r, int order, double* reflection, double* predictor,
                       double& relativeError);

// The inverse of the lattice: the prediction error of x through A(z) of the reflection
// coefficients, which move linearly as ReflectionLattice's do; its state runs on.
class ReflectionWhitener {
 public:
  // out[t] = x[t]'s prediction error, t < length, the coefficients moving from `from` to
  // `to` (reached at sample length - 1); order <= kLatticeMaxOrder. `x` and `out` may be
  // the same array. Allocates nothing.
  void process(const float* x, float* out, int length, const double* from, const double* to, int order);
  void reset();

 private:
  double backward_[kLatticeMaxOrder + 1] = {};  // b_m[t-1], m = 0 ... order - 1
};

class ReflectionLattice {
 public:
  // out[t] = e[t] through the all-pole lattice, for t < length, the reflection coefficients
  // moving linearly from `from` (before sample 0) to `to` (reached at sample length - 1);
  // order <= kLatticeMaxOrder, unused stages 0. The state runs on from the last call.
  // `e` and `out` may be the same array. Allocates nothing.
  void process(const float* e, float* out, int length, const double* from, const double* to,
               int order);
  // Silence: the state back to 0.
  void reset();

 private:
  double backward_[kLatticeMaxOrder + 1] = {};  // b_m[t-1], m = 0 ... order
};
