// Measures of how a resynthesis sounds, computed independently of the program (plain
// sums, a plain Levinson-Durbin, a plain normalised autocorrelation): the flutter at the
// hop rate, the formant distance between a voice and what was made of it, the lag by
// which a resynthesis follows its voice, and a minimal cross-synthesis to hold the
// program's figures against.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace sound_measures {

constexpr double kPi = 3.14159265358979323846;

// Peak to dip, in dB, of the power folded on the hop: the mean of x^2 at each position of
// the hop over every hop of x[from ...], smoothed over `smooth` positions (circularly).
inline double hopFlutterDb(const std::vector<float>& x, std::size_t from, int hop, int smooth) {
  std::vector<double> fold(static_cast<std::size_t>(hop), 0.0);
  std::vector<double> count(static_cast<std::size_t>(hop), 0.0);
  for (std::size_t t = from; t < x.size(); ++t) {
    const std::size_t j = t % static_cast<std::size_t>(hop);
    fold[j] += static_cast<double>(x[t]) * x[t];
    count[j] += 1.0;
  }
  for (int j = 0; j < hop; ++j) fold[static_cast<std::size_t>(j)] /= std::max(1.0, count[static_cast<std::size_t>(j)]);
  double lowest = 1e300, highest = 0.0;
  for (int j = 0; j < hop; ++j) {
    double s = 0.0;
    for (int k = -smooth / 2; k < smooth - smooth / 2; ++k)
      s += fold[static_cast<std::size_t>((j + k + hop) % hop)];
    lowest = std::min(lowest, s);
    highest = std::max(highest, s);
  }
  return lowest > 0.0 ? 10.0 * std::log10(highest / lowest) : 1e9;
}

// Predictor of `order` for x[0 .. n) under a Hann window: a[0] = 1, A(z) = sum a[m] z^-m.
inline std::vector<double> hannPredictor(const float* x, int n, int order) {
  std::vector<double> w(static_cast<std::size_t>(n)), r(static_cast<std::size_t>(order) + 1, 0.0);
  for (int t = 0; t < n; ++t) w[static_cast<std::size_t>(t)] = x[t] * (0.5 - 0.5 * std::cos(2.0 * kPi * t / n));
  for (int k = 0; k <= order; ++k)
    for (int t = k; t < n; ++t) r[static_cast<std::size_t>(k)] += w[static_cast<std::size_t>(t)] * w[static_cast<std::size_t>(t - k)];
  std::vector<double> a(static_cast<std::size_t>(order) + 1, 0.0), b;
  a[0] = 1.0;
  double e = r[0] * (1.0 + 1e-9);
  if (!(e > 0.0)) return a;
  for (int i = 1; i <= order; ++i) {
    double acc = r[static_cast<std::size_t>(i)];
    for (int j = 1; j < i; ++j) acc += a[static_cast<std::size_t>(j)] * r[static_cast<std::size_t>(i - j)];
    const double k = -acc / e;
    b = a;
    for (int j = 1; j < i; ++j) b[static_cast<std::size_t>(j)] = a[static_cast<std::size_t>(j)] + k * a[static_cast<std::size_t>(i - j)];
    b[static_cast<std::size_t>(i)] = k;
    a = b;
    e *= 1.0 - k * k;
    if (!(e > 0.0)) break;
  }
  return a;
}

// dB of 1 / |A|^2 at `bins` frequencies from 0 to `top` (a share of half the rate), its
// mean removed (the envelope's shape, not its level).
inline std::vector<double> envelopeDb(const std::vector<double>& a, int bins, double top = 1.0) {
  std::vector<double> e(static_cast<std::size_t>(bins));
  double mean = 0.0;
  for (int b = 0; b < bins; ++b) {
    const double w = top * kPi * (b + 0.5) / bins;
    std::complex<double> s(0.0, 0.0);
    for (std::size_t m = 0; m < a.size(); ++m) s += a[m] * std::polar(1.0, -w * static_cast<double>(m));
    e[static_cast<std::size_t>(b)] = -10.0 * std::log10(std::max(1e-30, std::norm(s)));
    mean += e[static_cast<std::size_t>(b)] / bins;
  }
  for (double& v : e) v -= mean;
  return e;
}

