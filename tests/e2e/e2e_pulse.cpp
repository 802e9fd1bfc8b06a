// The real vokari on a private PulseAudio server (tests/env/pulse): speech played into the
// left channel of a float null sink whose left channel is vokari's microphone and whose
// right channel is its speaker, both channels recorded by one parec on the sink's one
// clock. The voice must come out, without silent blocks, with the delay of the path; and
// when the server is killed and started again under the running vokari, vokari says so in
// one line each way, sleeps while the server is gone, and plays the voice again on its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

const std::string kStopped = "vokari: the audio stream stopped; waiting for it to come back\n";
const std::string kBack = "vokari: the audio stream is back\n";
const std::string kHelpEnd = "'q' - quit\n";
constexpr int kRate = 22050;

// A PulseAudio server of this test's own, stopped when the object goes.
class OwnPulse : public SoundServerRig {
 public:
  OwnPulse() : SoundServerRig(script(), {}) {}

 private:
  // tests/env/pulse, or the server VOKARI_PULSE_ENV names with the same interface
  // (tests/env/pipewire: the same checks on PipeWire's Pulse server, bench/sound-paths).
  static std::string script() {
    const char* other = std::getenv("VOKARI_PULSE_ENV");
    return other && *other ? std::string(other) : std::string(VOKARI_SOURCE_DIR) + "/tests/env/pulse";
  }
};

