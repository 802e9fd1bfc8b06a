// Small dense matrix of single-precision floats with an in-place Gauss-Jordan inversion.
#pragma once

#include <cstdint>

class Matrix {
 public:
  // rows x cols elements, all 0. Allocates; call at set-up time only.
  Matrix(std::uint32_t rows, std::uint32_t cols);
  // Releases the elements and leaves `data` empty.
  ~Matrix();
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;

  // Element (r, c), r < rows, c < cols.
  float& at(std::uint32_t r, std::uint32_t c) { return data[r * cols + c]; }
  float at(std::uint32_t r, std::uint32_t c) const { return data[r * cols + c]; }

  // Replaces this matrix by its inverse; `work` (at least as many rows and columns) is
  // overwritten and ends holding the inverse too. Zero pivots take the row-summing path;
  // no singularity test, no division by zero. Allocates nothing. Always returns 0.
  std::int32_t invert(Matrix& work);

  // Makes this a rows x cols matrix of zeros inside the storage it already has
  // (rows * cols <= capacity()): the same as a new Matrix(rows, cols), without allocating.
  // False, nothing changed, when it does not fit.
  bool reshape(std::uint32_t rows, std::uint32_t cols);
  std::uint32_t capacity() const { return capacity_; }

  float* data = nullptr;    // row-major, element (r, c) at r * cols + c
  std::uint32_t size = 0;   // rows * cols
  std::uint32_t rows = 0;
  std::uint32_t cols = 0;   // also the row stride

 private:
  std::uint32_t capacity_ = 0;  // elements the storage holds
};
