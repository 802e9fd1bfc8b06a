/*
 * Estimates pitch frame by frame from the peaks of a windowed autocorrelation, then chooses among
 * each frame's candidates by dynamic programming. PitchFrameAnalysis turns one window of samples
 * into candidates, with the unvoiced one (frequency 0) at index 0; pathStrength and transitionCost
 * score them for both trackers. trackPitch runs a whole recording through PitchPath, which holds a
 * decision back until the surviving paths agree or its ring fills. LivePitchTracker answers at
 * once from the previous frame's scores. Each configure sizes the tables and buffers that later
 * calls reuse, so it has to succeed first, and one object follows one signal at a time.
 */
#include "dsp/pitch_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Reach of the sinc interpolation of the autocorrelation, in lags on each side.
constexpr int kSincDepth = 30;
// Steps of the golden-section search for a peak's top.
constexpr int kGoldenSteps = 40;

// The tests are written so that a NaN setting fails them. At least two candidates are required
// because one place is kept for the unvoiced candidate.
bool usable(double rate, const PitchSettings& s) {
  return rate > 0.0 && s.floorHz > 0.0 && s.ceilingHz > s.floorHz && s.voicingThreshold >= 0.0 &&
         s.voicingThreshold <= 1.0 && s.silenceThreshold >= 0.0 && s.silenceThreshold <= 1.0 &&
         s.octaveCost >= 0.0 && s.octaveJumpCost >= 0.0 && s.voicedUnvoicedCost >= 0.0 &&
         s.maxCandidates >= 2 && s.periodsPerWindow >= 1.0 && std::isfinite(s.ceilingHz);
}

}  // namespace

// Derives every size from the rate and the settings. With 16000 Hz, floor 75, ceiling 600 and 3
// periods per window: 640 samples, lags 26 to 215, correlation kept to lag 246, FFT size 1024.
bool PitchFrameAnalysis::configure(double sampleRate, const PitchSettings& settings) {
  if (!usable(sampleRate, settings)) return false;
  const double length = std::floor(settings.periodsPerWindow / settings.floorHz * sampleRate);
  // The negated comparison rejects a NaN as well; the upper bound keeps the conversion to int and
  // the later size arithmetic in range.
  if (!(length >= 16.0) || length > 1e7) return false;
  settings_ = settings;
  rate_ = sampleRate;
  windowLength_ = static_cast<int>(length);
  const int n = windowLength_;
  // A lag of at least 2 keeps the peak test's left neighbour away from lag 0, which is the largest
  // value of the autocorrelation.
  minLag_ = std::max(2, static_cast<int>(std::floor(sampleRate / settings.ceilingHz)));
  // Half the window is the longest lag searched, so a short window raises the lowest pitch that
  // can be found: 1 period at 75 Hz and 16000 Hz gives 213 samples, lags up to 106, and so nothing
  // much below 150 Hz.
  maxLag_ = std::min(static_cast<int>(std::ceil(sampleRate / settings.floorHz)) + 1, n / 2);
  if (maxLag_ <= minLag_) return false;
  // The extra lags give interpolated() its full reach around a peak at maxLag_, unless the window
  // itself ends sooner.
  lastLag_ = std::min(maxLag_ + kSincDepth + 1, n - 1);
  window_.resize(static_cast<std::size_t>(n));
  // A Hann window sampled at half-integer positions, so that no weight is 0. Every entry of
  // windowCorrelation_ is then positive and analyse() can divide by it.
  for (int i = 0; i < n; ++i)
    window_[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * kPi * (i + 0.5) / n);
  // The window's own autocorrelation, scaled to 1 at lag 0. Dividing a frame's autocorrelation by
  // it undoes the fall that the window causes as the lag grows.
  windowCorrelation_.assign(static_cast<std::size_t>(lastLag_ + 1), 0.0);
  for (int lag = 0; lag <= lastLag_; ++lag) {
    double sum = 0.0;
    for (int i = 0; i + lag < n; ++i) sum += window_[static_cast<std::size_t>(i)] * window_[static_cast<std::size_t>(i + lag)];
    windowCorrelation_[static_cast<std::size_t>(lag)] = sum;
  }
  const double zero = windowCorrelation_[0];
  for (double& v : windowCorrelation_) v /= zero;
  correlation_.assign(static_cast<std::size_t>(lastLag_ + 1), 0.0);

  // A power of two with room for the window plus the largest lag, so that the circular correlation
  // the FFT gives does not wrap into lags 0 to lastLag_.
  fftSize_ = 4;
  while (fftSize_ < n + lastLag_ + 1) fftSize_ *= 2;
  const int half = fftSize_ / 2;
  // Two entries more than the transform needs: autocorrelate() keeps the bin at half the sample
  // rate there.
  fft_.assign(static_cast<std::size_t>(fftSize_ + 2), 0.0);
  // Cosine and sine of 2 pi k / fftSize_ for the first half turn. The half-size transform steps
  // through the same table with a stride.
  twiddle_.resize(static_cast<std::size_t>(fftSize_));
  for (int k = 0; k < half; ++k) {
    twiddle_[static_cast<std::size_t>(2 * k)] = std::cos(2.0 * kPi * k / fftSize_);
    twiddle_[static_cast<std::size_t>(2 * k + 1)] = std::sin(2.0 * kPi * k / fftSize_);
  }
  reversed_.resize(static_cast<std::size_t>(half));
  int bits = 0;
  while ((1 << bits) < half) ++bits;
  for (int i = 0; i < half; ++i) {
    int r = 0;
    // Moves bit b to the mirrored place: with 512 points (9 bits), 1 becomes 256 and 3 becomes
    // 384.
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    reversed_[static_cast<std::size_t>(i)] = r;
  }
  taperCos_.resize(2 * kSincDepth + 1);
  taperSin_.resize(2 * kSincDepth + 1);
  for (int j = -kSincDepth; j <= kSincDepth; ++j) {
    taperCos_[static_cast<std::size_t>(j + kSincDepth)] = std::cos(kPi * j / (kSincDepth + 0.5));
    taperSin_[static_cast<std::size_t>(j + kSincDepth)] = std::sin(kPi * j / (kSincDepth + 0.5));
  }
  return true;
}

