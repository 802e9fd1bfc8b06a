// The player's settings in the window mode: the formant shift moves the output's first
// two formants by 2^(s/12) (the test's own predictor of what was played) while the
// picture keeps the voice's own and the pitch stays; the gate silences windows below it
// and passes those above as without it; the sibilance passes the voice's band above
// 4 kHz at its gain on unpitched periods only. None of them clicks at the period
// boundaries when it switches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/frame_engine.h"
#include "midi/midi_in_port.h"
#include "tests/engine/period_boundaries.h"
#include "tests/midi/fake_midi_service.h"
#include "tests/support/envelope_peaks.h"
#include "tests/support/tone_measure.h"

namespace {

constexpr double kRate = 22050.0;
constexpr int kBlock = 128;
constexpr int kWindow = 1024;  // 46 ms

// An engine with the window, playing `input` block by block; `between(k)` runs before
// block k (to change a setting, or play a key).
class WindowRun {
 public:
  explicit WindowRun(const EngineSettings& s, const PlayingSettings& p = {}, bool keyboard = false) {
    fake_midi::reset();
    EngineConfig config;
    config.windowSamples = kWindow;
    config.snapshotSeconds = 0.0;
    std::string error;
    EXPECT_TRUE(engine.prepare(static_cast<unsigned>(kRate), kBlock, FrameMode::OverlapAdd, config, error)) << error;
    EngineSettings settings = s;
    if (keyboard) {
      EXPECT_TRUE(port_.open(0));
      settings.midiPitch = true;
      settings.midiPort = &port_;
    }
    engine.parameters().store(settings);
    engine.playing().store(p);
  }
  ~WindowRun() {
    port_.close();
    fake_midi::reset();
  }
  void press(unsigned note) { EXPECT_TRUE(fake_midi::deliver(MIM_DATA, 0x90 | note << 8 | 64u << 16)); }

  template <typename Between>
  std::vector<float> play(const std::vector<float>& input, Between between) {
    const std::size_t blocks = input.size() / kBlock;
    std::vector<float> out(blocks * kBlock);
    for (std::size_t k = 0; k < blocks; ++k) {
      between(k);
      engine.process(input.data() + k * kBlock, nullptr, out.data() + k * kBlock, kBlock);
    }
    return out;
  }
  std::vector<float> play(const std::vector<float>& input) {
    return play(input, [](std::size_t) {});
  }

  FrameEngine engine;

 private:
  MidiInPort port_;
};

std::vector<float> tail(const std::vector<float>& x, double seconds) {
  const std::size_t n = std::min(x.size(), static_cast<std::size_t>(seconds * kRate));
  return std::vector<float>(x.end() - static_cast<std::ptrdiff_t>(n), x.end());
}

std::vector<double> formants(const std::vector<float>& x) {
  return envelope_peaks::peaks(envelope_peaks::predictor(x.data(), x.size(), 30), kRate, 4000.0);
}

std::vector<float> whiteNoise(std::size_t n, double rmsDb, unsigned seed = 11) {
  std::vector<float> x(n);
  const double scale = std::pow(10.0, rmsDb / 20.0) * std::sqrt(3.0);
  for (float& v : x) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<float>(scale * (static_cast<double>((seed >> 8) & 0xFFFF) / 32768.0 - 1.0));
  }
  return x;
}

// Mean power of x in [lo, hi) Hz: Hann-windowed DFTs of 2048 samples, every bin.
double bandPower(const std::vector<float>& x, double lo, double hi) {
  constexpr std::size_t n = 2048;
  double sum = 0.0;
  int count = 0;
  for (std::size_t from = 0; from + n <= x.size(); from += n)
    for (std::size_t k = static_cast<std::size_t>(lo * n / kRate); k < static_cast<std::size_t>(hi * n / kRate); ++k) {
      const double m = tone_measure::windowedMagnitude(x.data() + from, n, k * kRate / n, kRate);
      sum += m * m;
      ++count;
    }
  return count > 0 ? sum / count : 0.0;
}

