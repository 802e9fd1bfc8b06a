// Vocal tract section sizes from the predictor coefficients.
#pragma once

// coefficients: `order` values as Lpc::analyze writes them (read only); order M with
// M + 1 <= 1024. areas: room for M + 1 values; receives the section sizes, areas[0] = 0.5.
// Sizes may be 0, infinite or NaN when a reflection coefficient has |k| >= 1; they are
// stored as they come. Uses three local arrays, allocates nothing.
void computeTractAreas(const float* coefficients, int order, float* areas);
