// The real vokari on PipeWire's JACK (`pw-jack vokari`) on a private PipeWire
// (tests/env/pipewire) and its own display: real speech played into vokari's input port and
// its output port recorded sample-accurately by tests/clients/jack_play_record (itself under
// pw-jack). Without --srate the graph's rate is adopted at start (one line) and again when
// the graph changes it while vokari runs (one line each time); a change of the quantum is
// followed; the voice comes two periods later, without silent blocks, at every rate and
// period. With --srate a graph at another rate silences vokari, with one line naming both
// rates, until the asked rate is back. A --record file keeps its rate and ends at an
// adopted change.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/envelope.h"
#include "tests/support/headless_env.h"
#include "tests/support/deadlines.h"
#include "tests/support/process.h"
#include "tests/support/sound_server_rig.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;

const std::string kPwJack = "/usr/bin/pw-jack";
const std::string kHelpEnd = "'q' - quit\n";
const std::string kStopped = "vokari: the audio stream stopped; waiting for it to come back\n";

// A PipeWire of this test's own at `rate` with a quantum of `quantum`, stopped when the
// object goes.
class OwnPipeWire : public SoundServerRig {
 public:
  OwnPipeWire(unsigned rate, unsigned quantum)
      : SoundServerRig(std::string(VOKARI_SOURCE_DIR) + "/tests/env/pipewire",
                       {"--rate", std::to_string(rate), "--quantum", std::to_string(quantum)}) {}
  // Sets one of the graph's settings (clock.force-rate, clock.force-quantum).
  bool force(const std::string& key, unsigned value) const {
    return runProcess({"/usr/bin/pw-metadata", "-n", "settings", "0", key, std::to_string(value)}, 10s, env())
               .exitStatus == 0;
  }
};

// vokari under pw-jack on the test's PipeWire and display.
std::vector<std::string> vokariEnv(const OwnPipeWire& pw) {
  std::vector<std::string> env = drawingProgramEnv();
  env.insert(env.end(), pw.env().begin(), pw.env().end());
  return env;
}

std::vector<std::string> vokariArgs(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kPwJack, builtProgram("vokari")};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The exact delay and the silent periods are held in ordinary builds only
// (tests/support/deadlines.h), as in e2e_audio.

// One stretch of speech through the running vokari at `rate` with periods of `period`:
// silence for four periods, the speech, six periods more; what vokari played sample for
// sample beside it.
struct Pass {
  std::vector<float> input, output;
  std::size_t onset = 0, speechEnd = 0;
  unsigned period = 0;
  bool recorded = false;
};

Pass playThrough(const OwnPipeWire& pw, unsigned rate, unsigned period) {
  Pass p;
  p.period = period;
  const std::vector<float>& speech = loadSpeech("hts1a", static_cast<int>(rate));
  p.onset = 4 * period;
  p.input.assign(p.onset, 0.0f);
  p.input.insert(p.input.end(), speech.begin(), speech.end());
  p.speechEnd = p.input.size();
  p.input.resize(p.input.size() + 6 * period, 0.0f);
  const std::string playFile = scratchPath(".f32"), recordFile = scratchPath(".f32");
  writeFloatFile(playFile, p.input);
  ProcessResult client = runProcess(
      {kPwJack, builtProgram("tests/jack_play_record"), playFile, recordFile, std::to_string(p.input.size())}, 60s,
      pw.env());
  EXPECT_EQ(client.exitStatus, 0) << client.err;
  EXPECT_EQ(client.out, "period " + std::to_string(period) + "\n");
  if (client.exitStatus == 0) {
    p.output = readFloatFile(recordFile);
    p.recorded = p.output.size() == p.input.size();
  }
  std::remove(playFile.c_str());
  std::remove(recordFile.c_str());
  return p;
}

