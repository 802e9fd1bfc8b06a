// The accurate pitch tracker: signals of known (fractional) period within 0.1 %, octave
// traps, the voicing decision on noise, silence and quiet frames, the path over frames,
// the live tracker, and no allocation per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <random>
#include <vector>

#include "tests/support/allocation_counter.h"
#include "dsp/pitch_tracker.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Harmonics 1 ... count of f0 with amplitudes falling as 1/k^tilt (k-th harmonic phase k).
std::vector<float> harmonicTone(double f0, double rate, double seconds, int count, double tilt,
                                double amplitude = 0.5) {
  std::vector<float> x(static_cast<std::size_t>(seconds * rate));
  for (std::size_t t = 0; t < x.size(); ++t) {
    double v = 0.0;
    for (int k = 1; k <= count && k * f0 < rate / 2; ++k)
      v += std::pow(k, -tilt) * std::sin(2 * kPi * k * f0 * t / rate + k);
    x[t] = static_cast<float>(amplitude * v / 2.0);
  }
  return x;
}

// Every frame of a steady signal, 10 ms apart, after the first and before the last 50 ms.
std::vector<double> trackSteady(const std::vector<float>& x, double rate,
                                const PitchSettings& s = PitchSettings{}) {
  const double seconds = x.size() / rate;
  const int frames = static_cast<int>((seconds - 0.1) / 0.01);
  std::vector<double> f0(static_cast<std::size_t>(frames));
  EXPECT_TRUE(trackPitch(x.data(), static_cast<long>(x.size()), rate, s, 0.05, 0.01, frames, f0.data()));
  return f0;
}

struct KnownPeriod {
  double f0;
  double rate;
  int harmonics;
  double tilt;
};

TEST(PitchTracker, KnownPeriodsWithinATenthOfAPercent) {
  const std::vector<KnownPeriod> cases = {
      {100.0, 22050, 30, 1.0},  {123.4567, 22050, 20, 1.0}, {217.3, 44100, 15, 0.5},
      {88.8, 16000, 40, 1.5},   {301.7, 22050, 10, 1.0},    {77.7, 22050, 40, 1.0},
      {555.5, 22050, 6, 1.0},   {150.0, 8000, 10, 1.0},     {180.25, 48000, 30, 2.0},
  };
  for (const KnownPeriod& k : cases) {
    SCOPED_TRACE(k.f0);
    const std::vector<float> x = harmonicTone(k.f0, k.rate, 0.6, k.harmonics, k.tilt);
    for (double f : trackSteady(x, k.rate)) EXPECT_NEAR(f, k.f0, 0.001 * k.f0);
  }
}

TEST(PitchTracker, PulseTrainOfFractionalPeriod) {
  // Impulses every 137.37 samples, through a resonance, sampled band-limited: a sum of
  // harmonics with the same phase.
  const double rate = 22050, f0 = rate / 137.37;
  std::vector<float> x(static_cast<std::size_t>(0.5 * rate));
  for (std::size_t t = 0; t < x.size(); ++t) {
    double v = 0.0;
    for (int k = 1; k * f0 < 5000; ++k) v += std::cos(2 * kPi * k * f0 * t / rate) / (1.0 + std::pow((k * f0 - 700) / 200, 2));
    x[t] = static_cast<float>(0.05 * v);
  }
  for (double f : trackSteady(x, rate)) EXPECT_NEAR(f, f0, 0.001 * f0);
}

TEST(PitchTracker, OctaveTraps) {
  const double rate = 22050;
  // Missing fundamental: harmonics 2 ... 8 of 110 Hz only; the period is still 1/110.
  std::vector<float> missing(static_cast<std::size_t>(0.5 * rate));
  // Strong second harmonic (four times the first).
  std::vector<float> second(missing.size());
  for (std::size_t t = 0; t < missing.size(); ++t) {
    double a = 0.0;
    for (int k = 2; k <= 8; ++k) a += std::sin(2 * kPi * k * 110.0 * t / rate) / k;
    missing[t] = static_cast<float>(0.3 * a);
    second[t] = static_cast<float>(0.1 * std::sin(2 * kPi * 140.0 * t / rate) +
                                   0.4 * std::sin(2 * kPi * 280.0 * t / rate + 1.0) +
                                   0.1 * std::sin(2 * kPi * 420.0 * t / rate));
  }
  for (double f : trackSteady(missing, rate)) EXPECT_NEAR(f, 110.0, 0.11);
  for (double f : trackSteady(second, rate)) EXPECT_NEAR(f, 140.0, 0.14);
}

