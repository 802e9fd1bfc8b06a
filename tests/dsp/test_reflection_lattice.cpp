// The Levinson recursion against the Toeplitz system solved by elimination, and the
// lattice against the direct-form all-pole filter of the same predictor; moving between
// two stable predictors stays bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/reflection_lattice.h"

namespace {

// Solves T a = r[1..p] (T[i][j] = r[|i-j|]) by Gaussian elimination with partial pivoting.
std::vector<double> solveToeplitz(const std::vector<double>& r, int p) {
  std::vector<std::vector<double>> m(static_cast<std::size_t>(p), std::vector<double>(static_cast<std::size_t>(p + 1)));
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j < p; ++j) m[i][j] = r[static_cast<std::size_t>(std::abs(i - j))];
    m[i][p] = r[static_cast<std::size_t>(i + 1)];
  }
  for (int c = 0; c < p; ++c) {
    int pivot = c;
    for (int i = c + 1; i < p; ++i)
      if (std::fabs(m[i][c]) > std::fabs(m[pivot][c])) pivot = i;
    std::swap(m[c], m[pivot]);
    for (int i = 0; i < p; ++i) {
      if (i == c) continue;
      const double f = m[i][c] / m[c][c];
      for (int j = c; j <= p; ++j) m[i][j] -= f * m[c][j];
    }
  }
  std::vector<double> a(static_cast<std::size_t>(p));
  for (int i = 0; i < p; ++i) a[i] = m[i][p] / m[i][i];
  return a;
}

