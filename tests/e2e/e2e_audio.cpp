// The real vokari on a private JACK server: real speech played into its input port and its
// output port recorded, sample-accurately, by tests/clients/jack_play_record; and the
// start-up failures without a device, at a foreign rate, and with a period that does not
// fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/envelope.h"
#include "tests/support/headless_env.h"
#include "tests/support/deadlines.h"
#include "tests/support/wav_file.h"
#include "tests/support/process.h"
#include "tests/support/speech.h"

namespace {

using namespace std::chrono_literals;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The audio library's own delay from a JACK input port to a JACK output port (RtAudio's
// JACK backend hands the callback the capture of the cycle before), measured with a
// pass-through program opened the way vokari opens its stream, on an impulse that falls
// between period boundaries.
long libraryDelay(unsigned period) {
  const size_t at = 3 * period + 17;
  std::vector<float> impulse(8 * period, 0.0f);
  impulse[at] = 0.5f;
  const std::string playFile = scratchPath(".f32"), recordFile = scratchPath(".f32");
  writeFloatFile(playFile, impulse);
  RunningProcess pass({builtProgram("tests/rtaudio_pass_through"), "22050",
                       std::to_string(period), "3"});
  ProcessResult client = runProcess({builtProgram("tests/jack_play_record"), playFile, recordFile,
                                     std::to_string(impulse.size())},
                                    30s);
  ProcessResult passResult = pass.finish(15s);
  EXPECT_EQ(passResult.exitStatus, 0) << passResult.err;
  long delay = -1;
  if (client.exitStatus == 0) {
    std::vector<float> rec = readFloatFile(recordFile);
    auto hit = std::find(rec.begin(), rec.end(), 0.5f);
    if (hit != rec.end()) delay = static_cast<long>(hit - rec.begin()) - static_cast<long>(at);
  }
  EXPECT_EQ(client.exitStatus, 0) << client.err;
  std::remove(playFile.c_str());
  std::remove(recordFile.c_str());
  std::printf("[ measured ] period %u: the library's own port-to-port delay %ld samples\n", period, delay);
  return delay;
}

struct LiveRun {
  std::vector<float> input;   // what was played, from the first sample the recorder saw
  std::vector<float> output;  // what vokari played, sample for sample with `input`
  unsigned period = 0;
  size_t onset = 0;            // first non-zero input sample, on a period boundary
  size_t speechEnd = 0;        // one past the last speech sample
  ProcessResult vokari;
};

// Digital silence for `silentPeriods` periods, then the recording; plays it through vokari
// started with `args` and records its output `extraPeriods` periods past the input's end.
LiveRun playThroughVokari(const std::vector<std::string>& args, unsigned period,
                      size_t silentPeriods, size_t extraPeriods) {
  LiveRun run;
  const std::vector<float>& speech = loadSpeech("hts1a", 22050);
  run.onset = silentPeriods * period;
  run.speechEnd = run.onset + speech.size();
  run.input.assign(run.onset, 0.0f);
  run.input.insert(run.input.end(), speech.begin(), speech.end());
  const size_t recorded = run.input.size() + extraPeriods * period;
  run.input.resize(recorded, 0.0f);

  const std::string playFile = scratchPath(".f32"), recordFile = scratchPath(".f32");
  writeFloatFile(playFile, run.input);
  std::vector<std::string> argv = {builtProgram("vokari")};
  argv.insert(argv.end(), args.begin(), args.end());
  RunningProcess vokari(argv, drawingProgramEnv());
  EXPECT_TRUE(vokari.waitForErr("'q' - quit\n", 15s)) << vokari.errSoFar();
  // The first pictures are slow (the GL driver compiles its code), and the blocks that
  // queue up meanwhile in overlap-add mode would stay as delay: vokari drops them by itself
  // while the stream settles, so no 'k' is pressed here and the delay must still be the
  // design's.
  std::this_thread::sleep_for(1500ms);
  ProcessResult client = runProcess({builtProgram("tests/jack_play_record"), playFile, recordFile,
                                     std::to_string(recorded)},
                                    60s);
  EXPECT_EQ(client.exitStatus, 0) << client.err;
  EXPECT_EQ(client.out, "period " + std::to_string(period) + "\n");
  EXPECT_TRUE(sendKeysToVokari({"q"}));
  run.vokari = vokari.finish(15s);
  if (client.exitStatus == 0) run.output = readFloatFile(recordFile);
  std::remove(playFile.c_str());
  std::remove(recordFile.c_str());
  run.period = period;
  return run;
}

// The deadline checks hold in ordinary builds only (tests/support/deadlines.h); what is
// left (a voice comes out, its energy follows the input's, a clean quit) still runs under
// the sanitizers.

// What every live run must show, with vokari's own delay counted from the callback that
// receives a block (the library adds `libraryLag` samples before it): silence in, silence
// out; the first sound one period after the onset's block; no block of the callback's
// silence while the voice runs; the output's energy following the input's `periodsLater`
// periods later; a clean quit.
// Output over input energy of the voice as vokari-render makes it offline from the same
// speech at `rate` with `options` (the live run's mode and block): the design's gain, which
// the live output must keep.
double renderedGainDb(const LiveRun& run, int rate, const std::vector<std::string>& options) {
  const std::vector<float> voice(run.input.begin() + run.onset, run.input.begin() + run.speechEnd);
  const std::string in = scratchPath(".wav"), out = scratchPath(".wav");
  writeWav(in, voice, rate);
  std::vector<std::string> argv = {builtProgram("vokari-render"), "--quiet"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(in);
  argv.push_back(out);
  const ProcessResult r = runProcess(argv, 60s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const WavData rendered = r.exitStatus == 0 ? readWav(out) : WavData{};
  std::remove(in.c_str());
  std::remove(out.c_str());
  double ein = 0.0, eout = 0.0;
  for (float v : voice) ein += double(v) * v;
  for (float v : rendered.samples) eout += double(v) * v;
  return 10.0 * std::log10(eout / ein);
}

// `rate` and `renderOptions`: for the offline render the output's level is held to.
void expectResynthesis(const LiveRun& run, long libraryLag, size_t periodsLater, int rate,
                       const std::vector<std::string>& renderOptions) {
  ASSERT_EQ(run.output.size(), run.input.size());
  const size_t P = run.period;
  ASSERT_GE(libraryLag, 0);
  ASSERT_EQ(libraryLag % static_cast<long>(P), 0) << "the library delays by whole periods";
  const size_t libraryPeriods = static_cast<size_t>(libraryLag) / P;
  EXPECT_EQ(run.vokari.exitStatus, 0) << run.vokari.err;
  EXPECT_FALSE(run.vokari.timedOut) << run.vokari.err;
  EXPECT_EQ(run.vokari.out, "");
  EXPECT_EQ(run.vokari.err.find("[vokari]"), std::string::npos) << run.vokari.err;

  // Onset: the output stays digitally silent through the onset's own period and sounds
  // from the start of the next (after the cross-fade's first zero weights in overlap-add).
  auto first = std::find_if(run.output.begin(), run.output.end(), [](float v) { return v != 0.0f; });
  ASSERT_NE(first, run.output.end()) << "vokari played only silence";
  const size_t firstSound = static_cast<size_t>(first - run.output.begin());
  const size_t expectedSound = run.onset + static_cast<size_t>(libraryLag) + P;
  EXPECT_GE(firstSound, expectedSound);
  if (kHoldsDeadlines) {
    EXPECT_LE(firstSound, expectedSound + 8);
  }
  std::printf("[ measured ] period %zu: first sound %zd samples after the onset (%zd after "
              "the library's delay)\n", P,
              static_cast<std::ptrdiff_t>(firstSound) - static_cast<std::ptrdiff_t>(run.onset),
              static_cast<std::ptrdiff_t>(firstSound) - static_cast<std::ptrdiff_t>(run.onset) - libraryLag);

  // While the voice runs (and until its last frame has been played) no block is silent.
  const size_t firstBlock = run.onset / P + libraryPeriods + 1;
  const size_t lastBlock = (run.speechEnd - 1) / P + libraryPeriods + periodsLater;
  size_t silentBlocks = 0;
  for (size_t b = firstBlock; b <= lastBlock && (b + 1) * P <= run.output.size(); ++b)
    if (std::all_of(run.output.begin() + b * P, run.output.begin() + (b + 1) * P,
                    [](float v) { return v == 0.0f; }))
      ++silentBlocks;
  if (kHoldsDeadlines) {
    EXPECT_EQ(silentBlocks, 0u);
  }

  // The short-time energy of the output follows the input's, `periodsLater` periods later.
  std::vector<float> voiceIn(run.input.begin() + run.onset, run.input.begin() + run.speechEnd);
  std::vector<float> voiceOut(run.output.begin() + run.onset, run.output.end());
  EnergyLag lag = bestEnergyLag(blockLogEnergies(voiceIn, 0, P), blockLogEnergies(voiceOut, 0, P), 6);
  if (kHoldsDeadlines) {
    EXPECT_EQ(lag.lag, libraryPeriods + periodsLater);
  } else {
    EXPECT_GE(lag.lag, libraryPeriods + periodsLater);
  }
  // A sanitizer build's late blocks blur the envelope: its shape only.
  EXPECT_GT(lag.correlation, kHoldsDeadlines ? 0.75 : 0.4);
  std::printf("[ measured ] period %zu: energy follows %zu periods (%zu samples) later, %zu of "
              "them vokari's, r = %.3f\n",
              P, lag.lag, lag.lag * P, lag.lag - libraryPeriods, lag.correlation);

  // Speech level, not a whisper or a blast.
  double ein = 0.0, eout = 0.0;
  for (size_t i = run.onset; i < run.speechEnd; ++i) ein += double(run.input[i]) * run.input[i];
  const size_t heardLater = (kHoldsDeadlines ? libraryPeriods + periodsLater : lag.lag) * P;
  for (size_t i = run.onset + heardLater; i < run.speechEnd + heardLater && i < run.output.size(); ++i)
    eout += double(run.output[i]) * run.output[i];
  const double ratioDb = 10.0 * std::log10(eout / ein);
  // At the design's gain: the offline render of the same speech in the same mode, within
  // 2 dB (the live noise of unpitched frames comes from another stretch of its sequence).
  // Under a sanitizer a late block is silence: a voice comes out, at speech level.
  const double designDb = renderedGainDb(run, rate, renderOptions);
  std::printf("[ measured ] period %zu: output %.2f dB of the input's energy, the render's %.2f dB\n", P,
              ratioDb, designDb);
  if (kHoldsDeadlines) {
    EXPECT_NEAR(ratioDb, designDb, 2.0);
  } else {
    EXPECT_GT(ratioDb, -20.0);
    EXPECT_LT(ratioDb, 20.0);
  }
}

// vokari is a JACK client of its own: from port to port nothing but its two blocks, where a
// plain RtAudio client (measured beside it, for the record) adds a period.
TEST(VokariAudio, OverlapAddResynthesisesTheVoiceTwoPeriodsLater) {
  HeadlessEnv env({"--rate", "22050", "--period", "1024"});
  enter(env);
  const long rtAudioLag = libraryDelay(1024);
  EXPECT_GT(rtAudioLag, 0);
  LiveRun run = playThroughVokari({}, 1024, 8, 6);
  EXPECT_NE(run.vokari.err.find("vokari: JACK at 22050 Hz, blocks of 1024 samples; input to output 92.9 ms\n"),
            std::string::npos)
      << run.vokari.err;
  expectResynthesis(run, 0, 2, 22050, {"--block=1024"});
}

TEST(VokariAudio, DirectModeResynthesisesTheVoiceOnePeriodLater) {
  HeadlessEnv env({"--rate", "22050", "--period", "2048"});
  enter(env);
  LiveRun run = playThroughVokari({"--ola0"}, 2048, 4, 4);
  EXPECT_EQ(run.vokari.err.rfind("vokari: NOT performing ola...\n", 0), 0u);
  EXPECT_NE(run.vokari.err.find("vokari: JACK at 22050 Hz, blocks of 2048 samples; input to output 92.9 ms\n"),
            std::string::npos)
      << run.vokari.err;
  expectResynthesis(run, 0, 1, 22050, {"--direct", "--block=2048"});
}

// Without --srate, a server at another rate is followed: one line says so, and the voice
// goes through at the server's rate with the same delay in periods.
TEST(VokariAudio, WithoutSrateTheServersRateIsAdopted) {
  HeadlessEnv env({"--rate", "48000", "--period", "1024"});
  enter(env);
  LiveRun run = playThroughVokari({}, 1024, 8, 6);
  const std::string said = "vokari: the JACK server runs at 48000 Hz; vokari runs at 48000 Hz\n";
  EXPECT_NE(run.vokari.err.find(said), std::string::npos) << run.vokari.err;
  EXPECT_EQ(run.vokari.err.find(said), run.vokari.err.rfind(said)) << "one line";
  EXPECT_NE(run.vokari.err.find("vokari: JACK at 48000 Hz, blocks of 1024 samples; input to output 42.7 ms\n"),
            std::string::npos)
      << run.vokari.err;
  expectResynthesis(run, 0, 2, 48000, {"--block=1024"});
}

struct FailureCase {
  std::string name;
  std::vector<std::string> headlessOptions;
  std::vector<std::string> args;
  std::string tail;  // the last lines on standard error
};

TEST(VokariAudio, StartUpFailsThroughMainWhenTheStreamCannotRun) {
  const std::string openError = "error: cannot open audio device for capture/playback...\n";
  const std::string mainLine = "vokari: error initializing audio, exiting...\n";
  const std::vector<FailureCase> cases = {
      {"no audio device at all", {"--no-jack"}, {},
       "RtApi::openStream: output device parameter value is invalid.\n" + openError + mainLine},
      {"a server at another rate than --srate asks for", {"--rate", "48000"}, {"--srate22050"},
       "vokari: the JACK server runs at 48000 Hz, not at the 22050 Hz that --srate asks for\n" +
           openError + mainLine},
      {"a period that does not fit overlap-add mode", {"--period", "4096"}, {},
       "vokari: the audio device grants blocks of 4096 samples; overlap-add mode needs blocks "
       "of 51 to 1024 samples\n" + mainLine},
      {"a period that does not fit direct mode", {"--period", "4096"}, {"--ola0"},
       "vokari: the audio device grants blocks of 4096 samples; direct mode needs blocks of "
       "101 to 2048 samples\n" + mainLine},
  };
  const std::string help = vokariHelpText();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessEnv env(c.headlessOptions);
    enter(env);
    std::vector<std::string> argv = {builtProgram("vokari")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = runProcess(argv, 20s);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 253);  // main's -3
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(endsWith(r.err, c.tail)) << r.err;
    EXPECT_NE(r.err.find(help), std::string::npos) << r.err;  // graphics came up first
  }
}

}  // namespace
