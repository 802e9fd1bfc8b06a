// vokari-render's session playing a MIDI file's notes through the instrument and the
// classic excitation (no carrier): each note starts and stops at its own sample of the
// aligned output, in overlap-add and direct mode (within its period with a window); the
// wheel glides from period to period
// and its full bend is --bend-range; attack, release, glide, priority and the channel
// shape the notes as they do the synth's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "render/render_session.h"
#include "tests/render/session_rig.h"
#include "tests/support/tone_measure.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The RMS envelope in windows of `w` samples ending at each sample (the first w - 1 over
// what there is).
std::vector<double> envelope(const std::vector<float>& x, std::size_t w) {
  std::vector<double> e(x.size());
  double sum = 0.0;
  for (std::size_t t = 0; t < x.size(); ++t) {
    sum += static_cast<double>(x[t]) * x[t];
    if (t >= w) sum -= static_cast<double>(x[t - w]) * x[t - w];
    e[t] = std::sqrt(std::max(sum, 0.0) / static_cast<double>(std::min(t + 1, w)));
  }
  return e;
}

// The first sample at or after `from` whose |x| reaches `threshold`.
std::size_t firstAbove(const std::vector<float>& x, std::size_t from, double threshold) {
  for (std::size_t t = from; t < x.size(); ++t)
    if (std::fabs(x[t]) >= threshold) return t;
  return x.size();
}

// The fundamental's frequency near `hz` at every `hop` samples: x demodulated by hz,
// low-passed by three running means of one period of hz (which null its harmonics and
// the image), and the phase's turn from one estimate to the next. An estimate of its own
// for each stretch: a step in pitch shows as a step here, a glide as a slope.
std::vector<double> fundamentalTrack(const std::vector<float>& x, std::size_t from, std::size_t to, double hz,
                                     double rate, std::size_t hop) {
  const std::size_t p = static_cast<std::size_t>(std::lround(rate / hz));
  std::vector<std::complex<double>> z(to - from);
  for (std::size_t t = from; t < to; ++t)
    z[t - from] = static_cast<double>(x[t]) * std::polar(1.0, -kTwoPi * hz * static_cast<double>(t) / rate);
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<std::complex<double>> m(z.size());
    std::complex<double> sum = 0.0;
    for (std::size_t t = 0; t < z.size(); ++t) {
      sum += z[t];
      if (t >= p) sum -= z[t - p];
      m[t] = sum / static_cast<double>(p);
    }
    z.swap(m);
  }
  std::vector<double> f;
  for (std::size_t t = 3 * p + hop; t < z.size(); t += hop)
    f.push_back(hz + std::arg(z[t] * std::conj(z[t - hop])) * rate / (kTwoPi * static_cast<double>(hop)));
  return f;
}

struct Excitation {
  const char* name;
  bool instrument;
};
const Excitation kExcitations[] = {{"instrument", true}, {"classic", false}};

RenderOptions optionsFor(const Excitation& e, bool direct) {
  RenderOptions o;
  o.instrument = e.instrument;
  o.direct = direct;
  return o;
}

// A note-on at 1.000 s (within a block) is silent before and sounds from its sample; the
// note-off at 1.500 s ends it within the release (20 ms).
TEST(RenderSessionNotes, NotesStartAndStopAtTheirOwnSample) {
  const int rate = 22050;
  const std::vector<float> vowel = tone_measure::steadyVowel(rate, 2.0);
  for (const Excitation& e : kExcitations) {
    for (bool direct : {false, true}) {
      SCOPED_TRACE(std::string(e.name) + (direct ? " direct" : " overlap-add"));
      const std::int64_t on = rate, off = rate + rate / 2;
      const std::vector<float> out =
          render(optionsFor(e, direct), rate, vowel, 2.0, {{on, pack(0x90, 57, 100)}, {off, pack(0x80, 57, 0)}});
      // Nothing at all before the note: no note, no sound.
      for (std::int64_t t = 0; t < on; ++t) ASSERT_EQ(out[static_cast<std::size_t>(t)], 0.0f) << t;
      const double steady = tone_measure::rms(out.data() + on + rate / 10, static_cast<std::size_t>(rate / 4));
      ASSERT_GT(steady, 0.0);
      // The onset: where the output first reaches a tenth of the note's RMS.
      const std::size_t onset = firstAbove(out, 0, 0.1 * steady);
      std::printf("%s %s: onset at %.2f ms\n", e.name, direct ? "direct" : "overlap-add", 1000.0 * onset / rate);
      EXPECT_NEAR(static_cast<double>(onset) / rate, 1.0, 0.003);
      // The end: the envelope (5 ms windows) falls below a tenth of the note's level
      // within the release and the filter's ringing, and was full just before the note-off.
      const std::vector<double> env = envelope(out, static_cast<std::size_t>(rate / 200));
      EXPECT_GT(env[static_cast<std::size_t>(off - 1)], 0.5 * steady);
      std::size_t end = static_cast<std::size_t>(off);
      while (end < env.size() && env[end] >= 0.1 * steady) ++end;
      std::printf("%s %s: note-off heard until %.2f ms\n", e.name, direct ? "direct" : "overlap-add",
                  1000.0 * end / rate);
      EXPECT_GE(static_cast<double>(end) / rate, 1.5);
      EXPECT_LT(static_cast<double>(end) / rate, 1.5 + 0.030);
    }
  }
}

