// Clicks at period boundaries, measured: the energy of the output's second difference (a
// high-pass that weighs the top of the band most, where a step stands out over a voice)
// over the four samples that straddle each boundary, against the mean of the same over
// the period's other runs of four samples (phases 2-5, 6-9, ...). Over many periods
// pulses fall at every phase alike, so smooth periods give about 1; a step at the
// boundaries (a filter restarted, a level cut) gives 100 and more.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace period_boundaries {

// The ratio over periods of `block` (>= 12) samples from period `first` on.
inline double energyRatio(const std::vector<float>& x, int block, std::size_t first) {
  std::vector<double> byPhase(static_cast<std::size_t>(block), 0.0);
  const std::size_t b = static_cast<std::size_t>(block);
  for (std::size_t t = std::max<std::size_t>(first * b, 2); t < x.size(); ++t) {
    const double d = double(x[t]) - 2.0 * x[t - 1] + x[t - 2];
    byPhase[t % b] += d * d;
  }
  const double boundary = byPhase[b - 2] + byPhase[b - 1] + byPhase[0] + byPhase[1];
  double elsewhere = 0.0;
  int groups = 0;
  for (std::size_t from = 2; from + 4 <= b - 2; from += 4, ++groups)
    elsewhere += byPhase[from] + byPhase[from + 1] + byPhase[from + 2] + byPhase[from + 3];
  return elsewhere > 0.0 ? boundary / (elsewhere / groups) : 0.0;
}

}  // namespace period_boundaries
