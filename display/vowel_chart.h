// The vowel chart of the teaching view ('n'): F1 downwards, F2 from right to left, on Hz
// axes as phoneticians draw it, with the cardinal vowels of an adult (male) voice
// labelled in SAMPA, the trail of the last second's frames and the frame on show as a
// larger point. On the flat layer, at the top right under the readouts. GUI thread.
#pragma once

#include "display/spectrogram.h"

// The chart's axes: F1 from kChartF1Low (top) to kChartF1High (bottom), F2 from
// kChartF2High (left) to kChartF2Low (right).
constexpr double kChartF1Low = 200.0, kChartF1High = 900.0;
constexpr double kChartF2Low = 500.0, kChartF2High = 2600.0;

// Where the chart stands in a window of width x height pixels.
FlatRect vowelChartRect(int width, int height);

// The pixel of the formants (f1, f2) on the chart `r`, clamped to it.
void vowelChartPoint(const FlatRect& r, double f1, double f2, float& x, float& y);

// A cardinal vowel: its SAMPA symbol and its first two formants (Hz).
struct CardinalVowel {
  const char* symbol;
  double f1, f2;
};
// The eight primary cardinal vowels.
constexpr int kCardinalVowels = 8;
extern const CardinalVowel kCardinal[kCardinalVowels];

// Draws it for the frame on show and the second before it (frameTracks). Allocates
// nothing. GUI thread.
void drawVowelChart();