// The voice came through: its first sound comes in the period after the onset's and the
// output's energy follows the input's two periods later (overlap-add: vokari's own delay,
// nothing added by PipeWire's JACK between ports), and no period is digitally silent while
// the voice is played.
void expectVoice(const Pass& p, unsigned rate, const char* when) {
  SCOPED_TRACE(when);
  ASSERT_TRUE(p.recorded);
  const std::size_t P = p.period;
  auto first = std::find_if(p.output.begin(), p.output.end(), [](float v) { return v != 0.0f; });
  ASSERT_NE(first, p.output.end()) << "vokari played only silence";
  const std::size_t firstSound = static_cast<std::size_t>(first - p.output.begin());
  std::vector<float> in(p.input.begin() + static_cast<long>(p.onset), p.input.begin() + static_cast<long>(p.speechEnd));
  std::vector<float> out(p.output.begin() + static_cast<long>(p.onset), p.output.end());
  const EnergyLag lag = bestEnergyLag(blockLogEnergies(in, 0, P), blockLogEnergies(out, 0, P), 6);
  std::size_t silent = 0;
  for (std::size_t b = p.onset / P + 1; b <= (p.speechEnd - 1) / P + 2 && (b + 1) * P <= p.output.size(); ++b)
    if (std::all_of(p.output.begin() + static_cast<long>(b * P), p.output.begin() + static_cast<long>((b + 1) * P),
                    [](float v) { return v == 0.0f; }))
      ++silent;
  std::printf("[ measured ] PipeWire-JACK %s: %u Hz, periods of %zu: first sound %zd samples after the onset "
              "(goal: one period, %zu, plus under 8), the energy %zu periods later = %.1f ms (goal: 2 periods; "
              "r = %.3f), %zu silent periods (goal: 0)\n",
              when, rate, P, static_cast<std::ptrdiff_t>(firstSound) - static_cast<std::ptrdiff_t>(p.onset), P,
              lag.lag, 1000.0 * static_cast<double>(lag.lag * P) / rate, lag.correlation, silent);
  // A sanitizer build's late periods blur the envelope: its shape only.
  EXPECT_GT(lag.correlation, kHoldsDeadlines ? 0.7 : 0.4);
  EXPECT_GE(firstSound, p.onset + P);
  if (kHoldsDeadlines) {
    // The first sound is the sharp measure (a period more of delay would move it by a whole
    // period); the energy's best lag is two periods, but over periods shorter than the
    // speech's syllables it may land on a neighbour (each played period mixes the syntheses
    // of two frames, three periods of input).
    if (P >= 1024)
      EXPECT_EQ(lag.lag, 2u);
    else
      EXPECT_NEAR(static_cast<double>(lag.lag), 2.0, 1.0);
    EXPECT_LE(firstSound, p.onset + P + 8);
    EXPECT_EQ(silent, 0u);
  } else {
    EXPECT_GE(lag.lag, P >= 1024 ? 2u : 1u);
  }
}

// Whether vokari played nothing but silence over a whole pass.
bool allSilent(const Pass& p) {
  return p.recorded && std::all_of(p.output.begin(), p.output.end(), [](float v) { return v == 0.0f; });
}

// A graph at 48 kHz: its rate adopted at start (one line); then the graph's rate changes
// under the running vokari (no --srate): adopted with one line, and the voice at the new
// rate has the same delay in periods. The recording keeps its rate and ends at the change,
// saying so.
TEST(VokariPipeWireJack, AdoptsTheGraphsRateAtStartAndWhileRunning) {
  HeadlessEnv display({"--no-jack"});
  enter(display);
  OwnPipeWire pw(48000, 1024);
  ASSERT_TRUE(pw.ok());
  const std::string file = scratchPath(".wav");
  RunningProcess vokari(vokariArgs({"--record=" + file}), vokariEnv(pw));
  ASSERT_TRUE(vokari.waitForErr("vokari: JACK at 48000 Hz, blocks of 1024 samples; input to output 42.7 ms\n", 20s))
      << vokari.errSoFar();
  const auto streaming = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1500ms);
  expectVoice(playThrough(pw, 48000, 1024), 48000, "at the graph's rate");

  ASSERT_TRUE(pw.force("clock.force-rate", 44100));
  const double beforeChange = std::chrono::duration<double>(std::chrono::steady_clock::now() - streaming).count();
  EXPECT_TRUE(vokari.waitForErr("vokari: the audio device now runs at 44100 Hz\n", 5s)) << vokari.errSoFar();
  EXPECT_TRUE(vokari.waitForErr("vokari: the recording '" + file +
                                    "' ends here: it is at 48000 Hz, the audio device now at 44100 Hz\n",
                                2s))
      << vokari.errSoFar();
  std::this_thread::sleep_for(1000ms);
  expectVoice(playThrough(pw, 44100, 1024), 44100, "after the graph's rate changed");

  ASSERT_TRUE(sendKeysToVokari({"q"}));
  ProcessResult r = vokari.finish(10s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(count(r.err, "vokari: the JACK server runs at 48000 Hz; vokari runs at 48000 Hz\n"), 1u) << r.err;
  EXPECT_EQ(count(r.err, "vokari: the audio device now runs at"), 1u) << r.err;
  EXPECT_EQ(count(r.err, kStopped), 0u) << r.err;
  EXPECT_EQ(r.err.find("[vokari]"), std::string::npos) << r.err;
  // The file: its header says 48000 Hz, and it holds what was played from the start to
  // the change, not the pass at 44100 Hz after it.
  const WavData wav = readWav(file);
  EXPECT_EQ(wav.rate, 48000);
  EXPECT_EQ(wav.channels, 2);
  const double seconds = static_cast<double>(wav.samples.size()) / 2.0 / 48000.0;
  std::printf("[ measured ] the recording holds %.2f s at 48000 Hz; the change came %.2f s after the start\n",
              seconds, beforeChange);
  EXPECT_GT(seconds, beforeChange - 1.5);
  EXPECT_LT(seconds, beforeChange + 1.0);
  std::remove(file.c_str());
}