// Value of the autocorrelation between whole lags: a sum of up to 60 stored lags, each weighted by
// a sinc and a raised-cosine taper that would reach 0 at a distance of 30.5 lags.
double PitchFrameAnalysis::interpolated(double lag) const {
  const int base = static_cast<int>(std::floor(lag));
  const double frac = lag - base;
  // A whole lag returns its stored value. The sum below could not: its term for k = base would
  // have d = 0 and divide 0 by 0.
  if (frac == 0.0 && base >= 0 && base <= lastLag_) return correlation_[static_cast<std::size_t>(base)];
  // With d = lag - k = frac + j (j = base - k, a whole number): sin(pi d) is
  // (-1)^j sin(pi frac), and the taper's cos(a d) is cos(a frac) cos(a j) - sin(a frac)
  // sin(a j) from the tables: three sines and cosines per point instead of two per term.
  const double sinFrac = std::sin(kPi * frac);
  const double a = kPi / (kSincDepth + 0.5);
  const double cosA = std::cos(a * frac);
  const double sinA = std::sin(a * frac);
  double sum = 0.0;
  for (int k = base - kSincDepth + 1; k <= base + kSincDepth; ++k) {
    const int index = k < 0 ? -k : k;  // the autocorrelation is even
    // Lags past the stored range count as 0.
    if (index > lastLag_) continue;
    const int j = base - k;
    const double d = frac + j;
    const double sinc = ((j & 1) ? -sinFrac : sinFrac) / (kPi * d);
    const std::size_t t = static_cast<std::size_t>(j + kSincDepth);
    const double taper = 0.5 + 0.5 * (cosA * taperCos_[t] - sinA * taperSin_[t]);
    sum += correlation_[static_cast<std::size_t>(index)] * sinc * taper;
  }
  return sum;
}