// vokari's command line: the program, after the wrapper VOKARI_PULSE_WRAPPER names if any
// ("/usr/bin/pw-jack": vokari on PipeWire's JACK, measured through the same rig, bench/sound-paths).
std::vector<std::string> vokariArgs(std::vector<std::string> args = {}) {
  std::vector<std::string> argv;
  const char* wrapper = std::getenv("VOKARI_PULSE_WRAPPER");
  if (wrapper && *wrapper) argv.push_back(wrapper);
  argv.push_back(builtProgram("vokari"));
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// What vokari says at start with the defaults on this path.
std::string streamLine() {
  const char* wrapper = std::getenv("VOKARI_PULSE_WRAPPER");
  return wrapper && *wrapper ? "vokari: JACK at 22050 Hz, blocks of 1024 samples; input to output 92.9 ms\n"
                             : "vokari: PulseAudio at 22050 Hz, blocks of 1024 samples; input to output 139.3 ms\n";
}

// The vokari environment: the server's, no JACK server, the test's display.
std::vector<std::string> vokariEnv(const OwnPulse& pulse) {
  std::vector<std::string> env = drawingProgramEnv();
  env.insert(env.end(), pulse.env().begin(), pulse.env().end());
  return env;
}

// What one parec recorded of the bench sink: left = what went into vokari, right = what
// vokari played.
struct Recording {
  std::vector<float> left, right;
};

// Records the bench sink's two channels while `play` (speech, at kRate) goes into the left
// channel, plus `tail` of silence after it.
Recording playAndRecord(const OwnPulse& pulse, const std::vector<float>& play, std::chrono::milliseconds tail) {
  const std::string playFile = scratchPath(".f32"), recordFile = scratchPath(".f32");
  writeFloatFile(playFile, play);
  Recording rec;
  {
    RunningProcess parec({"/usr/bin/parec", "-d", "bench.monitor", "--channels=2", "--format=float32le",
                          "--rate=" + std::to_string(kRate), "--raw", "--latency-msec=20", recordFile},
                         pulse.env());
    std::this_thread::sleep_for(300ms);
    ProcessResult played = runProcess({"/usr/bin/pacat", "-d", "feed", "--channels=1", "--format=float32le",
                                       "--rate=" + std::to_string(kRate), "--raw", "--latency-msec=20", playFile},
                                      60s, pulse.env());
    EXPECT_EQ(played.exitStatus, 0) << played.err;
    std::this_thread::sleep_for(tail);
    parec.signal(SIGINT);
    parec.finish(5s);
  }
  const std::vector<float> both = readFloatFile(recordFile);
  for (std::size_t i = 0; i + 1 < both.size(); i += 2) {
    rec.left.push_back(both[i]);
    rec.right.push_back(both[i + 1]);
  }
  std::remove(playFile.c_str());
  std::remove(recordFile.c_str());
  return rec;
}

// How the voice came through one recording.
struct VoiceCheck {
  bool found = false;
  double delayMs = 0;         // the output's energy follows the input's this much later
  double correlation = 0;     // at that lag
  std::size_t silentRuns = 0; // runs of a block or more of digital silence while it sounds
  double levelDb = 0;         // output energy against the input's
};

VoiceCheck checkVoice(const Recording& rec, std::size_t block) {
  VoiceCheck v;
  auto loud = [](float x) { return std::fabs(x) > 1e-3f; };
  auto first = std::find_if(rec.left.begin(), rec.left.end(), loud);
  if (first == rec.left.end()) return v;
  auto last = std::find_if(rec.left.rbegin(), rec.left.rend(), loud);
  const std::size_t onset = static_cast<std::size_t>(first - rec.left.begin());
  const std::size_t end = rec.left.size() - static_cast<std::size_t>(last - rec.left.rbegin());
  // Energy envelopes in steps of 256 samples (11.6 ms): the lag within a step.
  constexpr std::size_t kStep = 256;
  std::vector<float> in(rec.left.begin() + onset, rec.left.begin() + end);
  std::vector<float> out(rec.right.begin() + onset, rec.right.end());
  const EnergyLag lag = bestEnergyLag(blockLogEnergies(in, 0, kStep), blockLogEnergies(out, 0, kStep), 100);
  v.found = true;
  v.delayMs = 1000.0 * lag.lag * kStep / kRate;
  v.correlation = lag.correlation;
  // While the voice is heard (from its delayed onset to its delayed end): no block of zeros.
  const std::size_t from = onset + lag.lag * kStep + block, to = std::min(end + lag.lag * kStep, rec.right.size());
  std::size_t zeros = 0;
  for (std::size_t i = from; i < to; ++i) {
    zeros = rec.right[i] == 0.0f ? zeros + 1 : 0;
    if (zeros == block) ++v.silentRuns;
  }
  double ein = 0, eout = 0;
  for (std::size_t i = onset; i < end; ++i) ein += double(rec.left[i]) * rec.left[i];
  for (std::size_t i = onset + lag.lag * kStep; i < to; ++i) eout += double(rec.right[i]) * rec.right[i];
  v.levelDb = 10.0 * std::log10((eout + 1e-30) / (ein + 1e-30));
  return v;
}

// Speech with half a second of silence before it.
std::vector<float> speech() {
  std::vector<float> s(kRate / 2, 0.0f);
  const std::vector<float>& voice = loadSpeech("hts1a", kRate);
  s.insert(s.end(), voice.begin(), voice.end());
  return s;
}

// Design delay with the defaults: two blocks of 1024 at 22050 Hz.
constexpr double kDesignMs = 2048.0 * 1000.0 / kRate;
// What the Pulse path adds on top: RtAudio's Pulse backend calls back before it reads the
// period's capture (one block); vokari asks the server to buffer no more than that. Two
// envelope steps (23 ms) of measuring slack.
constexpr double kPulseExtraMs = 1024.0 * 1000.0 / kRate + 2 * 256.0 * 1000.0 / kRate;

// The path under test and what it adds to vokari's own delay: PulseAudio's (above); on
// the PipeWire rig (VOKARI_PULSE_ENV names tests/env/pipewire) through pipewire-pulse, whose
// stream buffers up to one quantum (1024) more on top of RtAudio's block (measured: 174.1 ms
// at the defaults); or under pw-jack (VOKARI_PULSE_WRAPPER), where vokari adds nothing and
// the rig's remap nodes up to one quantum (measured: 127.7 ms). Two envelope steps of
// measuring slack each. PipeWire's Pulse server may hold one or two quanta more of capture,
// at the start as after the server was killed and started again, as the streams' starts
// fall against its cycle (measured on one idle two-core machine, run after run: 174.1,
// 220.6 and, seldom, 267.0 ms): the backlog sits in the server's record buffer, out of
// vokari's reach. vokari's own delay is held to the design on the PulseAudio and JACK paths.
struct SoundPath {
  const char* label;
  double extraMs;
  double restartExtraMs = 0.0;
};

SoundPath soundPath() {
  const char* rig = std::getenv("VOKARI_PULSE_ENV");
  const char* wrapper = std::getenv("VOKARI_PULSE_WRAPPER");
  const bool pipewire = rig && std::string(rig).find("pipewire") != std::string::npos;
  const double quantumMs = 1024.0 * 1000.0 / kRate, slackMs = 2 * 256.0 * 1000.0 / kRate;
  if (pipewire && wrapper && *wrapper) return {"PipeWire-JACK", quantumMs + slackMs};
  if (pipewire) return {"PipeWire-pulse", 4 * quantumMs + slackMs};
  return {"PulseAudio", kPulseExtraMs};
}

// `path`: the path under test (the rig's own server path by default); after a restart its
// own extra allowance counts too.
void expectVoice(const VoiceCheck& v, const char* when, const SoundPath& path = soundPath(),
                 bool afterRestart = false) {
  SCOPED_TRACE(when);
  ASSERT_TRUE(v.found) << "no speech reached vokari's microphone";
  const double bound = kDesignMs + path.extraMs + (afterRestart ? path.restartExtraMs : 0.0);
  std::printf("[ measured ] %s %s: delay %.1f ms (r = %.3f), %zu silent blocks, level %.1f dB (bound %.1f ms)\n",
              path.label, when, v.delayMs, v.correlation, v.silentRuns, v.levelDb, bound);
  // Never sooner than the design; only a clear match says when the voice came back (a
  // sanitizer build that missed deadlines may leave the correlation too weak to tell).
  if (kHoldsDeadlines || v.correlation > 0.7) {
    EXPECT_GE(v.delayMs, kDesignMs - 12.0);
  }
  // A sanitizer build runs several times slower and on a busy machine cannot always meet
  // the stream's deadlines; a late frame is then the program's specified reaction (silence,
  // and the backlog as delay), not a fault: the deadline checks hold in ordinary builds.
  if (kHoldsDeadlines) {
    EXPECT_GT(v.correlation, 0.7);
    EXPECT_LE(v.delayMs, bound);
    EXPECT_EQ(v.silentRuns, 0u);
  }
  // Silent blocks of a sanitizer build that missed deadlines lower the level too.
  EXPECT_GT(v.levelDb, kHoldsDeadlines ? -20.0 : -35.0);
  EXPECT_LT(v.levelDb, 20.0);
}

TEST(VokariPulse, PlaysTheVoiceWithThePathsDelayAndQuits) {
  HeadlessEnv display({"--no-jack"});
  enter(display);
  OwnPulse pulse;
  ASSERT_TRUE(pulse.ok());
  RunningProcess vokari(vokariArgs(), vokariEnv(pulse));
  ASSERT_TRUE(vokari.waitForErr(kHelpEnd, 20s)) << vokari.errSoFar();
  ASSERT_TRUE(vokari.waitForErr(streamLine(), 10s)) << vokari.errSoFar();
  std::this_thread::sleep_for(1500ms);
  const double cpu0 = cpuSeconds(vokari.pid());
  const auto t0 = std::chrono::steady_clock::now();
  const Recording rec = playAndRecord(pulse, speech(), 1000ms);
  std::printf("[ measured ] %s running: vokari uses %.1f %% of a core\n", soundPath().label,
              100.0 * (cpuSeconds(vokari.pid()) - cpu0) /
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  expectVoice(checkVoice(rec, 1024), "at the defaults");
  ASSERT_TRUE(sendKeysToVokari({"q"}));
  ProcessResult r = vokari.finish(10s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // No false stall while the stream started, and none of the library's own lines.
  EXPECT_EQ(count(r.err, kStopped), 0u) << r.err;
  EXPECT_EQ(r.err.find("RtApi"), std::string::npos) << r.err;
}

// With a window apart from the period vokari adds nothing of its own: through PulseAudio
// and ALSA's pulse plugin (blocks of 512 asked for) the voice comes back with only
// what the path holds (two of its blocks, as the start-up line says), far sooner than the
// frames' 139.3 ms, every block played.
TEST(VokariPulse, AWindowLeavesOnlyThePathsDelay) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string line;
    std::size_t block;
  };
  const std::vector<Case> cases = {
      {"PulseAudio, --window=46ms", {"--window=46ms"},
       "vokari: PulseAudio at 22050 Hz, blocks of 512 samples, a window of 1014 samples; input to output 46.4 ms\n", 512},
      {"ALSA, --window=46ms", {"--api=alsa", "--window=46ms"}, "vokari: ALSA at 22050 Hz, blocks of 512 samples, a window of 1014 samples; input to output 46.4 ms\n", 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::getenv("VOKARI_PULSE_WRAPPER") != nullptr && *std::getenv("VOKARI_PULSE_WRAPPER")) GTEST_SKIP();
    HeadlessEnv display({"--no-jack"});
    enter(display);
    OwnPulse pulse;
    ASSERT_TRUE(pulse.ok());
    RunningProcess vokari(vokariArgs(c.args), vokariEnv(pulse));
    ASSERT_TRUE(vokari.waitForErr(kHelpEnd, 20s)) << vokari.errSoFar();
    ASSERT_TRUE(vokari.waitForErr(c.line, 10s)) << vokari.errSoFar();
    std::this_thread::sleep_for(1500ms);
    const Recording rec = playAndRecord(pulse, speech(), 1000ms);
    const VoiceCheck v = checkVoice(rec, c.block);
    ASSERT_TRUE(v.found) << "no speech reached vokari's microphone";
    std::printf("[ measured ] %s: delay %.1f ms (r = %.3f), %zu silent blocks, level %.1f dB\n", c.name,
                v.delayMs, v.correlation, v.silentRuns, v.levelDb);
    if (kHoldsDeadlines) {
      // The window's envelope follows the voice less closely than the frames' through
      // ALSA's plugin (0.71 to 0.93 seen): the voice, not a stray sound.
      EXPECT_GT(v.correlation, 0.6);
      // What the line says, within two envelope steps (23.2 ms) of measuring slack.
      const double said = 2000.0 * static_cast<double>(c.block) / kRate;
      EXPECT_GE(v.delayMs, said - 12.0);
      EXPECT_LE(v.delayMs, said + 23.3);
      // A sound server on a busy machine may drop one of these short blocks (seen once
      // in many runs, with every other test running beside it); vokari missing its
      // deadlines would lose many.
      EXPECT_LE(v.silentRuns, 1u);
    }
    EXPECT_GT(v.levelDb, kHoldsDeadlines ? -20.0 : -35.0);
    EXPECT_LT(v.levelDb, 20.0);
    ASSERT_TRUE(sendKeysToVokari({"q"}));
    EXPECT_EQ(vokari.finish(10s).exitStatus, 0);
  }
}

// The devices by their descriptions: the list shows each of the rig's devices once, a
// choice by a part of the name plays the voice, a bad one names what exists.
TEST(VokariPulse, ListsAndChoosesDevices) {
  HeadlessEnv display({"--no-jack"});
  enter(display);
  OwnPulse pulse;
  ASSERT_TRUE(pulse.ok());
  std::vector<std::string> noDisplay = pulse.env();
  noDisplay.push_back("DISPLAY=");
  ProcessResult list = runProcess({builtProgram("vokari"), "--list-devices"}, 30s, noDisplay);
  EXPECT_EQ(list.exitStatus, 0) << list.err;
  for (const char* line : {"pulse 0: 'vokari-test-microphone' (1 in, 0 out, 22050 Hz, default input)\n",
                                  "pulse 1: 'vokari-test-speaker' (0 in, 1 out, 22050 Hz, default output)\n",
                                  ": 'vokari-test-bench' (0 in, 2 out, 22050 Hz)\n",
                                  ": 'Monitor of vokari-test-speaker' (1 in, 0 out, 22050 Hz)\n"})
    EXPECT_EQ(count(list.out, line), 1u) << line << list.out;

  ProcessResult bad = runProcess({builtProgram("vokari"), "--api=pulse", "--input=nothing"}, 30s, vokariEnv(pulse));
  EXPECT_EQ(bad.exitStatus, 253) << bad.err;
  EXPECT_NE(bad.err.find("vokari: PulseAudio has no capture device named 'nothing'; the capture devices are: 0 "
                         "'vokari-test-microphone', "),
            std::string::npos)
      << bad.err;

  RunningProcess vokari({builtProgram("vokari"), "--api=pulse", "--input=microphone", "--output=test-speaker"},
                        vokariEnv(pulse));
  ASSERT_TRUE(vokari.waitForErr("vokari: PulseAudio at 22050 Hz", 20s)) << vokari.errSoFar();
  std::this_thread::sleep_for(1500ms);
  expectVoice(checkVoice(playAndRecord(pulse, speech(), 1000ms), 1024), "with the devices chosen by name");
  ASSERT_TRUE(sendKeysToVokari({"q"}));
  EXPECT_EQ(vokari.finish(10s).exitStatus, 0);
}

// ALSA's default device routed to the server (the pulse plugin), as when vokari is asked
// for ALSA: vokari's own ALSA client paces its callbacks on the playback's clock, so the
// voice comes through without silent blocks and with the delay its start-up line names
// (the playback's cushion and the device's fragments on top of vokari's two blocks) — on
// its own, and beside another low-latency client that runs on the server from before
// vokari starts (the server then works in short fragments from the first block on).
const std::string kAlsaLine = "vokari: ALSA at 22050 Hz, blocks of 1024 samples; input to output 139.3 ms\n";
constexpr double kAlsaExtraMs = 1024.0 * 1000.0 / kRate + 2 * 256.0 * 1000.0 / kRate;
// After the server was killed and started again the path may keep a block more (measured:
// 197.4 ms once the trim's window has passed).
const SoundPath kAlsaPath = {"ALSA", kAlsaExtraMs, 1024.0 * 1000.0 / kRate};

TEST(VokariPulse, AlsaThroughThePulsePlugin) {
  struct Case {
    const char* name;
    std::vector<std::string> beside;  // a client running from before vokari starts, or none
    std::vector<std::string> args;    // vokari's options beyond --api=alsa
    std::string line;                 // its start-up line
    double extraMs;                   // what the path adds to vokari's blocks, at most
    std::size_t block;
  };
  const std::vector<std::string> twentyMs = {"/usr/bin/pacat", "-d", "feed", "--channels=1", "--format=float32le",
                                             "--rate=" + std::to_string(kRate), "--raw", "--latency-msec=20",
                                             "/dev/zero"};
  // Direct mode: one block of 2048 (the same 92.9 ms of vokari's own), the same cushion,
  // and a whole block of the path's own.
  const double directExtraMs = (512.0 + 2048.0) * 1000.0 / kRate + 2 * 256.0 * 1000.0 / kRate;
  const std::vector<Case> cases = {
      {"through ALSA's pulse plugin", {}, {}, kAlsaLine, kAlsaExtraMs, 1024},
      {"through ALSA's pulse plugin, beside a 20-ms client", twentyMs, {}, kAlsaLine, kAlsaExtraMs, 1024},
      {"through ALSA's pulse plugin in direct mode, beside a 20-ms client", twentyMs, {"--ola0"},
       "vokari: ALSA at 22050 Hz, blocks of 2048 samples; input to output 209.0 ms\n", directExtraMs, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessEnv display({"--no-jack"});
    enter(display);
    OwnPulse pulse;
    ASSERT_TRUE(pulse.ok());
    std::unique_ptr<RunningProcess> beside;
    if (!c.beside.empty()) {
      beside = std::make_unique<RunningProcess>(c.beside, pulse.env());
      std::this_thread::sleep_for(500ms);
      ASSERT_TRUE(beside->running()) << "the client beside vokari did not start";
    }
    std::vector<std::string> argv = {builtProgram("vokari"), "--api=alsa"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunningProcess vokari(argv, vokariEnv(pulse));
    ASSERT_TRUE(vokari.waitForErr(kHelpEnd, 20s)) << vokari.errSoFar();
    ASSERT_TRUE(vokari.waitForErr(c.line, 10s)) << vokari.errSoFar();
    std::this_thread::sleep_for(1500ms);
    const double cpu0 = cpuSeconds(vokari.pid());
    const auto t0 = std::chrono::steady_clock::now();
    const Recording rec = playAndRecord(pulse, speech(), 1000ms);
    std::printf("[ measured ] ALSA (pulse plugin) running: vokari uses %.1f %% of a core\n",
                100.0 * (cpuSeconds(vokari.pid()) - cpu0) /
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    expectVoice(checkVoice(rec, c.block), c.name, SoundPath{"ALSA", c.extraMs});
    if (beside) {
      EXPECT_TRUE(beside->running()) << "the client beside vokari ended early";
    }
    ASSERT_TRUE(sendKeysToVokari({"q"}));
    ProcessResult r = vokari.finish(10s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("RtApi"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;
    EXPECT_EQ(count(r.err, kStopped), 0u) << r.err;
    if (beside) {
      beside->signal(SIGTERM);
      beside->finish(5s);
    }
  }
}

// The ALSA client keeps the RtAudio path's duties: devices by the numbers and names of
// --list-devices (a bad one names what exists), --record at the stream's rate, and the
// carrier's second input channel.
TEST(VokariPulse, AlsaChoosesDevicesRecordsAndTakesTheCarrier) {
  HeadlessEnv display({"--no-jack"});
  enter(display);
  OwnPulse pulse;
  ASSERT_TRUE(pulse.ok());
  std::vector<std::string> noDisplay = pulse.env();
  noDisplay.push_back("DISPLAY=");
  ProcessResult list = runProcess({builtProgram("vokari"), "--list-devices"}, 30s, noDisplay);
  EXPECT_EQ(list.exitStatus, 0) << list.err;
  EXPECT_NE(list.out.find("alsa 0: 'default' ("), std::string::npos) << list.out;

  ProcessResult bad = runProcess({builtProgram("vokari"), "--api=alsa", "--input=nothing"}, 30s, vokariEnv(pulse));
  EXPECT_EQ(bad.exitStatus, 253) << bad.err;
  EXPECT_NE(bad.err.find("vokari: ALSA has no capture device named 'nothing'; the capture devices are: 0 'default'\n"),
            std::string::npos)
      << bad.err;
  ProcessResult badIndex = runProcess({builtProgram("vokari"), "--api=alsa", "--output=7"}, 30s, vokariEnv(pulse));
  EXPECT_EQ(badIndex.exitStatus, 253) << badIndex.err;
  EXPECT_NE(badIndex.err.find("vokari: ALSA has no playback device number 7; the playback devices are: 0 'default'\n"),
            std::string::npos)
      << badIndex.err;

  const std::string take = scratchPath(".wav");
  {
    RunningProcess vokari({builtProgram("vokari"), "--api=alsa", "--input=default", "--output=0", "--record=" + take},
                          vokariEnv(pulse));
    ASSERT_TRUE(vokari.waitForErr(kAlsaLine, 20s)) << vokari.errSoFar();
    std::this_thread::sleep_for(1500ms);
    expectVoice(checkVoice(playAndRecord(pulse, speech(), 1000ms), 1024), "with the devices chosen", kAlsaPath);
    ASSERT_TRUE(sendKeysToVokari({"q"}));
    EXPECT_EQ(vokari.finish(10s).exitStatus, 0);
    const WavData wav = readWav(take);
    EXPECT_EQ(wav.rate, kRate);
    ASSERT_EQ(wav.channels, 2);
    // At the stream's rate: the speech on the input channel lasts as long as it did when
    // it was played (from its first to its last sample above the noise).
    auto span = [](const std::vector<float>& x, std::size_t stride, std::size_t offset) {
      std::size_t first = 0, last = 0;
      bool seen = false;
      for (std::size_t i = offset, n = 0; i < x.size(); i += stride, ++n)
        if (std::fabs(x[i]) > 1e-3f) {
          if (!seen) first = n;
          seen = true;
          last = n;
        }
      return seen ? last - first : 0;
    };
    const std::vector<float> played = speech();
    const double want = static_cast<double>(span(played, 1, 0));
    const double got = static_cast<double>(span(wav.samples, 2, 1));
    EXPECT_NEAR(got / want, 1.0, 0.02) << got << " recorded input samples for " << want << " played";
  }
  std::remove(take.c_str());

  RunningProcess carrier({builtProgram("vokari"), "--api=alsa", "--carrier"}, vokariEnv(pulse));
  ASSERT_TRUE(carrier.waitForErr(kAlsaLine, 20s)) << carrier.errSoFar();
  std::this_thread::sleep_for(1000ms);
  ASSERT_TRUE(sendKeysToVokari({"q"}));
  ProcessResult r = carrier.finish(10s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(count(r.err, kStopped), 0u) << r.err;
}

// vokari (`argv`, saying `line` at start) on a server that is killed and started again:
// one line each way, close to no CPU meanwhile, the window still takes keys, and the voice
// plays again with the path's delay (`path`: its name in the figures, what it adds to
// vokari's blocks).
// `settle`: how long the stream runs after it is back before the voice is played.
void survivesTheServerBeingKilledAndRestarted(const std::vector<std::string>& argv, const std::string& line,
                                              const SoundPath& path, std::chrono::milliseconds settle = 1000ms) {
  HeadlessEnv display({"--no-jack"});
  enter(display);
  OwnPulse pulse;
  ASSERT_TRUE(pulse.ok());
  RunningProcess vokari(argv, vokariEnv(pulse));
  ASSERT_TRUE(vokari.waitForErr(kHelpEnd, 20s)) << vokari.errSoFar();
  ASSERT_TRUE(vokari.waitForErr(line, 10s)) << vokari.errSoFar();
  std::this_thread::sleep_for(1500ms);

  ASSERT_TRUE(pulse.kill());
  EXPECT_TRUE(vokari.waitForErr(kStopped, 3s)) << vokari.errSoFar();
  // While the server is gone: no flood, and close to no CPU.
  const double cpu0 = cpuSeconds(vokari.pid());
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double share = (cpuSeconds(vokari.pid()) - cpu0) / seconds;
  std::printf("[ measured ] %s gone: vokari uses %.1f %% of a core (goal: under 10 %%)\n", path.label,
              100.0 * share);
  EXPECT_LT(share, 0.10);
  ASSERT_TRUE(vokari.running());
  const std::size_t helps = count(vokari.errSoFar(), kHelpEnd);
  ASSERT_TRUE(sendKeysToVokari({"h"}));  // the window still takes keys
  for (int i = 0; i < 30 && count(vokari.errSoFar(), kHelpEnd) == helps; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_GT(count(vokari.errSoFar(), kHelpEnd), helps);

  ASSERT_TRUE(pulse.revive());
  const auto revived = std::chrono::steady_clock::now();
  EXPECT_TRUE(vokari.waitForErr(kBack, 5s)) << vokari.errSoFar();
  std::printf("[ measured ] %s back: the stream runs again after %.1f s\n", path.label,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - revived).count());
  std::this_thread::sleep_for(settle);
  const Recording rec = playAndRecord(pulse, speech(), 1000ms);
  expectVoice(checkVoice(rec, 1024), "after the restart", path, true);

  ASSERT_TRUE(sendKeysToVokari({"q"}));
  ProcessResult r = vokari.finish(10s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(count(r.err, kStopped), 1u) << r.err;
  EXPECT_EQ(count(r.err, kBack), 1u) << r.err;
  EXPECT_EQ(r.err.find("RtApi"), std::string::npos) << r.err.substr(0, 2000);
  EXPECT_LT(r.err.size(), 4000u);  // the help text twice and a few lines, no flood
}

TEST(VokariPulse, SurvivesTheServerBeingKilledAndRestarted) {
  survivesTheServerBeingKilledAndRestarted(vokariArgs(), streamLine(), soundPath());
}

// The same through ALSA's pulse plugin: vokari's ALSA client finds the server gone, and
// its stream is opened again once the server is back.
TEST(VokariPulse, AlsaSurvivesTheServerBeingKilledAndRestarted) {
  // A fresh server's first capture reaches the plugin late, and what it leaves waiting is
  // trimmed only after about 3 s: the voice is played once that has passed.
  survivesTheServerBeingKilledAndRestarted({builtProgram("vokari"), "--api=alsa"}, kAlsaLine, kAlsaPath, 4000ms);
}

// While the server is gone, 'q' and the window's close button end vokari with status 0.
TEST(VokariPulse, QuitsWhileTheServerIsGone) {
  for (bool byCloseButton : {false, true}) {
    SCOPED_TRACE(byCloseButton ? "close button" : "'q'");
    HeadlessEnv display({"--no-jack"});
    enter(display);
    OwnPulse pulse;
    ASSERT_TRUE(pulse.ok());
    RunningProcess vokari(vokariArgs(), vokariEnv(pulse));
    ASSERT_TRUE(vokari.waitForErr(streamLine(), 20s)) << vokari.errSoFar();
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(pulse.kill());
    EXPECT_TRUE(vokari.waitForErr(kStopped, 3s)) << vokari.errSoFar();
    std::this_thread::sleep_for(1500ms);  // a reopen attempt or two
    if (byCloseButton) {
      bool sent = false;
      for (int attempt = 0; attempt < 50 && !sent; ++attempt) {
        sent = runProcess({builtProgram("tests/close_window"), "vokari"}, 5s).exitStatus == 0;
        if (!sent) std::this_thread::sleep_for(100ms);
      }
      ASSERT_TRUE(sent);
    } else {
      ASSERT_TRUE(sendKeysToVokari({"q"}));
    }
    ProcessResult r = vokari.finish(10s);
    EXPECT_FALSE(r.timedOut) << r.err;
    EXPECT_EQ(r.termSignal, 0) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err.find("RtApi"), std::string::npos) << r.err;
  }
}

}  // namespace
