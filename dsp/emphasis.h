// First-order emphasis filters, in place on one frame, no state between frames.
#pragma once

// x[k] <- x[k] - c * x[k-1] for k = n-1 down to 1; x[0] unchanged. n <= 1: nothing.
void preEmphasis(float* x, int n, float c);

// x[k] <- c * x[k] + (1 - c) * x[k-1] for k = n-1 down to 1; x[0] unchanged. A two-tap
// smoother of the input, not the inverse of preEmphasis. n <= 1: nothing.
void deEmphasis(float* x, int n, float c);