void PitchFrameAnalysis::transform(bool inverse) {
  // Complex FFT of fftSize_ / 2 points on fft_ (interleaved), kernel e^{-i...} forward and
  // e^{+i...} (unscaled) inverse.
  const int m = fftSize_ / 2;
  double* z = fft_.data();
  for (int i = 0; i < m; ++i) {
    const int r = reversed_[static_cast<std::size_t>(i)];
    // Each pair is exchanged once, when its lower index is visited; swapping at both indices would
    // undo it.
    if (r > i) {
      std::swap(z[2 * i], z[2 * r]);
      std::swap(z[2 * i + 1], z[2 * r + 1]);
    }
  }
  const double sign = inverse ? 1.0 : -1.0;
  // Butterflies of doubling length. Twiddle j of a pass is e^{±2 pi i j / len}, found at stride *
  // j: with m = 512 and len = 4 the stride is 256, a quarter turn of the 1024-point table.
  for (int len = 2; len <= m; len <<= 1) {
    const int stride = 2 * (m / len);  // in twiddle_ entries of the full size
    const int h = len / 2;
    for (int i = 0; i < m; i += len) {
      for (int j = 0; j < h; ++j) {
        const double wr = twiddle_[static_cast<std::size_t>(2 * stride * j)];
        const double wi = sign * twiddle_[static_cast<std::size_t>(2 * stride * j + 1)];
        double* u = z + 2 * (i + j);
        double* v = z + 2 * (i + j + h);
        const double vr = v[0] * wr - v[1] * wi;
        const double vi = v[0] * wi + v[1] * wr;
        v[0] = u[0] - vr;
        v[1] = u[1] - vi;
        u[0] += vr;
        u[1] += vi;
      }
    }
  }
}

// Replaces the frame in fft_ by its autocorrelation and copies lags 0 to lastLag_ to correlation_,
// not yet normalised. The frame is lost, so analyse() fills fft_ anew each time.
void PitchFrameAnalysis::autocorrelate() {
  // fft_[0 .. fftSize_-1] holds the real frame (zero-padded). The real transform through
  // the half-size complex one: X[k] = E[k] + W^k O[k], W = e^{-2 pi i / N}; then the power
  // |X[k]|^2 (real and even) back the same way, divided by N.
  const int m = fftSize_ / 2;
  double* z = fft_.data();
  transform(false);
  // Power into the real parts of a spectrum array P[0 .. m], kept in place: P[k] for
  // k and m - k are formed together from Z[k] and Z[m - k].
  z[2 * m] = z[0];
  z[2 * m + 1] = z[1];
  // Both members of a pair are read before either is written, since each result needs both. k = 0
  // pairs with bin m, the copy of bin 0 made above; at k = m / 2 the two are the same bin and get
  // the same value.
  for (int k = 0; k <= m / 2; ++k) {
    const int q = m - k;
    const double zr = z[2 * k], zi = z[2 * k + 1], qr = z[2 * q], qi = z[2 * q + 1];
    auto power = [&](int kk, double ar, double ai, double br, double bi) {
      // E = (A + conj(B)) / 2, O = (A - conj(B)) / 2i, X = E + W^kk O.
      const double er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
      const double or_ = 0.5 * (ai + bi), oi = -0.5 * (ar - br);
      double wr, wi;
      // The table stops before half a turn, so W^m = -1 is supplied directly.
      if (kk < m) {
        wr = twiddle_[static_cast<std::size_t>(2 * kk)];
        wi = -twiddle_[static_cast<std::size_t>(2 * kk + 1)];
      } else {
        wr = -1.0;
        wi = 0.0;
      }
      const double xr = er + wr * or_ - wi * oi;
      const double xi = ei + wr * oi + wi * or_;
      return xr * xr + xi * xi;
    };
    const double pk = power(k, zr, zi, qr, qi);
    const double pq = power(q, qr, qi, zr, zi);
    z[2 * k] = pk;
    z[2 * k + 1] = 0.0;
    z[2 * q] = pq;
    z[2 * q + 1] = 0.0;
  }
  // Back: E[k] = (X[k] + X[m-k]) / 2, O[k] = (X[k] - X[m-k]) conj(W^k) / 2 for the real
  // X = P; Z[k] = E[k] + i O[k]; z = IFFT(Z) / m holds x[2j] + i x[2j+1].
  for (int k = 0; k <= m / 2; ++k) {
    const int q = m - k;
    const double pk = z[2 * k], pq = z[2 * q];
    auto spectrum = [&](int kk, double a, double b, double& re, double& im) {
      const double e = 0.5 * (a + b);
      const double d = 0.5 * (a - b);
      const double wr = twiddle_[static_cast<std::size_t>(2 * kk)];
      const double wi = twiddle_[static_cast<std::size_t>(2 * kk + 1)];  // conj(W^kk) = wr + i wi
      const double or_ = d * wr, oi = d * wi;
      re = e - oi;
      im = or_;
    };
    double kr, ki, qr, qi;
    spectrum(k, pk, pq, kr, ki);
    // Bin m serves only as input for k = 0: the inverse transform has m points, and the table has
    // no entry for m.
    if (q < m) spectrum(q, pq, pk, qr, qi);
    z[2 * k] = kr;
    z[2 * k + 1] = ki;
    if (q < m && q != k) {
      z[2 * q] = qr;
      z[2 * q + 1] = qi;
    }
  }
  transform(true);
  // Lag l is z[l] (the interleaving makes the real array itself) over m, the unscaled
  // inverse's factor.
  const double scale = 1.0 / m;
  for (int lag = 0; lag <= lastLag_; ++lag) correlation_[static_cast<std::size_t>(lag)] = z[lag] * scale;
}