TEST(PitchTracker, NoiseSilenceAndQuietFramesAreUnvoiced) {
  const double rate = 22050;
  std::mt19937 random(7);
  std::normal_distribution<double> gauss(0.0, 0.2);
  std::vector<float> noise(static_cast<std::size_t>(0.6 * rate));
  for (float& v : noise) v = static_cast<float>(gauss(random));
  int voiced = 0;
  for (double f : trackSteady(noise, rate)) voiced += f > 0.0;
  EXPECT_EQ(voiced, 0);

  std::vector<float> silence(noise.size(), 0.0f);
  for (double f : trackSteady(silence, rate)) EXPECT_EQ(f, 0.0);

  // A loud vowel-like tone, then the same tone at 1/1000 of its level: the quiet half is
  // called unvoiced by the silence rule, the loud half voiced.
  std::vector<float> x = harmonicTone(150.0, rate, 1.2, 20, 1.0);
  for (std::size_t t = x.size() / 2; t < x.size(); ++t) x[t] *= 0.001f;
  std::vector<double> f0 = trackSteady(x, rate);
  const std::size_t half = f0.size() / 2;
  for (std::size_t i = 0; i + 10 < half; ++i) EXPECT_NEAR(f0[i], 150.0, 0.15) << i;
  for (std::size_t i = half + 10; i < f0.size(); ++i) EXPECT_EQ(f0[i], 0.0) << i;
}

TEST(PitchTracker, VoicingThresholdDecides) {
  // A tone in noise whose autocorrelation peak lies near 0.8: voiced at threshold 0.45,
  // unvoiced at 0.9.
  const double rate = 22050;
  std::vector<float> x = harmonicTone(200.0, rate, 0.6, 10, 1.0, 0.3);
  std::mt19937 random(3);
  std::normal_distribution<double> gauss(0.0, 0.07);
  for (float& v : x) v += static_cast<float>(gauss(random));
  PitchSettings strict;
  strict.voicingThreshold = 0.9;
  int voicedDefault = 0, voicedStrict = 0;
  const std::vector<double> a = trackSteady(x, rate);
  const std::vector<double> b = trackSteady(x, rate, strict);
  for (double f : a) voicedDefault += std::fabs(f - 200.0) < 2.0;
  for (double f : b) voicedStrict += f > 0.0;
  EXPECT_GE(voicedDefault, static_cast<int>(0.85 * a.size()));
  EXPECT_EQ(voicedStrict, 0);
}

TEST(PitchTracker, PathFollowsAGlide) {
  // A glide from 100 to 200 Hz over a second: every frame within 1 % of the instantaneous
  // frequency, no octave jumps.
  const double rate = 22050, seconds = 1.2;
  std::vector<float> x(static_cast<std::size_t>(seconds * rate));
  double phase = 0.0;
  auto freqAt = [&](double t) { return 100.0 * std::pow(2.0, t / seconds); };
  for (std::size_t t = 0; t < x.size(); ++t) {
    phase += 2 * kPi * freqAt(t / rate) / rate;
    double v = 0.0;
    for (int k = 1; k <= 12; ++k) v += std::sin(k * phase) / k;
    x[t] = static_cast<float>(0.3 * v);
  }
  const std::vector<double> f0 = trackSteady(x, rate);
  for (std::size_t i = 0; i < f0.size(); ++i) {
    const double t = 0.05 + 0.01 * i;
    EXPECT_NEAR(f0[i], freqAt(t), 0.01 * freqAt(t)) << t;
  }
}

