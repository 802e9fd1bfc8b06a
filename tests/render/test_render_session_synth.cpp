// vokari-render's session playing the built-in synth from a MIDI file's messages: each
// note starts at its own sample in the aligned output (not at its block's start), in
// overlap-add and direct mode, at 22050 and 48000 Hz; the wheel's full bend is
// --bend-range exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/render_session.h"
#include "tests/render/session_rig.h"
#include "tests/support/tone_measure.h"

namespace {

TEST(RenderSessionSynth, ANoteOnAtOneSecondSoundsAtOneSecond) {
  for (int rate : {22050, 48000}) {
    for (bool direct : {false, true}) {
      SCOPED_TRACE(std::to_string(rate) + (direct ? " direct" : " overlap-add"));
      const std::vector<float> vowel = tone_measure::steadyVowel(rate, 2.0);
      RenderOptions options;
      options.direct = direct;
      options.playing.synth = SynthWave::Saw;
      const std::int64_t at = rate;  // 1.000 s: within a block, not at its start
      const std::vector<float> out = render(options, rate, vowel, 2.0, {{at, pack(0x90, 57, 100)}});
      std::size_t first = 0;
      while (first < out.size() && out[first] == 0.0f) ++first;
      ASSERT_LT(first, out.size());
      // Silence exactly up to the note, then sound from it on (the attack's 2 ms).
      EXPECT_NEAR(static_cast<double>(first) / rate, 1.0, 0.0005);
      const double later = tone_measure::rms(out.data() + at + rate / 100, static_cast<std::size_t>(rate / 10));
      EXPECT_GT(tone_measure::db(later), tone_measure::db(tone_measure::rms(vowel.data(), vowel.size())) - 3.0);
    }
  }
}

TEST(RenderSessionSynth, TheWheelsFullBendIsTheBendRange) {
  const int rate = 22050;
  const std::vector<float> vowel = tone_measure::steadyVowel(rate, 2.0);
  for (float range : {2.0f, 12.0f}) {
    for (unsigned top : {0u, 127u}) {
      RenderOptions options;
      options.playing.synth = SynthWave::Saw;
      options.playing.bendRange = range;
      const std::vector<float> out =
          render(options, rate, vowel, 1.5, {{0, pack(0x90, 57, 100)}, {100, pack(0xE0, top, top)}});
      const double want = 220.0 * std::exp2((top ? 8191.0 / 8192.0 : -1.0) * range / 12.0);
      const std::size_t from = static_cast<std::size_t>(0.3 * rate);
      const double got = tone_measure::peakNear(out.data() + from, 1 << 14, want, rate, 0.01);
      EXPECT_NEAR(tone_measure::cents(got, 220.0), (top ? 8191.0 / 8192.0 : -1.0) * range * 100.0, 0.5)
          << "range " << range << " wheel " << top;
    }
  }
}

TEST(RenderSessionSynth, TheChannelAndTheGlideReachTheSynth) {
  const int rate = 22050;
  const std::vector<float> vowel = tone_measure::steadyVowel(rate, 2.0);
  RenderOptions options;
  options.playing.synth = SynthWave::Saw;
  options.playing.channel = 2;
  // Channel 1 is not heard; channel 2 is.
  std::vector<float> out = render(options, rate, vowel, 1.0, {{0, pack(0x90, 57, 100)}});
  EXPECT_EQ(tone_measure::rms(out.data(), out.size()), 0.0);
  out = render(options, rate, vowel, 1.0, {{0, pack(0x91, 57, 100)}});
  EXPECT_GT(tone_measure::rms(out.data(), out.size()), 0.0);
  // A glide of 500 ms from A3 to A4: halfway, about the tritone between (311 Hz).
  options.playing.channel = 0;
  options.playing.glideMs = 500.0f;
  out = render(options, rate, vowel, 2.0, {{0, pack(0x90, 57, 100)}, {rate / 2, pack(0x90, 69, 100)}});
  const std::size_t halfway = static_cast<std::size_t>(rate * 0.75);
  const double hz = tone_measure::peakNear(out.data() + halfway - 512, 1024, 311.1, rate, 0.1);
  EXPECT_NEAR(tone_measure::cents(hz, 220.0), 600.0, 60.0);
  const double end = tone_measure::peakNear(out.data() + rate + rate / 4, 8192, 440.0, rate, 0.02);
  EXPECT_NEAR(tone_measure::cents(end, 440.0), 0.0, 1.0);
}

}  // namespace