// Expects a local maximum at `lag` with both neighbours stored, and correlation_ already
// normalised. Returns the refined lag, a fraction in general, and puts its height in `strength`.
double PitchFrameAnalysis::refinePeak(int lag, double& strength) const {
  // Golden-section search for the top of the interpolated curve near the local maximum.
  const double golden = 0.5 * (std::sqrt(5.0) - 1.0);
  double a = lag - 1.0;
  double b = lag + 1.0;
  // The inner points start at lag - 0.236 and lag + 0.236. The golden ratio lets one of them be
  // reused after each cut, so a step costs a single new interpolation.
  double x1 = b - golden * (b - a);
  double x2 = a + golden * (b - a);
  double f1 = interpolated(x1);
  double f2 = interpolated(x2);
  // Each step keeps 0.618 of the bracket; after 40 steps the initial 2 lags have shrunk to about
  // 1e-8.
  for (int step = 0; step < kGoldenSteps; ++step) {
    if (f1 < f2) {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + golden * (b - a);
      f2 = interpolated(x2);
    } else {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = b - golden * (b - a);
      f1 = interpolated(x1);
    }
  }
  double best = 0.5 * (a + b);
  strength = interpolated(best);
  const double atLag = correlation_[static_cast<std::size_t>(lag)];
  if (strength < atLag) {  // the search left the peak: keep the sample itself
    best = lag;
    strength = atLag;
  }
  return best;
}