// Full bend is the range exactly, measured against the same note unbent (the classic
// note table's whole-sample period is not equal temperament); without --bend-range the
// wheel keeps its classic curve, 1.0653 ^ 11 at full bend.
TEST(RenderSessionNotes, TheWheelsFullBendIsTheBendRange) {
  const int rate = 22050;
  const std::vector<float> vowel = tone_measure::steadyVowel(rate, 2.0);
  const double classicCents = 1200.0 * 11.0 * std::log2(static_cast<double>(1.0653f));
  for (const Excitation& e : kExcitations) {
    RenderOptions plain = optionsFor(e, false);
    const std::vector<float> unbent = render(plain, rate, vowel, 1.5, {{0, pack(0x90, 57, 100)}});
    const std::size_t from = static_cast<std::size_t>(0.3 * rate);
    const double base = tone_measure::noteFrequencyByHarmonic(unbent.data() + from, 1 << 14, 220.0, rate);
    for (float range : {0.0f, 2.0f, 7.0f}) {
      for (unsigned top : {0u, 127u}) {
        RenderOptions o = plain;
        o.playing.bendRange = range;
        const std::vector<float> out =
            render(o, rate, vowel, 1.5, {{0, pack(0x90, 57, 100)}, {100, pack(0xE0, top, top)}});
        const double full = (top ? 8191.0 / 8192.0 : -1.0) * (range > 0.0f ? 100.0 * range : classicCents);
        const double want = base * std::exp2(full / 1200.0);
        const double got = tone_measure::noteFrequencyByHarmonic(out.data() + from, 1 << 14, want, rate);
        std::printf("%s range %g wheel %u: %.2f cents (want %.2f)\n", e.name, range, top,
                    tone_measure::cents(got, base), full);
        EXPECT_NEAR(tone_measure::cents(got, base), full, 2.0) << e.name << " range " << range << " wheel " << top;
      }
    }
  }
}

// The wheel swept from the centre to the top over half a second (a message every 10 ms,
// as a controller sends them): the instrument's pitch moves by at most a few cents from
// one period to the next (1.7 at an even pace), where a wheel read once a frame moved it
// in steps of 19 cents (overlap-add) or 37 (direct); it arrives at the range.
TEST(RenderSessionNotes, TheWheelGlidesFromPeriodToPeriod) {
  const int rate = 22050;
  const std::vector<float> vowel = tone_measure::steadyVowel(rate, 3.0);
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "overlap-add");
    RenderOptions o = optionsFor(kExcitations[0], direct);
    o.playing.bendRange = 2.0f;
    std::vector<TimedMidiMessage> midi = {{0, pack(0x90, 57, 100)}};
    for (int i = 0; i <= 50; ++i) {
      const int value = 8192 + (8191 * i) / 50;
      midi.push_back({rate / 2 + i * rate / 100, pack(0xE0, value & 0x7F, value >> 7)});
    }
    const std::vector<float> out = render(o, rate, vowel, 2.5, midi);
    const double hz = 233.08;  // the sweep's middle, a semitone up
    const std::size_t p = static_cast<std::size_t>(std::lround(rate / hz));
    const std::vector<double> f =
        fundamentalTrack(out, static_cast<std::size_t>(0.3 * rate), static_cast<std::size_t>(2.3 * rate), hz, rate, p);
    double largest = 0.0;
    for (std::size_t i = 1; i < f.size(); ++i)
      largest = std::max(largest, std::fabs(tone_measure::cents(f[i], f[i - 1])));
    std::printf("wheel sweep %s: largest step %.2f cents between periods\n", direct ? "direct" : "overlap-add",
                largest);
    EXPECT_LT(largest, 4.0);
    // From A3 before the sweep to the range at its end.
    const double first = f[static_cast<std::size_t>(0.1 * rate / p)];
    const double last = f.back();
    EXPECT_NEAR(tone_measure::cents(first, 220.0), 0.0, 2.0);
    EXPECT_NEAR(tone_measure::cents(last, 220.0), 200.0, 2.0);
  }
}

