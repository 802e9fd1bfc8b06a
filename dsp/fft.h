// Hann window and a radix-2 real / complex FFT, in place, allocation-free.
#pragma once

#include <cstdint>

// w[i] <- 0.5 * (1 - cos(2*pi*i/n)), i < n: the periodic Hann window (w[0] = 0,
// w[n/2] = 1). n = 0 writes nothing.
void makeHannWindow(float* w, std::uint32_t n);

// data[i] <- window[i] * data[i], i < n.
void applyWindow(float* data, const float* window, std::uint32_t n);

// x holds 2n floats, n a power of two (n >= 1).
// forward: 2n real samples become the packed spectrum: x[0] = DC / L, x[1] = half-rate
//   term / L, x[2k], x[2k+1] = real and imaginary part of bin k (kernel e^{+i2pi kt/L}),
//   each divided by L = 2n.
// inverse: a packed spectrum becomes the 2n real samples again (no further scaling).
void realFft(float* x, int n, bool forward);

// x holds n interleaved complex values (2n floats), n a power of two.
// forward: X[k] = (1/(2n)) * sum z[j] e^{+i2pi jk/n}; inverse: X[k] = 2 * sum z[j] e^{-i2pi jk/n}.
void complexFft(float* x, int n, bool forward);

// Reorders the nd/2 complex values held in nd floats by bit-reversed index.
void bitReverse(float* x, int nd);