// The graph's quantum changes under the running vokari: followed with one line, and the
// voice comes two of the new periods later. At 22050 Hz, so that periods of 512 ask for no
// more pictures a second than 48 kHz at 1024 does.
TEST(VokariPipeWireJack, FollowsTheGraphsQuantum) {
  HeadlessEnv display({"--no-jack"});
  enter(display);
  OwnPipeWire pw(22050, 1024);
  ASSERT_TRUE(pw.ok());
  RunningProcess vokari(vokariArgs({}), vokariEnv(pw));
  ASSERT_TRUE(vokari.waitForErr("vokari: JACK at 22050 Hz, blocks of 1024 samples; input to output 92.9 ms\n", 20s))
      << vokari.errSoFar();
  std::this_thread::sleep_for(1500ms);
  expectVoice(playThrough(pw, 22050, 1024), 22050, "at the defaults");

  ASSERT_TRUE(pw.force("clock.force-quantum", 512));
  EXPECT_TRUE(vokari.waitForErr("vokari: the audio device now gives blocks of 512 samples\n", 5s))
      << vokari.errSoFar();
  std::this_thread::sleep_for(1000ms);
  expectVoice(playThrough(pw, 22050, 512), 22050, "after the quantum changed");

  ASSERT_TRUE(sendKeysToVokari({"q"}));
  ProcessResult r = vokari.finish(10s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(count(r.err, "now gives blocks of"), 1u) << r.err;
  EXPECT_EQ(count(r.err, "runs at"), 0u) << r.err;
  EXPECT_EQ(count(r.err, kStopped), 0u) << r.err;
}

// With --srate the graph's new rate is not adopted: silence and one line naming both rates;
// when the graph is back at the asked rate the voice plays again. (At 22050 Hz: the
// lightest picture rate, so a loaded machine keeps the deadline the check holds.)
TEST(VokariPipeWireJack, WithSrateAForeignRateIsSilentUntilTheRateIsBack) {
  HeadlessEnv display({"--no-jack"});
  enter(display);
  OwnPipeWire pw(22050, 1024);
  ASSERT_TRUE(pw.ok());
  RunningProcess vokari(vokariArgs({"--srate22050"}), vokariEnv(pw));
  ASSERT_TRUE(vokari.waitForErr("vokari: JACK at 22050 Hz, blocks of 1024 samples;", 20s)) << vokari.errSoFar();
  std::this_thread::sleep_for(1500ms);

  ASSERT_TRUE(pw.force("clock.force-rate", 48000));
  const std::string refused =
      "vokari: the audio device now runs at 48000 Hz, not at the 22050 Hz that --srate asks for; silent until it "
      "is back at 22050 Hz\n";
  EXPECT_TRUE(vokari.waitForErr(refused, 5s)) << vokari.errSoFar();
  const Pass silent = playThrough(pw, 48000, 1024);
  EXPECT_TRUE(allSilent(silent)) << "vokari played at a rate --srate does not ask for";

  ASSERT_TRUE(pw.force("clock.force-rate", 22050));
  std::this_thread::sleep_for(1500ms);
  expectVoice(playThrough(pw, 22050, 1024), 22050, "with the asked rate back");

  ASSERT_TRUE(sendKeysToVokari({"q"}));
  ProcessResult r = vokari.finish(10s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(count(r.err, refused), 1u) << r.err;
  EXPECT_EQ(count(r.err, "vokari: the audio device now runs at 48000 Hz\n"), 0u) << r.err;
  EXPECT_EQ(count(r.err, kStopped), 0u) << r.err;
}

}  // namespace