// Frame times: frame i is centred at firstTime + i * timeStep. A harmonic tone that steps
// from one pitch to another at a known sample is reported at the new pitch from the first
// frame whose centre lies past the step, or from the next one when that first frame
// straddles the step closely (it then reports a pitch in between). Over step positions
// spread evenly across a frame, the first new frame lies 0.5 ... 1.25 frames past the step
// on average; a frame analysed a step early or late moves that by a whole frame.
TEST(PitchTracker, FirstFrameOfANewPitchIsTheFirstCentredPastTheStep) {
  const double rate = 22050, firstTime = 0.05, timeStep = 0.01;
  const int frames = 60;
  const std::vector<std::pair<double, double>> steps = {{150.0, 200.0}, {200.0, 150.0}, {110.0, 165.0}, {165.0, 110.0}};
  double sum = 0.0;
  int count = 0;
  for (auto [from, to] : steps) {
    for (int k = 0; k < 10; ++k) {
      // The step at 0.3 s plus k + 1/2 tenths of a frame.
      const long stepSample = std::lround((0.3 + (k + 0.5) * timeStep / 10) * rate);
      std::vector<float> x(static_cast<std::size_t>(0.7 * rate));
      double phase = 0.0;
      for (std::size_t t = 0; t < x.size(); ++t) {
        phase += 2 * kPi * (static_cast<long>(t) < stepSample ? from : to) / rate;
        double v = 0.0;
        for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
        x[t] = static_cast<float>(0.3 * v);
      }
      std::vector<double> f0(frames);
      ASSERT_TRUE(trackPitch(x.data(), static_cast<long>(x.size()), rate, PitchSettings{}, firstTime, timeStep, frames,
                             f0.data()));
      // The first frame at the new pitch; before it the old one, bar one frame in between.
      int first = 0;
      while (first < frames && !(std::fabs(f0[first] - to) < 0.02 * to)) ++first;
      ASSERT_LT(first, frames) << from << " -> " << to;
      for (int i = 0; i < frames; ++i) {
        if (i >= first) {
          ASSERT_NEAR(f0[i], to, 0.02 * to) << from << " -> " << to << " frame " << i;
        } else if (i + 1 < first) {
          ASSERT_NEAR(f0[i], from, 0.02 * from) << from << " -> " << to << " frame " << i;
        }
      }
      // Time t is sample t * rate - 0.5: the step lies between samples stepSample - 1 and stepSample.
      const double stepTime = stepSample / rate;
      int expected = 0;
      while (firstTime + expected * timeStep < stepTime) ++expected;
      const double late = (firstTime + first * timeStep - stepTime) / timeStep;
      EXPECT_GE(first, expected) << from << " -> " << to << " step at sample " << stepSample;
      EXPECT_LE(first, expected + 1) << from << " -> " << to << " step at sample " << stepSample;
      sum += late;
      ++count;
    }
  }
  EXPECT_GE(sum / count, 0.5);
  EXPECT_LE(sum / count, 1.25);
}

TEST(PitchTracker, RefusesSettingsItCannotUse) {
  PitchFrameAnalysis a;
  PitchSettings s;
  EXPECT_FALSE(a.configure(0.0, s));
  s.ceilingHz = 50.0;
  EXPECT_FALSE(a.configure(22050, s));
  s = PitchSettings{};
  s.voicingThreshold = 1.5;
  EXPECT_FALSE(a.configure(22050, s));
  s = PitchSettings{};
  s.maxCandidates = 1;
  EXPECT_FALSE(a.configure(22050, s));
  EXPECT_TRUE(a.configure(22050, PitchSettings{}));
  EXPECT_EQ(a.windowLength(), static_cast<int>(3.0 / 75.0 * 22050));
}

TEST(LivePitchTracker, FramesAsTheyComeWithoutAllocation) {
  const double rate = 22050;
  LivePitchTracker live;
  ASSERT_TRUE(live.configure(rate, PitchSettings{}, 1024 / rate));
  const std::vector<float> x = harmonicTone(133.3, rate, 3.0, 25, 1.0);
  std::vector<float> silence(static_cast<std::size_t>(live.windowLength()), 0.0f);
  const long long before = allocationCount();
  int frames = 0;
  for (std::size_t start = 0; start + static_cast<std::size_t>(live.windowLength()) < x.size(); start += 1024) {
    const double f = live.next(x.data() + start);
    EXPECT_NEAR(f, 133.3, 0.13) << start;
    ++frames;
  }
  // Silence after the tone: unvoiced within a frame.
  EXPECT_EQ(live.next(silence.data()), 0.0);
  EXPECT_EQ(allocationCount(), before);
  EXPECT_GT(frames, 50);
}

}  // namespace