// The playing options with the instrument, each against a render without it.
TEST(RenderSessionNotes, ThePlayingOptionsShapeTheInstrumentsNotes) {
  const int rate = 22050;
  const std::vector<float> vowel = tone_measure::steadyVowel(rate, 3.0);
  const RenderOptions plain = optionsFor(kExcitations[0], false);
  const std::size_t ms = static_cast<std::size_t>(rate / 1000);
  auto rmsAt = [&](const std::vector<float>& x, double seconds, std::size_t span) {
    return tone_measure::rms(x.data() + static_cast<std::size_t>(seconds * rate) - span / 2, span);
  };
  const std::vector<TimedMidiMessage> note = {{rate / 2, pack(0x90, 57, 100)}, {rate * 3 / 2, pack(0x80, 57, 0)}};
  const std::vector<float> base = render(plain, rate, vowel, 2.5, note);
  const double level = rmsAt(base, 1.0, 200 * ms);
  ASSERT_GT(level, 0.0);

  // Attack and release of 200 ms: halfway through each, half the level (the envelope is
  // linear); well past them, the level of the plain note, then silence.
  {
    RenderOptions o = plain;
    o.playing.attackMs = 200.0f;
    o.playing.releaseMs = 200.0f;
    const std::vector<float> out = render(o, rate, vowel, 2.5, note);
    EXPECT_NEAR(rmsAt(out, 0.6, 10 * ms) / rmsAt(base, 0.6, 10 * ms), 0.5, 0.08);
    EXPECT_NEAR(rmsAt(out, 1.0, 200 * ms) / level, 1.0, 0.02);
    EXPECT_NEAR(rmsAt(out, 1.6, 10 * ms) / rmsAt(base, 1.45, 10 * ms), 0.5, 0.1);
    EXPECT_LT(rmsAt(out, 1.8, 100 * ms), 1e-3 * level);
    // The plain note is silent 100 ms after its note-off.
    EXPECT_LT(rmsAt(base, 1.6, 10 * ms), 1e-3 * level);
  }
  // The channel: a note on channel 1 is not heard with --midi-channel=2; one on 2 is.
  {
    RenderOptions o = plain;
    o.playing.channel = 2;
    {
      const std::vector<float> silent = render(o, rate, vowel, 1.0, {{0, pack(0x90, 57, 100)}});
      EXPECT_EQ(tone_measure::rms(silent.data(), silent.size()), 0.0);
    }
    EXPECT_NEAR(rmsAt(render(o, rate, vowel, 1.5, {{rate / 2, pack(0x91, 57, 100)}}), 1.0, 200 * ms) / level, 1.0,
                0.02);
  }
  // One voice, A3 held and A4 pressed over it: which one sounds is the priority's choice.
  // A3's fundamental (220 Hz) is in neither A4 nor its harmonics: it tells them apart.
  const std::vector<float> a3 = render(plain, rate, vowel, 2.0, {{0, pack(0x90, 57, 100)}});
  const std::size_t at = static_cast<std::size_t>(rate);
  const double a3Fundamental = tone_measure::windowedMagnitude(a3.data() + at, 8192, 220.0, rate);
  ASSERT_GT(a3Fundamental, 0.0);
  struct Case {
    NotePriority priority;
    bool a3Sounds;
  };
  const Case cases[] = {{NotePriority::Last, false}, {NotePriority::Oldest, true}, {NotePriority::High, false},
                        {NotePriority::Low, true}};
  for (const Case& c : cases) {
    RenderOptions o = plain;
    o.playing.priority = c.priority;
    const std::vector<float> out =
        render(o, rate, vowel, 2.0, {{0, pack(0x90, 57, 100)}, {rate / 2, pack(0x90, 69, 100)}});
    const double share = tone_measure::windowedMagnitude(out.data() + at, 8192, 220.0, rate) / a3Fundamental;
    if (c.a3Sounds)
      EXPECT_NEAR(share, 1.0, 0.05) << "priority " << static_cast<int>(c.priority);
    else
      EXPECT_LT(share, 0.02) << "priority " << static_cast<int>(c.priority);
  }
  // A glide of 500 ms from A3 to A4: halfway, about the tritone between; then A4.
  {
    RenderOptions o = plain;
    o.playing.glideMs = 500.0f;
    const std::vector<float> out =
        render(o, rate, vowel, 2.0, {{0, pack(0x90, 57, 100)}, {rate / 2, pack(0x90, 69, 100)}});
    const std::vector<double> f =
        fundamentalTrack(out, static_cast<std::size_t>(0.7 * rate), static_cast<std::size_t>(0.8 * rate), 311.1, rate,
                         71);
    ASSERT_FALSE(f.empty());
    EXPECT_NEAR(tone_measure::cents(f[f.size() / 2], 220.0), 600.0, 60.0);
    const double end = tone_measure::noteFrequencyByHarmonic(out.data() + rate + rate / 4, 8192, 440.0, rate);
    EXPECT_NEAR(tone_measure::cents(end, 440.0), 0.0, 1.0);
  }
}

