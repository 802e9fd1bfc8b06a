// Short-time energy of sound in whole blocks, and the lag at which an output's energy
// follows an input's best: how the tests tell that vokari's output is the input's
// resynthesis, and how many blocks later it comes.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// Log energy (dB, floor -200) of each whole block of `block` samples from `start` on.
inline std::vector<double> blockLogEnergies(const std::vector<float>& x, std::size_t start,
                                            std::size_t block) {
  std::vector<double> e;
  for (std::size_t b = start; b + block <= x.size(); b += block) {
    double s = 0.0;
    for (std::size_t i = b; i < b + block; ++i) s += double(x[i]) * x[i];
    e.push_back(s > 1e-20 ? 10.0 * std::log10(s / double(block)) : -200.0);
  }
  return e;
}

// Pearson correlation of a[i] with b[i + lag] over the blocks both have.
inline double laggedCorrelation(const std::vector<double>& a, const std::vector<double>& b,
                                std::size_t lag) {
  std::size_t n = 0;
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (std::size_t i = 0; i < a.size() && i + lag < b.size(); ++i, ++n) {
    double x = a[i], y = b[i + lag];
    sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
  }
  if (n < 2) return 0.0;
  double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0.0;
}

struct EnergyLag {
  std::size_t lag = 0;      // in blocks
  double correlation = 0.0; // at that lag
};

// The lag (0 ... maxLag blocks) at which the output's block energies correlate best with
// the input's.
inline EnergyLag bestEnergyLag(const std::vector<double>& in, const std::vector<double>& out,
                               std::size_t maxLag) {
  EnergyLag best;
  best.correlation = -2.0;
  for (std::size_t lag = 0; lag <= maxLag; ++lag) {
    double c = laggedCorrelation(in, out, lag);
    if (c > best.correlation) best = {lag, c};
  }
  return best;
}
