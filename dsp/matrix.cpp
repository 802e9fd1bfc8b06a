#include "matrix.h"

namespace {

// The inversion's tests against 0 count a NaN as 0, so a NaN is never a divisor and never
// selects a row for elimination.
inline bool isZeroOrNan(float v) { return !(v < 0.0f || v > 0.0f); }

// row[k] <- row[k] / v. A float quotient is the correctly rounded quotient, the same value
// a double division stored back as float gives.
inline void divideRow(float* __restrict row, std::uint32_t m, float v) {
  for (std::uint32_t k = 0; k < m; ++k) row[k] = row[k] / v;
}

// dst[k] <- src[k] + dst[k] (a single rounded float sum equals the double sum stored back).
inline void addRow(float* dst, const float* src, std::uint32_t m) {
  for (std::uint32_t k = 0; k < m; ++k) dst[k] = src[k] + dst[k];
}

// dst[k] <- dst[k] - src[k].
inline void subtractRow(float* __restrict dst, const float* __restrict src, std::uint32_t m) {
  for (std::uint32_t k = 0; k < m; ++k) dst[k] = dst[k] - src[k];
}

// dst[k] <- dst[k] - f * src[k], product and difference in double, stored as float.
inline void subtractScaledRow(float* __restrict dst, const float* __restrict src, std::uint32_t m, float f) {
  const double fd = f;
  for (std::uint32_t k = 0; k < m; ++k)
    dst[k] = static_cast<float>(static_cast<double>(dst[k]) - fd * static_cast<double>(src[k]));
}

}  // namespace

Matrix::Matrix(std::uint32_t r, std::uint32_t c)
    : data(new float[static_cast<std::size_t>(r) * c]()), size(r * c), rows(r), cols(c) {}

Matrix::~Matrix() {
  delete[] data;
  data = nullptr;
}

namespace {

// The elimination itself, compiled twice: the avx2 clone and the default one compute the
// same values (IEEE operations lane by lane, no fused multiply-add), the first faster.
__attribute__((target_clones("avx2", "default"))) void gaussJordan(float* a, std::uint32_t n, std::uint32_t m,
                                                                    float* b, std::uint32_t bs) {
  auto rowA = [&](std::uint32_t r) { return a + static_cast<std::size_t>(r) * m; };
  auto rowB = [&](std::uint32_t r) { return b + static_cast<std::size_t>(r) * bs; };

  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < m; ++j) rowB(i)[j] = (i == j) ? 1.0f : 0.0f;

  for (std::uint32_t p = 0; p < n; ++p) {
    // A zero pivot: sum rows p .. n-1 into row p (q = p doubles it first).
    if (isZeroOrNan(rowA(p)[p])) {
      for (std::uint32_t q = p; q < n; ++q) {
        addRow(rowA(p), rowA(q), m);
        addRow(rowB(p), rowB(q), m);
      }
    }
    // Scale every row with a usable entry in column p so that entry becomes 1.
    for (std::uint32_t r = p; r < n; ++r) {
      const float v = rowA(r)[p];
      if (isZeroOrNan(v)) continue;
      divideRow(rowA(r), m, v);
      divideRow(rowB(r), m, v);
    }
    // Rows below with a 1 in column p lose the pivot row.
    for (std::uint32_t r = p + 1; r < n; ++r) {
      if (isZeroOrNan(rowA(r)[p])) continue;
      subtractRow(rowA(r), rowA(p), m);
      subtractRow(rowB(r), rowB(p), m);
    }
  }

  for (std::uint32_t c = 1; c < n; ++c) {
    for (std::uint32_t r = 0; r < c; ++r) {
      const float f = rowA(r)[c];
      subtractScaledRow(rowA(r), rowA(c), m, f);
      subtractScaledRow(rowB(r), rowB(c), m, f);
    }
  }

  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t k = 0; k < m; ++k) rowA(i)[k] = rowB(i)[k];
}

}  // namespace

std::int32_t Matrix::invert(Matrix& work) {
  gaussJordan(data, rows, cols, work.data, work.cols);
  return 0;
}