// Reads windowLength() samples and writes up to maxCandidates entries to `out`, returning how
// many. `peak` is the level against which the frame counts as loud or silent. Entry 0 is always
// filled, so the result is at least 1 even for a silent or unusable frame.
int PitchFrameAnalysis::analyse(const float* samples, double peak, PitchCandidate* out) {
  const PitchSettings& s = settings_;
  const int n = windowLength_;
  const int period = static_cast<int>(std::ceil(rate_ / s.floorHz));
  const int mid = n / 2;
  // Local mean over one longest period to both sides of the centre, taken off first.
  const int meanFirst = std::max(0, mid - period);
  const int meanLast = std::min(n - 1, mid + period);
  double mean = 0.0;
  for (int i = meanFirst; i <= meanLast; ++i) mean += samples[i];
  mean /= (meanLast - meanFirst + 1);
  // Local peak within half a longest period of the centre.
  double localPeak = 0.0;
  for (int i = std::max(0, mid - period / 2); i <= std::min(n - 1, mid + period / 2); ++i)
    localPeak = std::max(localPeak, std::fabs(samples[i] - mean));
  // Loudness of the frame relative to the reference, at most 1. A reference of 0 gives intensity
  // 0.
  const double intensity = peak > 0.0 ? std::min(1.0, localPeak / peak) : 0.0;
  out[0].frequency = 0.0;
  // Quiet frames make the unvoiced candidate stronger. With voicing threshold 0.45 and silence
  // threshold 0.03, intensity 0 gives 2.45, 0.03 gives 1.0, and from about 0.041 upwards it stays
  // at 0.45.
  out[0].strength =
      s.voicingThreshold + std::max(0.0, 2.0 - intensity / (s.silenceThreshold / (1.0 + s.voicingThreshold)));
  // A constant frame has nothing to correlate, and an infinite level would spoil the sums.
  if (!(localPeak > 0.0) || !std::isfinite(localPeak)) return 1;
  // Silence: no pitch, whatever the autocorrelation finds in noise or dither.
  if (localPeak < s.absoluteFloor || (peak > 0.0 && intensity < s.silenceThreshold)) return 1;

  double* x = fft_.data();
  for (int i = 0; i < n; ++i) x[i] = (samples[i] - mean) * window_[static_cast<std::size_t>(i)];
  // Clears what the previous frame left behind the samples; the zeros are the padding that keeps
  // the correlation from wrapping.
  std::fill(x + n, x + fftSize_ + 2, 0.0);
  autocorrelate();
  const double zero = correlation_[0];
  // Also ends the frame when a NaN sample has spread through the transform, because the comparison
  // is then false.
  if (!(zero > 0.0)) return 1;
  // Lag 0 becomes 1, and a perfectly periodic frame comes near 1 at its period whatever the lag.
  for (int lag = 0; lag <= lastLag_; ++lag)
    correlation_[static_cast<std::size_t>(lag)] /= zero * windowCorrelation_[static_cast<std::size_t>(lag)];

  int count = 1;
  const double* r = correlation_.data();
  for (int lag = minLag_; lag <= maxLag_ && lag + 1 <= lastLag_; ++lag) {
    // Strict on the left and not on the right, so a flat top of two equal lags is taken once, at
    // its first. Half the voicing threshold is enough here; the path search weighs the candidate
    // against the unvoiced one later.
    if (!(r[lag] > 0.5 * s.voicingThreshold && r[lag] > r[lag - 1] && r[lag] >= r[lag + 1])) continue;
    double strength = 0.0;
    const double place = refinePeak(lag, strength);
    // The window correction and the interpolation can lift a peak above 1; the reciprocal folds it
    // back, 1.25 becoming 0.8.
    if (strength > 1.0) strength = 1.0 / strength;
    const double frequency = rate_ / place;
    // The lag range was rounded outwards, so a refined peak can still fall just outside the
    // allowed frequencies.
    if (frequency < s.floorHz || frequency > s.ceilingHz) continue;
    PitchCandidate c{frequency, strength};
    // Differs from pathStrength() only by a constant, octaveCost times the octaves between floor
    // and ceiling, so the candidates kept here are those the path search would value most.
    const double rank = strength + s.octaveCost * std::log2(frequency / s.floorHz);
    if (count < s.maxCandidates) {
      out[count++] = c;
      continue;
    }
    // Full: replace the weakest voiced candidate if this one ranks higher.
    int weakest = 1;
    double weakestRank = std::numeric_limits<double>::infinity();
    for (int j = 1; j < count; ++j) {
      const double rj = out[j].strength + s.octaveCost * std::log2(out[j].frequency / s.floorHz);
      if (rj < weakestRank) {
        weakestRank = rj;
        weakest = j;
      }
    }
    if (rank > weakestRank) out[weakest] = c;
  }
  return count;
}

// What a candidate is worth on its own. A voiced one loses octaveCost for each octave below the
// ceiling: with cost 0.01 and ceiling 600, 150 Hz loses 0.02. This favours the shorter of two
// equally strong periods, as a periodic signal also peaks at multiples of its period.
double pathStrength(const PitchCandidate& c, const PitchSettings& s) {
  if (c.frequency == 0.0) return c.strength;
  return c.strength - s.octaveCost * std::log2(s.ceilingHz / c.frequency);
}

// Price of going from one candidate to the next frame's: nothing between unvoiced frames, a fixed
// cost for a change of voicing, otherwise a cost per octave jumped, the same up or down.
double transitionCost(const PitchCandidate& from, const PitchCandidate& to, const PitchSettings& s,
                      double timeStep) {
  // The costs are meant for steps of 0.01 s. At 0.005 s they double, so an octave jump with cost
  // 0.35 takes 0.7 from the path.
  const double correction = 0.01 / timeStep;
  const bool fromVoiced = from.frequency > 0.0;
  const bool toVoiced = to.frequency > 0.0;
  if (!fromVoiced && !toVoiced) return 0.0;
  if (fromVoiced != toVoiced) return s.voicedUnvoicedCost * correction;
  return s.octaveJumpCost * correction * std::fabs(std::log2(from.frequency / to.frequency));
}