// Whether x[0 .. n) is voiced: its normalised autocorrelation reaches 0.6 at some lag of
// 60 to 500 Hz.
inline bool voiced(const float* x, int n, double rate) {
  const int lo = static_cast<int>(rate / 500.0), hi = std::min(n / 2, static_cast<int>(rate / 60.0));
  double best = 0.0;
  for (int k = lo; k <= hi; ++k) {
    double s = 0.0, e0 = 0.0, e1 = 0.0;
    for (int t = 0; t + k < n; ++t) {
      s += static_cast<double>(x[t]) * x[t + k];
      e0 += static_cast<double>(x[t]) * x[t];
      e1 += static_cast<double>(x[t + k]) * x[t + k];
    }
    if (e0 > 0.0 && e1 > 0.0) best = std::max(best, s / std::sqrt(e0 * e1));
  }
  return best >= 0.6;
}

// The formant distance: over frames of `frame` samples every frame / 2 where the voice is
// voiced and within 30 dB of its loudest frame, the mean of the RMS difference (dB) of the
// order-`order` envelopes of the voice and of `out` (aligned with it) from 0 to half the
// rate, or to `topHz` (each envelope's mean then taken over that band) when it is above 0.
inline double formantDistanceDb(const std::vector<float>& voice, const std::vector<float>& out, double rate,
                                int order = 30, int frame = 1024, std::size_t from = 0, double topHz = 0.0) {
  const double top = topHz > 0.0 ? std::min(1.0, topHz / (rate / 2.0)) : 1.0;
  const std::size_t n = std::min(voice.size(), out.size());
  const std::size_t hop = static_cast<std::size_t>(frame / 2);
  std::vector<double> level;
  for (std::size_t a = from; a + static_cast<std::size_t>(frame) <= n; a += hop) {
    double s = 0.0;
    for (int t = 0; t < frame; ++t) s += static_cast<double>(voice[a + static_cast<std::size_t>(t)]) * voice[a + static_cast<std::size_t>(t)];
    level.push_back(s);
  }
  const double loudest = level.empty() ? 0.0 : *std::max_element(level.begin(), level.end());
  double sum = 0.0;
  int frames = 0;
  std::size_t i = 0;
  for (std::size_t a = from; a + static_cast<std::size_t>(frame) <= n; a += hop, ++i) {
    if (!(level[i] > 1e-3 * loudest) || !voiced(voice.data() + a, frame, rate)) continue;
    const std::vector<double> ev = envelopeDb(hannPredictor(voice.data() + a, frame, order), 256, top);
    const std::vector<double> eo = envelopeDb(hannPredictor(out.data() + a, frame, order), 256, top);
    double d = 0.0;
    for (std::size_t b = 0; b < ev.size(); ++b) d += (ev[b] - eo[b]) * (ev[b] - eo[b]);
    sum += std::sqrt(d / static_cast<double>(ev.size()));
    ++frames;
  }
  return frames > 0 ? sum / frames : 0.0;
}

