// Matrix inversion: exact results on the edge cases, and inverse x matrix = identity on
// well-conditioned matrices (checked by a product formed here in double precision).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/matrix.h"

namespace {

using Rows = std::vector<std::vector<float>>;

void fill(Matrix& m, const Rows& rows) {
  for (std::uint32_t r = 0; r < m.rows; ++r)
    for (std::uint32_t c = 0; c < m.cols; ++c) m.at(r, c) = rows[r][c];
}

Rows contents(const Matrix& m, std::uint32_t n) {
  Rows out(n, std::vector<float>(n));
  for (std::uint32_t r = 0; r < n; ++r)
    for (std::uint32_t c = 0; c < n; ++c) out[r][c] = m.at(r, c);
  return out;
}

// Largest |(inverse * original)(i, j) - identity(i, j)|.
double identityError(const Rows& original, const Matrix& inverse) {
  const std::size_t n = original.size();
  double worst = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      double s = 0.0;
      for (std::size_t k = 0; k < n; ++k)
        s += static_cast<double>(inverse.at(i, k)) * static_cast<double>(original[k][j]);
      worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
    }
  return worst;
}

}  // namespace

TEST(Matrix, ConstructionZeroesEveryElement) {
  Matrix m(3, 5);
  EXPECT_EQ(m.rows, 3u);
  EXPECT_EQ(m.cols, 5u);
  EXPECT_EQ(m.size, 15u);
  for (std::uint32_t i = 0; i < m.size; ++i) EXPECT_EQ(m.data[i], 0.0f);
  m.at(2, 4) = 7.0f;
  EXPECT_EQ(m.data[2 * 5 + 4], 7.0f);  // row-major with cols as the stride
}

struct ExactCase {
  const char* name;
  Rows input;
  Rows expected;  // A and the work matrix alike
};

class MatrixExact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(MatrixExact, GivesTheExactResultInBothMatrices) {
  const ExactCase& c = GetParam();
  const auto n = static_cast<std::uint32_t>(c.input.size());
  Matrix a(n, n), work(n, n);
  fill(a, c.input);
  // Garbage in the work matrix must not matter: it is set to the identity first.
  for (std::uint32_t i = 0; i < work.size; ++i) work.data[i] = 9.0f;
  EXPECT_EQ(a.invert(work), 0);
  EXPECT_EQ(contents(a, n), c.expected);
  EXPECT_EQ(contents(work, n), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, MatrixExact,
    ::testing::Values(
        ExactCase{"identity3", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        // Zero pivot at p = 0: row 0 becomes (1, 2) and B's row 0 (2, 1); still the exact
        // inverse, the matrix itself.
        ExactCase{"swap2", {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}},
        ExactCase{"scalar4", {{4}}, {{0.25f}}},
        ExactCase{"scalarThird", {{3}}, {{1.0f / 3.0f}}},
        ExactCase{"scalarNegative", {{-0.5f}}, {{-2}}},
        ExactCase{"scalarZero", {{0}}, {{2}}},
        ExactCase{"zero2", {{0, 0}, {0, 0}}, {{2, 1}, {0, 2}}},
        ExactCase{"zero3", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{2, 1, 1}, {0, 2, 1}, {0, 0, 2}}},
        ExactCase{"zero5",
                  {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
                  {{2, 1, 1, 1, 1}, {0, 2, 1, 1, 1}, {0, 0, 2, 1, 1}, {0, 0, 0, 2, 1}, {0, 0, 0, 0, 2}}},
        ExactCase{"diagonal", {{2, 0, 0}, {0, -4, 0}, {0, 0, 0.5f}}, {{0.5f, 0, 0}, {0, -0.25f, 0}, {0, 0, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Matrix, AllZeroOrderOneHundredIsTwoOnTheDiagonalOneAbove) {
  const std::uint32_t n = 100;
  Matrix a(n, n), work(n, n);
  EXPECT_EQ(a.invert(work), 0);
  for (std::uint32_t r = 0; r < n; ++r)
    for (std::uint32_t c = 0; c < n; ++c) {
      const float want = r == c ? 2.0f : (c > r ? 1.0f : 0.0f);
      ASSERT_EQ(a.at(r, c), want) << r << "," << c;
      ASSERT_EQ(work.at(r, c), want) << r << "," << c;
    }
}

// Well-conditioned matrices of several orders: diagonally dominant random ones,
// autocorrelation (Toeplitz) matrices as the analysis builds them, and matrices with a
// zero diagonal that need the row-summing path at every pivot.
TEST(Matrix, InverseTimesMatrixIsIdentity) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (std::uint32_t n : {1u, 2u, 3u, 5u, 8u, 17u, 30u, 64u, 100u}) {
    Rows dominant(n, std::vector<float>(n));
    for (std::uint32_t r = 0; r < n; ++r) {
      for (std::uint32_t c = 0; c < n; ++c) dominant[r][c] = u(rng);
      dominant[r][r] = static_cast<float>(n) + 1.0f;
    }
    // Autocorrelation of a decaying sequence: symmetric positive definite.
    Rows toeplitz(n, std::vector<float>(n));
    for (std::uint32_t r = 0; r < n; ++r)
      for (std::uint32_t c = 0; c < n; ++c)
        toeplitz[r][c] = static_cast<float>(std::pow(0.6, std::abs(static_cast<int>(r) - static_cast<int>(c))));
    for (const Rows* rows : {&dominant, &toeplitz}) {
      Matrix a(n, n), work(n, n);
      fill(a, *rows);
      a.invert(work);
      EXPECT_LT(identityError(*rows, a), 2e-5) << "order " << n;
      EXPECT_EQ(contents(a, n), contents(work, n));
    }
  }
  // Zero diagonal, dominant off-diagonal neighbour: every pivot starts at 0.
  for (std::uint32_t n : {2u, 3u, 4u, 6u, 10u}) {
    Rows rows(n, std::vector<float>(n));
    for (std::uint32_t r = 0; r < n; ++r)
      for (std::uint32_t c = 0; c < n; ++c) rows[r][c] = (r == c) ? 0.0f : 0.05f * u(rng);
    for (std::uint32_t r = 0; r < n; ++r) rows[r][(r + 1) % n] = 2.0f;
    Matrix a(n, n), work(n, n);
    fill(a, rows);
    a.invert(work);
    // Summing rows into the pivot row grows its elements up to n-fold, and the rounding
    // with them.
    EXPECT_LT(identityError(rows, a), 1e-4) << "zero diagonal order " << n;
  }
}

// A work matrix larger than the matrix is addressed with its own stride and gives the
// same inverse.
TEST(Matrix, LargerWorkMatrixUsesItsOwnStride) {
  const Rows rows = {{4, 1, 0.5f}, {1, 3, 0.25f}, {0.5f, 0.25f, 2}};
  Matrix a(3, 3), same(3, 3), wide(6, 7), work(3, 3);
  fill(a, rows);
  fill(same, rows);
  same.invert(work);
  a.invert(wide);
  EXPECT_EQ(contents(a, 3), contents(same, 3));
  for (std::uint32_t r = 0; r < 3; ++r)
    for (std::uint32_t c = 0; c < 3; ++c) EXPECT_EQ(wide.at(r, c), same.at(r, c));
}