// With a window each period plays the notes as they are at its end, the level moving
// across it: a note sets in within the period that holds its note-on and the wheel's
// full bend is the range.
TEST(RenderSessionNotes, TheWindowsPeriodsPlayTheNotesOfTheirOwnTime) {
  const int rate = 22050;
  const std::vector<float> vowel = tone_measure::steadyVowel(rate, 2.0);
  for (const Excitation& e : kExcitations) {
    SCOPED_TRACE(e.name);
    RenderOptions o = optionsFor(e, false);
    o.window.samples = 882;  // 40 ms
    o.block = 128;
    const std::int64_t on = rate;
    const std::vector<float> out = render(o, rate, vowel, 1.5, {{on, pack(0x90, 57, 100)}});
    for (std::int64_t t = 0; t < on - o.block; ++t) ASSERT_EQ(out[static_cast<std::size_t>(t)], 0.0f) << t;
    const double steady = tone_measure::rms(out.data() + on + rate / 10, static_cast<std::size_t>(rate / 4));
    ASSERT_GT(steady, 0.0);
    const std::size_t onset = firstAbove(out, 0, 0.1 * steady);
    std::printf("%s window: onset at %.2f ms\n", e.name, 1000.0 * onset / rate);
    EXPECT_GE(static_cast<double>(onset), static_cast<double>(on - o.block));
    EXPECT_LE(static_cast<double>(onset), static_cast<double>(on + o.block));
  }
  RenderOptions o = optionsFor(kExcitations[0], false);
  o.window.samples = 882;
  o.block = 128;
  const std::vector<float> unbent = render(o, rate, vowel, 1.5, {{0, pack(0x90, 57, 100)}});
  const std::size_t from = static_cast<std::size_t>(0.3 * rate);
  const double base = tone_measure::noteFrequencyByHarmonic(unbent.data() + from, 1 << 14, 220.0, rate);
  o.playing.bendRange = 2.0f;
  for (unsigned top : {0u, 127u}) {
    const std::vector<float> out =
        render(o, rate, vowel, 1.5, {{0, pack(0x90, 57, 100)}, {100, pack(0xE0, top, top)}});
    const double full = (top ? 8191.0 / 8192.0 : -1.0) * 200.0;
    const double got =
        tone_measure::noteFrequencyByHarmonic(out.data() + from, 1 << 14, base * std::exp2(full / 1200.0), rate);
    std::printf("instrument window, range 2, wheel %u: %.2f cents\n", top, tone_measure::cents(got, base));
    EXPECT_NEAR(tone_measure::cents(got, base), full, 2.0);
  }
}

}  // namespace