namespace {

// The best path over all frames at once (a plain Viterbi, every frame's scores kept), to
// hold PitchPath's early decisions against.
std::vector<double> wholeViterbi(const std::vector<std::vector<PitchCandidate>>& frames, const PitchSettings& s,
                                 double step) {
  std::vector<std::vector<double>> score(frames.size());
  std::vector<std::vector<int>> back(frames.size());
  for (std::size_t f = 0; f < frames.size(); ++f) {
    for (std::size_t j = 0; j < frames[f].size(); ++j) {
      double best = 0.0;
      int from = 0;
      if (f > 0) {
        best = -1e300;
        for (std::size_t k = 0; k < frames[f - 1].size(); ++k) {
          const double v = score[f - 1][k] - transitionCost(frames[f - 1][k], frames[f][j], s, step);
          if (v > best) best = v, from = static_cast<int>(k);
        }
      }
      score[f].push_back(best + pathStrength(frames[f][j], s));
      back[f].push_back(from);
    }
  }
  std::vector<double> f0(frames.size());
  int j = 0;
  for (std::size_t k = 1; k < score.back().size(); ++k)
    if (score.back()[k] > score.back()[static_cast<std::size_t>(j)]) j = static_cast<int>(k);
  for (std::size_t f = frames.size(); f-- > 0;) {
    f0[f] = frames[f][static_cast<std::size_t>(j)].frequency;
    j = back[f][static_cast<std::size_t>(j)];
  }
  return f0;
}

}  // namespace

TEST(PitchPath, EarlyDecisionsEqualTheWholePath) {
  // Voiced stretches of a glide with a strong second harmonic (many candidates, octave
  // rivals), noise between them.
  const double rate = 16000;
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<float> x(static_cast<std::size_t>(4 * rate));
  double phase = 0.0;
  for (std::size_t t = 0; t < x.size(); ++t) {
    const double sec = t / rate;
    phase += 2 * kPi * (110 + 40 * std::sin(sec * 3)) / rate;
    const bool voiced = std::fmod(sec, 1.0) < 0.7;
    x[t] = static_cast<float>(noise(random) + (voiced ? 0.3 * std::sin(phase) + 0.5 * std::sin(2 * phase) : 0.0));
  }
  PitchSettings s;
  PitchFrameAnalysis a;
  ASSERT_TRUE(a.configure(rate, s));
  const double peak = signalPeak(x.data(), static_cast<long>(x.size()));
  std::vector<std::vector<PitchCandidate>> frames;
  std::vector<PitchCandidate> c(static_cast<std::size_t>(s.maxCandidates));
  for (std::size_t start = 0; start + static_cast<std::size_t>(a.windowLength()) <= x.size(); start += 160) {
    const int n = a.analyse(x.data() + start, peak, c.data());
    frames.emplace_back(c.begin(), c.begin() + n);
  }
  const std::vector<double> expected = wholeViterbi(frames, s, 0.01);
  for (int maxDelay : {2000, 3}) {
    PitchPath path;
    ASSERT_TRUE(path.configure(s, 0.01, maxDelay));
    std::vector<double> got;
    int longestWait = 0;
    for (const auto& f : frames) {
      path.push(f.data(), static_cast<int>(f.size()));
      longestWait = std::max(longestWait, path.pending());
      for (double v; path.pop(v);) got.push_back(v);
    }
    path.finish();
    for (double v; path.pop(v);) got.push_back(v);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_LE(longestWait, maxDelay + 1);
    int same = 0;
    for (std::size_t i = 0; i < got.size(); ++i) same += got[i] == expected[i];
    if (maxDelay == 2000) {
      EXPECT_EQ(same, static_cast<int>(got.size()));
      std::printf("the path waited at most %d frames for its decisions\n", longestWait);
    } else {
      // Forced after 3 frames: mostly the same path.
      EXPECT_GE(same, 0.9 * got.size());
    }
  }
}
