// The built-in synth live: vokari --synth=saw under a private JACK server, a steady vowel
// played into its input and its output recorded by our own JACK client, a JACK MIDI
// keyboard of our own playing a chord. Measured by a plain DFT: the chord's three notes in
// tune, at the voice's level times the chord's (sqrt(3) * 80 / 64), no sample above
// 0 dBFS; then the keys switch the synth's wave and shift the formants, and the notes go
// on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/clients/jack_midi_sender.h"
#include "tests/support/deadlines.h"
#include "tests/support/jack_player.h"
#include "tests/support/midi_keys.h"
#include "tests/support/process.h"
#include "tests/support/tone_measure.h"

namespace {

using namespace std::chrono_literals;
using tone_measure::cents;
using tone_measure::noteHz;

constexpr int kRate = 22050;
constexpr std::size_t kSkip = kRate / 2;  // the silence before the playback and the delay
const int kChord[3] = {48, 55, 64};

// Each chord note's fundamental in cents against equal temperament; the output's level
// against `voiceDb` and its peak.
void measure(const std::vector<float>& out, double voiceDb, const char* what) {
  ASSERT_GT(out.size(), kSkip + 8192) << what;
  const float* x = out.data() + kSkip;
  const std::size_t n = out.size() - kSkip;
  for (int note : kChord) {
    const double c = cents(tone_measure::peakNear(x, n, noteHz(note), kRate, 0.01), noteHz(note));
    EXPECT_NEAR(c, 0.0, kHoldsDeadlines ? 2.0 : 30.0) << what << ", note " << note;
    std::fprintf(stderr, "e2e_synth: %s, note %d: %.3f cents\n", what, note, c);
  }
  float peak = 0.0f;
  for (std::size_t t = 0; t < n; ++t) peak = std::max(peak, std::fabs(x[t]));
  EXPECT_LE(peak, 1.0f) << what;
  const double level = tone_measure::db(tone_measure::rms(x, n));
  EXPECT_NEAR(level, voiceDb + tone_measure::db(std::sqrt(3.0) * 80.0 / 64.0), kHoldsDeadlines ? 1.5 : 6.0) << what;
  std::fprintf(stderr, "e2e_synth: %s: peak %.1f dBFS, RMS %.1f dB\n", what, tone_measure::db(peak),
               tone_measure::db(tone_measure::rms(x, n)));
}

TEST(E2eSynth, AChordFromTheKeyboardInTuneBelowFullScaleAndTheKeysSwitchIt) {
  const std::vector<float> vowel = tone_measure::steadyVowel(kRate, 2.0, -26.0);
  const double voiceDb = tone_measure::db(tone_measure::rms(vowel.data(), vowel.size()));
  JackMidiSender keys;
  ASSERT_TRUE(keys.open("keys")) << "no JACK server: run under tests/env/headless";
  RunningProcess vokari({builtProgram("vokari"), "--synth=saw", "--voices=3"}, drawingProgramEnv());
  // The synth turns MIDI input on by itself.
  ASSERT_TRUE(vokari.waitForErr("using MIDI input as pitch\n", 10s)) << vokari.errSoFar();
  std::this_thread::sleep_for(3500ms);  // the first pictures' backlog dropped
  for (int note : kChord) key(keys, {0x90, static_cast<std::uint8_t>(note), 80});
  measure(playAndRecord(vowel), voiceDb, "saw");

  ASSERT_TRUE(sendKeysToVokari({"y"}));
  ASSERT_TRUE(vokari.waitForErr("using the built-in synth: square\n", 10s)) << vokari.errSoFar();
  ASSERT_TRUE(sendKeysToVokari({"braceright", "braceright"}));
  ASSERT_TRUE(vokari.waitForErr("formant shift +2 semitones\n", 10s)) << vokari.errSoFar();
  measure(playAndRecord(vowel), voiceDb, "square, formants up 2");

  // Off: the keyboard's notes fall silent with the synth.
  ASSERT_TRUE(sendKeysToVokari({"y", "y", "y"}));
  ASSERT_TRUE(vokari.waitForErr("using the built-in synth: off\n", 10s)) << vokari.errSoFar();

  ASSERT_TRUE(sendKeysToVokari({"q"}));
  const ProcessResult r = vokari.finish(15s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

}  // namespace
