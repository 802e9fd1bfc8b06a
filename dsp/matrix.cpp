#include "dsp/matrix.h"
#include "dsp/clones.h"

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

// dst[k] <- dst[k] / v - src[k], the quotient rounded to float before the subtraction.
inline void divideAndSubtractRow(float* __restrict dst, const float* __restrict src, std::uint32_t m, float v) {
  for (std::uint32_t k = 0; k < m; ++k) {
    const float q = dst[k] / v;
    dst[k] = q - src[k];
  }
}

// dst[k] <- dst[k] - f * src[k], product and difference in double, stored as float.
inline void subtractScaledRow(float* __restrict dst, const float* __restrict src, std::uint32_t m, float f) {
  const double fd = f;
  for (std::uint32_t k = 0; k < m; ++k)
    dst[k] = static_cast<float>(static_cast<double>(dst[k]) - fd * static_cast<double>(src[k]));
}

}  // namespace

Matrix::Matrix(std::uint32_t r, std::uint32_t c)
    : data(new float[static_cast<std::size_t>(r) * c]()), size(r * c), rows(r), cols(c), capacity_(r * c) {}

bool Matrix::reshape(std::uint32_t r, std::uint32_t c) {
  const std::uint64_t wanted = static_cast<std::uint64_t>(r) * c;
  if (wanted > capacity_) return false;
  rows = r;
  cols = c;
  size = r * c;
  for (std::uint32_t i = 0; i < size; ++i) data[i] = 0.0f;
  return true;
}

Matrix::~Matrix() {
  delete[] data;
  data = nullptr;
}

namespace {

// The elimination itself, compiled twice: the avx2 clone and the default one compute the
// same values (IEEE operations lane by lane, no fused multiply-add), the first faster.
VOKARI_CLONES void gaussJordan(float* a, std::uint32_t n, std::uint32_t m,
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
    // Scale every row with a usable entry in column p so that entry becomes 1; every row
    // below that then holds 1 in column p loses the pivot row. Rows are independent of
    // one another here, so each row is scaled and reduced in one visit.
    {
      const float v = rowA(p)[p];
      if (!isZeroOrNan(v)) {
        divideRow(rowA(p), m, v);
        divideRow(rowB(p), m, v);
      }
    }
    for (std::uint32_t r = p + 1; r < n; ++r) {
      const float v = rowA(r)[p];
      if (isZeroOrNan(v)) continue;  // neither scaled nor reduced
      // The entry the scaling leaves in column p decides the reduction: v / v is 1, or
      // NaN for an infinite v.
      if (isZeroOrNan(v / v)) {
        divideRow(rowA(r), m, v);
        divideRow(rowB(r), m, v);
      } else {
        divideAndSubtractRow(rowA(r), rowA(p), m, v);
        divideAndSubtractRow(rowB(r), rowB(p), m, v);
      }
    }
  }

  // Back-substitution. Row r takes, for c = r+1, r+2, ... in turn, f = A(r, c) times row c
  // as the forward elimination left it; row c only changes when its own turn comes
  // (later rows are never changed before earlier ones use them), so finishing one row at
  // a time, in increasing order, performs the same operations as going column by column.
  for (std::uint32_t r = 0; r + 1 < n; ++r) {
    for (std::uint32_t c = r + 1; c < n; ++c) {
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