// The lag (0 ... maxLag, a multiple of `step`) by which `out` follows `voice`: the peak of
// the normalised cross-correlation of their RMS envelopes (windows of 256 every `step`
// samples, means removed). For a resynthesis whose waveform is the carrier's, not the
// voice's, the loudness is what the two still share.
inline std::size_t envelopeLag(const std::vector<float>& voice, const std::vector<float>& out, std::size_t maxLag,
                               std::size_t step = 8) {
  constexpr std::size_t kWindow = 256;
  auto envelope = [&](const std::vector<float>& x) {
    std::vector<double> e;
    for (std::size_t a = 0; a + kWindow <= x.size(); a += step) {
      double s = 0.0;
      for (std::size_t t = a; t < a + kWindow; ++t) s += static_cast<double>(x[t]) * x[t];
      e.push_back(std::sqrt(s / kWindow));
    }
    double mean = 0.0;
    for (double v : e) mean += v / static_cast<double>(std::max<std::size_t>(1, e.size()));
    for (double& v : e) v -= mean;
    return e;
  };
  const std::vector<double> ev = envelope(voice), eo = envelope(out);
  double best = -2.0;
  std::size_t bestLag = 0;
  for (std::size_t k = 0; k * step <= maxLag && k < eo.size(); ++k) {
    double s = 0.0, e0 = 0.0, e1 = 0.0;
    for (std::size_t i = 0; i < ev.size() && i + k < eo.size(); ++i) {
      s += ev[i] * eo[i + k];
      e0 += ev[i] * ev[i];
      e1 += eo[i + k] * eo[i + k];
    }
    const double rho = e0 > 0.0 && e1 > 0.0 ? s / std::sqrt(e0 * e1) : -1.0;
    if (rho > best) {
      best = rho;
      bestLag = k * step;
    }
  }
  return bestLag;
}

// The normalised correlation of x[from ...] with itself `lag` samples later: near 1 for a
// sound of that period, whatever its level.
inline double correlationAt(const std::vector<float>& x, std::size_t lag, std::size_t from = 0) {
  double s = 0.0, e0 = 0.0, e1 = 0.0;
  for (std::size_t t = from; t + lag < x.size(); ++t) {
    s += static_cast<double>(x[t]) * x[t + lag];
    e0 += static_cast<double>(x[t]) * x[t];
    e1 += static_cast<double>(x[t + lag]) * x[t + lag];
  }
  return e0 > 0.0 && e1 > 0.0 ? s / std::sqrt(e0 * e1) : 0.0;
}

// A minimal cross-synthesis of `voice` through `carrier` (as long): frames of `frame`
// every frame / 2; the voice's Hann-windowed predictor of `order`; the carrier's frame
// whitened by its own Hann-windowed predictor of 12, through the voice's all-pole filter,
// scaled to the voice frame's RMS, Hann-windowed and overlap-added.
inline std::vector<float> crossSynthesis(const std::vector<float>& voice, const std::vector<float>& carrier,
                                         int order = 30, int frame = 2048) {
  const std::size_t n = std::min(voice.size(), carrier.size());
  const std::size_t hop = static_cast<std::size_t>(frame / 2);
  std::vector<double> out(n, 0.0);
  std::vector<double> e(static_cast<std::size_t>(frame)), y(static_cast<std::size_t>(frame));
  for (std::size_t a = 0; a + static_cast<std::size_t>(frame) <= n; a += hop) {
    const float* v = voice.data() + a;
    const float* c = carrier.data() + a;
    const std::vector<double> av = hannPredictor(v, frame, order);
    const std::vector<double> ac = hannPredictor(c, frame, 12);
    for (int t = 0; t < frame; ++t) {
      double s = 0.0;
      for (int m = 0; m <= 12 && m <= t; ++m) s += ac[static_cast<std::size_t>(m)] * c[t - m];
      e[static_cast<std::size_t>(t)] = s;
    }
    double vs = 0.0, ys = 0.0;
    for (int t = 0; t < frame; ++t) {
      double s = e[static_cast<std::size_t>(t)];
      for (int m = 1; m <= order && m <= t; ++m) s -= av[static_cast<std::size_t>(m)] * y[static_cast<std::size_t>(t - m)];
      y[static_cast<std::size_t>(t)] = s;
      vs += static_cast<double>(v[t]) * v[t];
      ys += s * s;
    }
    const double g = ys > 0.0 ? std::sqrt(vs / ys) : 0.0;
    for (int t = 0; t < frame; ++t)
      out[a + static_cast<std::size_t>(t)] += g * y[static_cast<std::size_t>(t)] * (0.5 - 0.5 * std::cos(2.0 * kPi * t / frame));
  }
  return std::vector<float>(out.begin(), out.end());
}

}  // namespace sound_measures