// Writes one frequency per frame to f0, which needs room for frameCount values; 0 means unvoiced.
// Returns false, with f0 untouched, when the settings or sizes are unusable.
bool trackPitch(const float* signal, long length, double sampleRate, const PitchSettings& settings,
                double firstTime, double timeStep, int frameCount, double* f0) {
  PitchFrameAnalysis analysis;
  PitchPath path;
  if (!analysis.configure(sampleRate, settings) || !(timeStep > 0.0) || frameCount < 0 || length < 0 ||
      !path.configure(settings, timeStep))
    return false;
  if (frameCount == 0) return true;
  // One reference level for the whole recording, so quiet passages are judged against its loudest
  // part.
  const double peak = signalPeak(signal, length);
  const int n = analysis.windowLength();
  std::vector<float> window(static_cast<std::size_t>(n));
  std::vector<PitchCandidate> candidates(static_cast<std::size_t>(settings.maxCandidates));
  int done = 0;
  for (int f = 0; f < frameCount; ++f) {
    // Sample i is centred at time (i + 0.5) / rate, hence the half sample. At 16000 Hz with 640
    // samples, a frame at 0.02 s has its centre at 319.5 and starts at sample 0.
    const double centre = (firstTime + f * timeStep) * sampleRate - 0.5;
    const long start = std::lround(centre - 0.5 * (n - 1));
    for (int i = 0; i < n; ++i) {
      const long j = start + i;
      // Frames reaching past either end of the signal are filled with silence.
      window[static_cast<std::size_t>(i)] = j >= 0 && j < length ? signal[j] : 0.0f;
    }
    // analyse() runs as an argument, so the candidates are in place before push() reads them.
    // Decisions come out late and in order, so `done` can lag behind f.
    path.push(candidates.data(), analysis.analyse(window.data(), peak, candidates.data()));
    while (path.pop(f0[done])) ++done;
  }
  // Settles the frames still open at the end, which the last loop then collects.
  path.finish();
  while (done < frameCount && path.pop(f0[done])) ++done;
  return true;
}

// Largest distance of a sample from the signal's mean, so a constant offset does not count as
// loudness. Values from -0.2 to 0.6 with mean 0.1 give 0.5.
double signalPeak(const float* signal, long length) {
  if (length <= 0) return 0.0;
  double sum = 0.0, low = signal[0], high = signal[0];
  for (long i = 0; i < length; ++i) {
    sum += signal[i];
    low = std::min(low, static_cast<double>(signal[i]));
    high = std::max(high, static_cast<double>(signal[i]));
  }
  const double mean = sum / static_cast<double>(length);
  return std::max(high - mean, mean - low);
}

bool PitchPath::configure(const PitchSettings& settings, double timeStep, int maxDelay) {
  if (!(timeStep > 0.0) || settings.maxCandidates < 2 || maxDelay < 1) return false;
  settings_ = settings;
  timeStep_ = timeStep;
  cap_ = settings.maxCandidates;
  // One slot more than the delay. With maxDelay at least 1 there are two or more, so a new frame
  // never overwrites the one it is compared with.
  ring_ = maxDelay + 1;
  // Candidate j of frame g lies at (g % ring_) * cap_ + j, in candidates_ and back_ alike.
  const auto cells = static_cast<std::size_t>(ring_) * static_cast<std::size_t>(cap_);
  candidates_.assign(cells, PitchCandidate{});
  back_.assign(cells, 0);
  counts_.assign(static_cast<std::size_t>(ring_), 0);
  decidedF0_.assign(static_cast<std::size_t>(ring_), 0.0);
  score_.assign(static_cast<std::size_t>(cap_), 0.0);
  newScore_.assign(static_cast<std::size_t>(cap_), 0.0);
  live_.assign(static_cast<std::size_t>(cap_), 0);
  nextLive_.assign(static_cast<std::size_t>(cap_), 0);
  reset();
  return true;
}

// The counters are enough: the first push after a reset reads no earlier frame, and each slot is
// written before it is used again.
void PitchPath::reset() { pushed_ = decided_ = popped_ = 0; }

