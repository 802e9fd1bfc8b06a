// vokari played from a MIDI keyboard, for real: the program runs under the private JACK
// server and virtual display (tests/env/headless), speech plays into its input and its
// output is recorded (tests/clients/jack_play_record), and our own JACK MIDI keyboard
// (tests/clients/jack_midi_sender) plays it once 'm' has been pressed in its window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/clients/jack_midi_sender.h"
#include "tests/midi/midi_measure.h"
#include "tests/support/jack_player.h"
#include "tests/support/midi_keys.h"
#include "tests/support/process.h"
#include "tests/support/speech.h"

namespace {

using midi_measure::periodOf;
using midi_measure::rms;
using namespace std::chrono_literals;

constexpr int kRate = 22050;
// The first half second of each recording answers the silence before the playback
// starts and the program's own delay of two blocks; it is not measured.
constexpr std::size_t kSkip = kRate / 2;

// The recording past its start, or nothing when it failed.
struct Measured {
  int period = 0;
  double loudness = 0.0;
};
Measured measure(const char* what, const std::vector<float>& recorded) {
  Measured m;
  if (recorded.size() <= kSkip) return m;
  const float* x = recorded.data() + kSkip;
  const std::size_t n = recorded.size() - kSkip;
  m.period = periodOf(x, n, 15, 400);
  m.loudness = rms(x, n);
  std::fprintf(stderr, "e2e_midi: %s: period %d samples, rms %.3g\n", what, m.period, m.loudness);
  return m;
}

bool hasLine(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

TEST(E2eMidi, KeyboardSetsPitchAndLoudness) {
  const std::vector<float> speech = loadSpeech("hts1a", kRate);
  JackMidiSender keys;
  ASSERT_TRUE(keys.open("keys")) << "no JACK server: run under tests/env/headless";
  RunningProcess vokari({builtProgram("vokari")}, drawingProgramEnv());
  ASSERT_TRUE(sendKeysToVokari({"m"})) << vokari.errSoFar();
  ASSERT_TRUE(vokari.waitForErr("using MIDI input as pitch\n", 10s)) << vokari.errSoFar();
  ASSERT_TRUE(hasLine(vokari.errSoFar(), "using MIDI input as pitch")) << vokari.errSoFar();

  // Note 69 at velocity 64: 22050 / 440, truncated to 50 samples.
  key(keys, {0x90, 69, 64});
  const Measured a = measure("note 69, velocity 64", playAndRecord(speech));
  EXPECT_NEAR(a.period, 50, 1);
  EXPECT_GT(a.loudness, 1e-5);

  // The wheel at its top: a little more than an octave up.
  key(keys, {0xE0, 0x7F, 0x7F});
  const Measured top = measure("wheel at the top", playAndRecord(speech));
  EXPECT_NEAR(top.period, 25, 1);

  // Velocity: the same note at 32, then at 127, each alone.
  key(keys, {0xE0, 0x00, 0x40});
  key(keys, {0x90, 69, 0});
  key(keys, {0x90, 69, 32});
  const Measured soft = measure("velocity 32", playAndRecord(speech));
  key(keys, {0x90, 69, 0});
  key(keys, {0x90, 69, 127});
  const Measured loud = measure("velocity 127", playAndRecord(speech));
  EXPECT_NEAR(soft.period, 50, 1);
  EXPECT_NEAR(loud.period, 50, 1);
  EXPECT_GT(loud.loudness, 2.0 * soft.loudness) << "127: " << loud.loudness << " 32: " << soft.loudness;

  // Releasing the only held key with a velocity-0 note-on silences the voice.
  key(keys, {0x90, 69, 0});
  const Measured released = measure("released", playAndRecord(speech));
  EXPECT_LT(released.loudness, 1e-3 * soft.loudness);

  ASSERT_TRUE(sendKeysToVokari({"q"}));
  const ProcessResult r = vokari.finish(10s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

// A steady vowel at a period of 147 samples (150 Hz): pulses through two damped
// resonators, the way a glottis drives a vocal tract.
std::vector<float> vowel(std::size_t n) {
  std::vector<float> v(n);
  double a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = (i % 147 == 0) ? 0.2 : 0.0;
    const double a = x + 1.85 * a1 - 0.9 * a2;  // near 700 Hz
    a2 = a1;
    a1 = a;
    const double b = a + 1.2 * b1 - 0.8 * b2;   // near 1.8 kHz
    b2 = b1;
    b1 = b;
    v[i] = static_cast<float>(0.05 * b);
  }
  return v;
}

TEST(E2eMidi, WithoutAnyMidiInputTheVoiceKeepsItsPitch) {
  const std::vector<float> voice = vowel(2 * kRate);
  RunningProcess vokari({builtProgram("vokari")}, drawingProgramEnv());
  ASSERT_TRUE(sendKeysToVokari({"m"})) << vokari.errSoFar();
  ASSERT_TRUE(vokari.waitForErr("not using MIDI input as pitch\n", 10s)) << vokari.errSoFar();
  const std::string err = vokari.errSoFar();
  const std::string lines = "cannot open MIDI input 0 (default)\nnot using MIDI input as pitch\n";
  ASSERT_GE(err.size(), lines.size());
  EXPECT_EQ(err.substr(err.size() - lines.size()), lines) << err;
  EXPECT_FALSE(hasLine(err, "using MIDI input as pitch")) << err;
  // The MIDI and sound libraries' own diagnostics stay off the terminal (vokari's own
  // lines, "vokari: JACK at 22050 Hz, ...", may name the interface).
  std::string others;
  std::istringstream errLines(err);
  for (std::string line; std::getline(errLines, line);)
    if (line.rfind("vokari: ", 0) != 0) others += line + "\n";
  for (const char* chatter : {"MidiIn", "RtMidi", "ALSA lib", "Cannot connect", "JACK"})
    EXPECT_EQ(others.find(chatter), std::string::npos) << chatter << " in:\n" << err;

  const Measured own = measure("no MIDI input", playAndRecord(voice));
  EXPECT_NEAR(own.period, 147, 2);
  EXPECT_GT(own.loudness, 0.1 * rms(voice.data(), voice.size()));

  ASSERT_TRUE(sendKeysToVokari({"q"}));
  const ProcessResult r = vokari.finish(10s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

}  // namespace