// A known all-pole process: white noise through poles at the given radii and angles.
std::vector<double> allPoleProcess(int n, const std::vector<std::pair<double, double>>& poles, unsigned seed) {
  std::vector<double> a;  // predictor of the product of second-order sections
  a.assign(1, 1.0);       // A(z) as 1, -c1, -c2 ... built by convolution
  for (const auto& [radius, angle] : poles) {
    const double s[3] = {1.0, -2.0 * radius * std::cos(angle), radius * radius};
    std::vector<double> next(a.size() + 2, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
      for (int j = 0; j < 3; ++j) next[i + static_cast<std::size_t>(j)] += a[i] * s[j];
    a = next;
  }
  std::mt19937 gen(seed);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> x(static_cast<std::size_t>(n), 0.0);
  for (int t = 0; t < n; ++t) {
    double y = white(gen);
    for (std::size_t m = 1; m < a.size(); ++m)
      if (t >= static_cast<int>(m)) y -= a[m] * x[static_cast<std::size_t>(t) - m];
    x[static_cast<std::size_t>(t)] = y;
  }
  return x;
}

std::vector<double> autocorrelation(const std::vector<double>& x, int lags) {
  std::vector<double> r(static_cast<std::size_t>(lags + 1), 0.0);
  for (int k = 0; k <= lags; ++k)
    for (std::size_t t = static_cast<std::size_t>(k); t < x.size(); ++t) r[k] += x[t] * x[t - static_cast<std::size_t>(k)];
  return r;
}

TEST(ReflectionLattice, LevinsonSolvesTheToeplitzSystemWithStableStages) {
  const std::vector<double> x = allPoleProcess(8000, {{0.97, 0.15}, {0.9, 0.6}, {0.8, 1.9}}, 7);
  for (int order : {1, 2, 6, 12, 30}) {
    const std::vector<double> r = autocorrelation(x, order);
    std::vector<double> k(static_cast<std::size_t>(order)), a(static_cast<std::size_t>(order));
    double error = 0.0;
    EXPECT_EQ(levinsonReflection(r.data(), order, k.data(), a.data(), error), order);
    const std::vector<double> expected = solveToeplitz(r, order);
    for (int i = 0; i < order; ++i) EXPECT_NEAR(a[i], expected[i], 1e-6 * (1.0 + std::fabs(expected[i]))) << order << " " << i;
    for (double v : k) EXPECT_LT(std::fabs(v), 1.0);
    // The relative error is the residual's power: r0 - sum a_i r_i, over r0.
    double residual = r[0];
    for (int i = 0; i < order; ++i) residual -= expected[i] * r[static_cast<std::size_t>(i + 1)];
    EXPECT_NEAR(error, residual / r[0], 1e-9);
  }
  // The six poles found again: an order-6 fit of this process leaves about the white
  // input's power, a small share of the output's.
  const std::vector<double> r = autocorrelation(x, 6);
  double k[6], a[6], error = 0.0;
  levinsonReflection(r.data(), 6, k, a, error);
  EXPECT_LT(error, 0.05);
}

TEST(ReflectionLattice, SilenceAndSingularInputsGiveZeroStages) {
  double r[4] = {0.0, 0.0, 0.0, 0.0}, k[3], a[3], error = 0.0;
  EXPECT_EQ(levinsonReflection(r, 3, k, a, error), 0);
  EXPECT_EQ(error, 1.0);
  for (double v : k) EXPECT_EQ(v, 0.0);
  // A pure cosine's autocorrelation is singular at order 3: two stages, the third 0.
  const double w = 0.3;
  double c[4] = {1.0, std::cos(w), std::cos(2 * w), std::cos(3 * w)};
  const int solved = levinsonReflection(c, 3, k, a, error);
  EXPECT_LE(solved, 2);
  EXPECT_EQ(k[2], 0.0);
  for (double v : k) EXPECT_LT(std::fabs(v), 1.0);
}

TEST(ReflectionLattice, AFixedLatticeIsTheDirectFormFilterOfItsPredictor) {
  const std::vector<double> x = allPoleProcess(4000, {{0.95, 0.3}, {0.85, 1.2}}, 3);
  const int order = 8;
  const std::vector<double> r = autocorrelation(x, order);
  double k[order], a[order], error = 0.0;
  levinsonReflection(r.data(), order, k, a, error);
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> e(3000);
  for (float& v : e) v = u(gen);
  // Direct form: y[t] = e[t] + sum a[m] y[t-1-m].
  std::vector<double> direct(e.size(), 0.0);
  for (std::size_t t = 0; t < e.size(); ++t) {
    double y = e[t];
    for (int m = 0; m < order; ++m)
      if (t >= static_cast<std::size_t>(m + 1)) y += a[m] * direct[t - static_cast<std::size_t>(m + 1)];
    direct[t] = y;
  }
  // The lattice in pieces of uneven length, its state running on between them.
  ReflectionLattice lattice;
  std::vector<float> out(e.size());
  std::size_t at = 0;
  const int pieces[] = {1, 17, 128, 500, 64, 2290};
  for (int piece : pieces) {
    lattice.process(e.data() + at, out.data() + at, piece, k, k, order);
    at += static_cast<std::size_t>(piece);
  }
  ASSERT_EQ(at, e.size());
  double worst = 0.0, scale = 0.0;
  for (std::size_t t = 0; t < e.size(); ++t) {
    worst = std::max(worst, std::fabs(out[t] - direct[t]));
    scale = std::max(scale, std::fabs(direct[t]));
  }
  EXPECT_LT(worst, 1e-5 * scale);
}

TEST(ReflectionLattice, MovingBetweenPredictorsStaysBoundedAndReachesTheTarget) {
  // From a sharp low resonance to a sharp high one, across one short stretch, then held:
  // bounded throughout, and afterwards the same as a lattice that always had the target.
  double from[2] = {-0.99, 0.98}, to[2] = {0.99, 0.98};
  std::vector<float> e(4096, 0.0f);
  for (std::size_t t = 0; t < e.size(); t += 100) e[t] = 1.0f;
  ReflectionLattice moving, still;
  std::vector<float> a(e.size()), b(e.size());
  moving.process(e.data(), a.data(), 64, from, to, 2);
  moving.process(e.data() + 64, a.data() + 64, static_cast<int>(e.size()) - 64, to, to, 2);
  float peak = 0.0f;
  for (float v : a) peak = std::max(peak, std::fabs(v));
  EXPECT_TRUE(std::isfinite(peak));
  EXPECT_LT(peak, 1000.0f);
  still.process(e.data(), b.data(), static_cast<int>(e.size()), to, to, 2);
  // The transient has died away by the end (poles at radius about 0.99).
  double late = 0.0;
  for (std::size_t t = 3500; t < e.size(); ++t) late = std::max(late, double(std::fabs(a[t] - b[t])));
  EXPECT_LT(late, 0.05 * peak);
}

TEST(ReflectionLattice, TheWhitenerUndoesTheLatticeAndWhitensItsProcess) {
  // Both moving the same way across uneven stretches: the lattice's output whitened again
  // is its input.
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> e(2000), y(2000), back(2000);
  for (float& v : e) v = u(gen);
  double sets[3][4] = {{0.9, -0.5, 0.3, 0.1}, {-0.7, 0.8, -0.2, 0.4}, {0.2, 0.95, 0.1, -0.6}};
  ReflectionLattice lattice;
  ReflectionWhitener whitener;
  const int pieces[] = {300, 700, 1000};
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const double* from = sets[i == 0 ? 0 : i - 1];
    lattice.process(e.data() + at, y.data() + at, pieces[i], from, sets[i], 4);
    whitener.process(y.data() + at, back.data() + at, pieces[i], from, sets[i], 4);
    at += static_cast<std::size_t>(pieces[i]);
  }
  for (std::size_t t = 0; t < e.size(); ++t) ASSERT_NEAR(back[t], e[t], 1e-3) << t;
  // A known all-pole process, whitened with its own fit, leaves the relative error's power.
  const std::vector<double> x = allPoleProcess(20000, {{0.95, 0.4}, {0.9, 1.5}}, 9);
  const std::vector<double> r = autocorrelation(x, 4);
  double k[4], a[4], error = 0.0;
  levinsonReflection(r.data(), 4, k, a, error);
  std::vector<float> xf(x.begin(), x.end()), white(x.size());
  ReflectionWhitener fixed;
  fixed.process(xf.data(), white.data(), static_cast<int>(xf.size()), k, k, 4);
  double pin = 0.0, pout = 0.0;
  for (std::size_t t = 100; t < x.size(); ++t) {
    pin += double(xf[t]) * xf[t];
    pout += double(white[t]) * white[t];
  }
  EXPECT_NEAR(pout / pin, error, 0.1 * error);
}

}  // namespace