// Makes `candidate` the choice for `frame` and follows the back pointers down to the oldest
// undecided frame, storing each frequency for pop().
void PitchPath::decideThrough(long frame, int candidate) {
  int j = candidate;
  for (long g = frame; g >= decided_; --g) {
    const std::size_t r = static_cast<std::size_t>(g % ring_);
    decidedF0_[r] = candidates_[r * static_cast<std::size_t>(cap_) + static_cast<std::size_t>(j)].frequency;
    j = back_[r * static_cast<std::size_t>(cap_) + static_cast<std::size_t>(j)];
  }
  decided_ = frame + 1;
}

// Index of the highest score in the newest frame; needs at least one push. A tie goes to the lower
// index, so the unvoiced candidate wins over an equal voiced one.
int PitchPath::bestOfNewest() const {
  const std::size_t r = static_cast<std::size_t>((pushed_ - 1) % ring_);
  int j = 0;
  for (int k = 1; k < counts_[r]; ++k)
    if (score_[static_cast<std::size_t>(k)] > score_[static_cast<std::size_t>(j)]) j = k;
  return j;
}

// Adds a frame: each candidate takes the predecessor that gives it the best total, then every
// frame on which all paths already agree is decided. The count is held between 1 and the capacity,
// so c[0] must exist.
void PitchPath::push(const PitchCandidate* c, int count) {
  count = std::clamp(count, 1, cap_);
  // Must come before the new frame is stored, while score_ still belongs to the newest frame and
  // the oldest undecided slot is intact. At most ring_ - 1 frames are open after a push.
  if (pushed_ - decided_ >= ring_ - 1) {
    // The paths stayed apart for too long: the oldest frame follows the best path so far.
    int j = bestOfNewest();
    // Stops with j as the best path's candidate in frame decided_, so only that one frame is
    // settled.
    for (long g = pushed_ - 1; g > decided_; --g)
      j = back_[static_cast<std::size_t>(g % ring_) * static_cast<std::size_t>(cap_) + static_cast<std::size_t>(j)];
    decideThrough(decided_, j);
  }
  const long f = pushed_;
  const std::size_t r = static_cast<std::size_t>(f % ring_);
  PitchCandidate* here = candidates_.data() + r * static_cast<std::size_t>(cap_);
  int* back = back_.data() + r * static_cast<std::size_t>(cap_);
  // Adding ring_ - 1 rather than subtracting 1 keeps the index from going negative at frame 0.
  const std::size_t rp = static_cast<std::size_t>((f + ring_ - 1) % ring_);
  const PitchCandidate* before = candidates_.data() + rp * static_cast<std::size_t>(cap_);
  const int beforeCount = f > 0 ? counts_[rp] : 0;
  for (int j = 0; j < count; ++j) {
    here[j] = c[j];
    double best = 0.0;
    int bestK = 0;
    if (beforeCount > 0) {
      best = -std::numeric_limits<double>::infinity();
      for (int k = 0; k < beforeCount; ++k) {
        const double v = score_[static_cast<std::size_t>(k)] - transitionCost(before[k], c[j], settings_, timeStep_);
        if (v > best) {
          best = v;
          bestK = k;
        }
      }
    }
    // The first frame has no predecessor and starts from 0, so its score is its own strength
    // alone.
    newScore_[static_cast<std::size_t>(j)] = best + pathStrength(c[j], settings_);
    back[j] = bestK;
  }
  counts_[r] = count;
  // score_ has to describe the newest frame whenever pushed_ counts it, as bestOfNewest() relies
  // on both.
  std::swap(score_, newScore_);
  ++pushed_;
  // The latest frame where the best paths to all of this frame's candidates meet: it and
  // everything before it are final.
  std::fill(live_.begin(), live_.end(), 0);
  for (int j = 0; j < count; ++j) live_[static_cast<std::size_t>(j)] = 1;
  // `alive` counts the distinct candidates of frame g that the best paths pass through. A frame
  // with a single candidate is decided at once.
  int alive = count, one = 0;
  for (long g = f;; --g) {
    if (alive == 1) {
      for (int j = 0; j < cap_; ++j)
        if (live_[static_cast<std::size_t>(j)]) one = j;
      decideThrough(g, one);
      return;
    }
    // The oldest open frame was just tested without agreement, so nothing can be decided yet.
    if (g <= decided_) return;
    const std::size_t rg = static_cast<std::size_t>(g % ring_);
    std::fill(nextLive_.begin(), nextLive_.end(), 0);
    alive = 0;
    for (int j = 0; j < counts_[rg]; ++j) {
      if (!live_[static_cast<std::size_t>(j)]) continue;
      char& flag = nextLive_[static_cast<std::size_t>(back_[rg * static_cast<std::size_t>(cap_) + static_cast<std::size_t>(j)])];
      // A predecessor shared by several paths counts once: back pointers 0, 0 and 2 leave two
      // alive.
      alive += !flag;
      flag = 1;
    }
    std::swap(live_, nextLive_);
  }
}