TEST(WindowFormantShift, TheFormantsMoveThePictureKeepsTheVoicesAndThePitchStays) {
  const std::vector<float> vowel = tone_measure::steadyVowel(kRate, 2.0);
  EngineSettings s;
  s.instrument = true;
  s.consonants = 0;
  // A low note (32.7 Hz), whose harmonics sample the envelope finely.
  auto played = [&](float semitones, std::vector<double>* picture) {
    PlayingSettings p;
    p.formantShift = semitones;
    WindowRun run(s, p, true);
    run.press(24);
    const std::vector<float> out = tail(run.play(vowel), 1.0);
    if (picture) {
      const FrameResult& f = run.engine.lastFrame();
      std::vector<double> c(f.coefficients, f.coefficients + f.order);
      *picture = envelope_peaks::peaks(c, kRate, 4000.0);
    }
    return formants(out);
  };
  const std::vector<double> plain = played(0.0f, nullptr);
  ASSERT_GE(plain.size(), 2u);
  // The glottal pulse's own spectrum, which the shift does not move, pulls the peaks a
  // little.
  EXPECT_NEAR(plain[0], 730.0, 0.08 * 730.0);
  EXPECT_NEAR(plain[1], 1090.0, 0.08 * 1090.0);
  for (float semitones : {3.0f, -3.0f}) {
    SCOPED_TRACE(semitones);
    std::vector<double> picture;
    const std::vector<double> shifted = played(semitones, &picture);
    ASSERT_GE(shifted.size(), 2u);
    const double factor = std::exp2(semitones / 12.0);
    std::fprintf(stderr, "shift %+.0f: F1 %.0f -> %.0f Hz (x%.3f), F2 %.0f -> %.0f Hz (x%.3f), want x%.3f\n",
                 semitones, plain[0], shifted[0], shifted[0] / plain[0], plain[1], shifted[1], shifted[1] / plain[1],
                 factor);
    EXPECT_NEAR(shifted[0] / plain[0], factor, 0.08 * factor);
    EXPECT_NEAR(shifted[1] / plain[1], factor, 0.08 * factor);
    ASSERT_GE(picture.size(), 2u);
    EXPECT_NEAR(picture[0], 730.0, 0.05 * 730.0) << "the picture shows the voice's own F1";
    EXPECT_NEAR(picture[1], 1090.0, 0.05 * 1090.0);
  }
  // The voice's own pitch (the vowel's 200-sample period) stays where it was.
  EngineSettings classic;
  const double hz = kRate / 200.0;
  WindowRun plainRun(classic);
  const double was = tone_measure::peakNear(tail(plainRun.play(vowel), 1.0), hz, kRate, 0.05);
  for (float semitones : {3.0f, -3.0f, 12.0f}) {
    PlayingSettings p;
    p.formantShift = semitones;
    WindowRun run(classic, p);
    const double now = tone_measure::peakNear(tail(run.play(vowel), 1.0), hz, kRate, 0.05);
    EXPECT_NEAR(tone_measure::cents(now, was), 0.0, 1.0) << semitones;
  }
}

// A switch every 10 periods from period 40 on, `set(on)` doing it.
template <typename Set>
std::vector<float> toggled(WindowRun& run, const std::vector<float>& input, Set set) {
  return run.play(input, [&](std::size_t k) {
    if (k >= 40 && k % 10 == 0) set(k / 10 % 2 == 0);
  });
}

TEST(WindowPlaying, SwitchingTheShiftTheGateOrTheSibilanceLeavesNoClick) {
  const std::vector<float> vowel = tone_measure::steadyVowel(kRate, 3.0, -30.0);
  const std::vector<float> noise = whiteNoise(3 * 22050, -30.0);
  EngineSettings s;
  {
    SCOPED_TRACE("formant shift -6 / +6");
    WindowRun run(s);
    const std::vector<float> out = toggled(run, vowel, [&](bool on) {
      PlayingSettings p;
      p.formantShift = on ? 6.0f : -6.0f;
      run.engine.playing().store(p);
    });
    const double ratio = period_boundaries::energyRatio(out, kBlock, 40);
    std::fprintf(stderr, "formant shift: %.3f\n", ratio);
    EXPECT_LT(ratio, 1.5);
  }
  {
    SCOPED_TRACE("gate");
    WindowRun run(s);
    const std::vector<float> out = toggled(run, vowel, [&](bool on) {
      PlayingSettings p;
      p.gateDb = on ? -20.0f : -40.0f;  // the vowel at -30 dB shut, then passed
      run.engine.playing().store(p);
    });
    const double ratio = period_boundaries::energyRatio(out, kBlock, 40);
    std::fprintf(stderr, "gate: %.3f\n", ratio);
    EXPECT_LT(ratio, 1.5);
  }
  {
    SCOPED_TRACE("sibilance over noise");
    EngineSettings instrument;
    instrument.instrument = true;
    instrument.consonants = 0;
    WindowRun run(instrument, {}, true);  // nothing held: the band alone
    const std::vector<float> out = toggled(run, noise, [&](bool on) {
      PlayingSettings p;
      p.sibilanceDb = on ? 0.0f : kLevelOff;
      run.engine.playing().store(p);
    });
    const double ratio = period_boundaries::energyRatio(out, kBlock, 40);
    std::fprintf(stderr, "sibilance: %.3f\n", ratio);
    EXPECT_LT(ratio, 1.5);
  }
}

TEST(WindowGate, AWindowBelowTheGateIsSilentAndOneAboveItPlaysAsWithout) {
  const std::vector<float> vowel = tone_measure::steadyVowel(kRate, 2.0, -30.0);
  for (bool instrument : {false, true}) {
    SCOPED_TRACE(instrument ? "instrument" : "classic");
    EngineSettings s;
    s.instrument = instrument;
    WindowRun openRun(s);
    const std::vector<float> open = tail(openRun.play(vowel), 1.0);
    PlayingSettings gate;
    gate.gateDb = -35.0f;  // the vowel at -30 dB passes, once the window holds enough of it
    WindowRun passRun(s, gate);
    const std::vector<float> passed = tail(passRun.play(vowel), 1.0);
    double diff = 0.0;
    for (std::size_t t = 0; t < open.size(); ++t) diff = std::max(diff, std::fabs(double(open[t]) - passed[t]));
    EXPECT_GT(tone_measure::rms(open.data(), open.size()), 1e-3);
    EXPECT_LT(diff, 1e-6) << "above the gate the voice plays as without it";
    gate.gateDb = -25.0f;  // it does not pass
    WindowRun shutRun(s, gate);
    const std::vector<float> shut = shutRun.play(vowel);
    EXPECT_EQ(tone_measure::rms(shut.data(), shut.size()), 0.0);
  }
  // A voice that starts after silence opens the gate in the period that brings it.
  std::vector<float> burst(22050, 0.0f);
  burst.insert(burst.end(), vowel.begin(), vowel.end());
  PlayingSettings gate;
  gate.gateDb = -45.0f;
  WindowRun run(EngineSettings{}, gate);
  const std::vector<float> out = run.play(burst);
  EXPECT_EQ(tone_measure::rms(out.data(), 22050 - 22050 % kBlock), 0.0);
  const std::size_t onset = 22050 / kBlock * kBlock;  // the period holding sample 22050
  EXPECT_GT(tone_measure::rms(out.data() + onset, kBlock), 0.0);
}

TEST(WindowSibilance, TheVoicesHighBandPassesAtItsGainOnUnpitchedPeriodsOnly) {
  const std::vector<float> noise = whiteNoise(2 * 22050, -20.0);
  EngineSettings s;
  s.instrument = true;
  s.consonants = 0;  // with the keyboard and nothing held: silence but for the sibilance
  const double inHigh = bandPower(noise, 5000.0, 10000.0), inLow = bandPower(noise, 200.0, 3000.0);
  {
    WindowRun run(s, {}, true);
    const std::vector<float> silent = run.play(noise);
    EXPECT_EQ(tone_measure::rms(silent.data(), silent.size()), 0.0);
  }
  for (float gainDb : {0.0f, -12.0f}) {
    SCOPED_TRACE(gainDb);
    PlayingSettings p;
    p.sibilanceDb = gainDb;
    WindowRun run(s, p, true);
    const std::vector<float> out = tail(run.play(noise), 1.5);
    const double high = bandPower(out, 5000.0, 10000.0), low = bandPower(out, 200.0, 3000.0);
    EXPECT_NEAR(10.0 * std::log10(high / inHigh), gainDb, 1.0);
    EXPECT_LT(10.0 * std::log10(low / inLow), gainDb - 40.0);
    // The band runs on across periods: nothing lost or doubled at their boundaries.
    const double ratio = period_boundaries::energyRatio(out, kBlock, 0);
    EXPECT_NEAR(ratio, 1.0, 0.15);
  }
  // A voiced vowel: once its voicing holds, its periods are pitched and nothing passes.
  PlayingSettings p;
  p.sibilanceDb = 0.0f;
  WindowRun run(s, p, true);
  const std::vector<float> out = tail(run.play(tone_measure::steadyVowel(kRate, 2.0)), 1.5);
  EXPECT_LT(tone_measure::rms(out.data(), out.size()), 1e-6);
}

}  // namespace