// With no more frames to come, the open ones follow the best path to the newest. Call it after the
// last push, then pop the rest.
void PitchPath::finish() {
  if (pushed_ > decided_) decideThrough(pushed_ - 1, bestOfNewest());
}

// Hands out decided frames in order, oldest first; false leaves f0 as it was. Results share the
// ring's slots, so they should be popped after every push, before later decisions reuse them.
bool PitchPath::pop(double& f0) {
  if (popped_ >= decided_) return false;
  f0 = decidedF0_[static_cast<std::size_t>(popped_ % ring_)];
  ++popped_;
  return true;
}

bool LivePitchTracker::configure(double sampleRate, const PitchSettings& settings, double timeStep,
                                 double peakFloor) {
  if (!(timeStep > 0.0) || !(peakFloor > 0.0) || !frames_.configure(sampleRate, settings)) return false;
  timeStep_ = timeStep;
  peakFloor_ = peakFloor;
  // The reference level halves every 10 s without louder input: with a step of 0.01 s, after 1000
  // calls.
  decay_ = std::pow(0.5, timeStep / 10.0);
  const auto cap = static_cast<std::size_t>(settings.maxCandidates);
  previous_.assign(cap, PitchCandidate{});
  current_.assign(cap, PitchCandidate{});
  previousScore_.assign(cap, 0.0);
  currentScore_.assign(cap, 0.0);
  reset();
  return true;
}

// With count_ at 0 the next frame starts without a predecessor, so the old candidates and scores
// need no clearing.
void LivePitchTracker::reset() {
  count_ = 0;
  peak_ = 0.0;
}

// Takes the next window of windowLength() samples and returns its pitch, 0 for unvoiced. Only the
// forward half of the path search is done: the answer is the best candidate so far and is not
// revised later. Successive windows should lie timeStep apart, as the costs and the decay assume.
double LivePitchTracker::next(const float* samples) {
  const int n = frames_.windowLength();
  if (n == 0) return 0.0;
  double loudest = 0.0;
  for (int i = 0; i < n; ++i) loudest = std::max(loudest, static_cast<double>(std::fabs(samples[i])));
  // An infinite sample gives unvoiced and leaves the level and the scores of the last good frame
  // in place.
  if (!std::isfinite(loudest)) return 0.0;
  // Rises at once to a louder frame and sinks slowly otherwise; the floor keeps faint noise at the
  // start from becoming its own reference.
  peak_ = std::max({peak_ * decay_, loudest, peakFloor_});
  const PitchSettings& s = frames_.settings();
  const int count = frames_.analyse(samples, peak_, current_.data());
  double top = -std::numeric_limits<double>::infinity();
  int best = 0;
  for (int j = 0; j < count; ++j) {
    double from = 0.0;
    if (count_ > 0) {
      from = -std::numeric_limits<double>::infinity();
      for (int k = 0; k < count_; ++k)
        from = std::max(from, previousScore_[static_cast<std::size_t>(k)] -
                                  transitionCost(previous_[static_cast<std::size_t>(k)], current_[static_cast<std::size_t>(j)], s, timeStep_));
    }
    const double v = from + pathStrength(current_[static_cast<std::size_t>(j)], s);
    currentScore_[static_cast<std::size_t>(j)] = v;
    if (v > top) {
      top = v;
      best = j;
    }
  }
  // Scores relative to the best, so they never grow without bound.
  for (int j = 0; j < count; ++j) currentScore_[static_cast<std::size_t>(j)] -= top;
  // This frame becomes the predecessor for the next call, which is why the chosen candidate is
  // read from previous_ below.
  std::swap(previous_, current_);
  std::swap(previousScore_, currentScore_);
  count_ = count;
  return previous_[static_cast<std::size_t>(best)].frequency;
}
