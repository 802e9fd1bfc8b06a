// The live program when the sound server misbehaves: killed while vokari runs, stopped
// for a while and continued, or not fitting at start-up; and when the MIDI device goes
// away after vokari has opened it. vokari must say what happened,
// keep handling its window (the 'q' key and the close button still end it with status 0),
// pick up again when blocks come back, and never crash or hang. Each case runs its own
// JACK server (tests/env/headless start) so it can kill or stop it; the display is the
// one this test runs in.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/wait_for.h"
#include "tests/support/speech.h"

namespace {

using namespace std::chrono_literals;

const std::string kStopped = "vokari: the audio stream stopped; waiting for it to come back\n";
const std::string kHelpEnd = "'q' - quit\n";
const std::string kBack = "vokari: the audio stream is back\n";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOneStallOnly = false;
#else
constexpr bool kOneStallOnly = true;
#endif

// A JACK server of this test's own, stopped when the object goes.
class OwnJack {
 public:
  OwnJack(int rate = 22050, int period = 1024) {
    const std::string headless = std::string(VOKARI_SOURCE_DIR) + "/tests/env/headless";
    // Other servers may be starting or stopping on a busy machine: try a few times.
    for (int attempt = 0; attempt < 5 && state_.empty(); ++attempt) {
      ProcessResult r = runProcess({headless, "start", "--no-display", "--rate", std::to_string(rate),
                                    "--period", std::to_string(period)},
                                   60s);
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);) {
        const std::string server = "export JACK_DEFAULT_SERVER=";
        if (line.rfind(server, 0) == 0) name_ = line.substr(server.size(), line.find(' ', server.size()) - server.size());
        if (line.rfind("VOKARI_HEADLESS_STATE=", 0) == 0) state_ = line.substr(22);
      }
      if (state_.empty()) std::this_thread::sleep_for(3s);
    }
    std::ifstream state(state_);
    for (std::string line; std::getline(state, line);)
      if (line.rfind("jack_pid=", 0) == 0) pid_ = std::stoi(line.substr(9));
  }
  ~OwnJack() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    if (!state_.empty())
      runProcess({std::string(VOKARI_SOURCE_DIR) + "/tests/env/headless", "stop", state_}, 30s);
  }
  bool ok() const { return pid_ > 0 && !name_.empty(); }
  const std::string& name() const { return name_; }
  std::vector<std::string> env() const { return {"JACK_DEFAULT_SERVER=" + name_, "JACK_NO_START_SERVER=1"}; }
  void signal(int sig) { ::kill(pid_, sig); }

 private:
  std::string name_, state_;
  int pid_ = -1;
};

std::string speechFile() {
  static const std::string path = [] {
    std::string p = scratchPath(".raw");
    writeFloatFile(p, loadSpeech("hts1a", 22050));
    return p;
  }();
  return path;
}

// The load client's count of played blocks with the voice in them, from its status lines.
long loudBlocks(const RunningProcess& client) {
  const std::string err = client.errSoFar();
  const std::size_t at = err.rfind(" loud ");
  return at == std::string::npos ? 0 : std::stol(err.substr(at + 6));
}

bool closeWindow() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (runProcess({builtProgram("tests/close_window"), "vokari"}, 5s).exitStatus == 0) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

void expectCleanEnd(RunningProcess& vokari) {
  ProcessResult r = vokari.finish(10s);
  EXPECT_FALSE(r.timedOut) << r.err;
  EXPECT_EQ(r.termSignal, 0) << r.err;
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

// The server is killed under a running vokari: one line says so, the window still takes
// keys and its close button, and the end is orderly.
TEST(StreamFaults, ServerKilledWhileRunning) {
  for (bool byCloseButton : {false, true}) {
    SCOPED_TRACE(byCloseButton ? "close button" : "'q'");
    OwnJack jack;
    ASSERT_TRUE(jack.ok());
    RunningProcess vokari({builtProgram("vokari")}, jack.env());
    ASSERT_TRUE(vokari.waitForErr(kHelpEnd, 20s)) << vokari.errSoFar();
    {
      // The voice comes through: the stream and the frame cycle run.
      RunningProcess client({builtProgram("tests/load_client"), "--speech", speechFile(),
                             "--status-every", "0.2"},
                            jack.env());
      ASSERT_TRUE(waitFor([&] { return loudBlocks(client) > 10; }, 20s)) << client.errSoFar();
      EXPECT_EQ(count(vokari.errSoFar(), kStopped), 0u);
      jack.signal(SIGKILL);
      client.finish(5s);  // the server took it along
    }
    EXPECT_TRUE(vokari.waitForErr(kStopped, 3s)) << vokari.errSoFar();
    std::this_thread::sleep_for(1s);  // cycles go on giving up, silently
    ASSERT_TRUE(vokari.running());
    // Events are still handled: 'h' prints the help again.
    const std::size_t helps = count(vokari.errSoFar(), kHelpEnd);
    ASSERT_TRUE(sendKeysToVokari({"h"}));
    EXPECT_TRUE(waitFor([&] { return count(vokari.errSoFar(), kHelpEnd) > helps; }, 3s));
    EXPECT_EQ(count(vokari.errSoFar(), kStopped), 1u);
    if (byCloseButton)
      ASSERT_TRUE(closeWindow());
    else
      ASSERT_TRUE(sendKeysToVokari({"q"}));
    expectCleanEnd(vokari);
  }
}

// The server is killed and a new one starts under the same name: vokari says the stream
// stopped, sleeps meanwhile (it tries to reopen about once a second), says when it is back,
// and plays the voice again on its own; 'q' ends it with status 0.
TEST(StreamFaults, ServerKilledAndStartedAgain) {
  // A sanitizer build restarting a server of its own on a busy machine misses the
  // deadlines this test counts on (its CPU figure and the load client's timing); the
  // restart under sanitizers is covered by the PulseAudio test (e2e_pulse).
  if (!kOneStallOnly) GTEST_SKIP() << "ordinary builds only";
  OwnJack jack;
  ASSERT_TRUE(jack.ok());
  RunningProcess vokari({builtProgram("vokari")}, jack.env());
  ASSERT_TRUE(vokari.waitForErr(kHelpEnd, 20s)) << vokari.errSoFar();
  {
    RunningProcess client({builtProgram("tests/load_client"), "--speech", speechFile(), "--status-every", "0.2"},
                          jack.env());
    ASSERT_TRUE(waitFor([&] { return loudBlocks(client) > 10; }, 20s)) << client.errSoFar();
    jack.signal(SIGKILL);
    client.finish(5s);
  }
  EXPECT_TRUE(vokari.waitForErr(kStopped, 3s)) << vokari.errSoFar();
  const double cpu0 = cpuSeconds(vokari.pid());
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  const double share =
      (cpuSeconds(vokari.pid()) - cpu0) / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("[ measured ] JACK gone: vokari uses %.1f %% of a core (goal: under 10 %%)\n", 100.0 * share);
  EXPECT_LT(share, 0.10);

  // A new server under the same name (a killed one may linger a moment: retry). A new
  // server is given up on only when it has ended by itself: one that is merely slow to
  // answer on a loaded machine may already have vokari as a client, and stopping it would
  // make the stream stop and come back twice.
  std::unique_ptr<RunningProcess> server;
  for (int attempt = 0; attempt < 20 && !server; ++attempt) {
    server = std::make_unique<RunningProcess>(
        std::vector<std::string>{"/usr/bin/jackd", "-n", jack.name(), "--no-realtime", "-t", "5000", "-d", "dummy",
                                 "-r", "22050", "-p", "1024", "-C", "1", "-P", "1"});
    const bool up = waitFor([&] {
      return !server->running() ||
             runProcess({"/usr/bin/jack_lsp"}, 5s, jack.env()).out.find("system:playback_1") != std::string::npos;
    }, 15s) && server->running();
    if (!up) {
      server->signal(SIGTERM);
      server->finish(5s);
      server.reset();
      std::this_thread::sleep_for(500ms);
    }
  }
  ASSERT_TRUE(server);
  EXPECT_TRUE(vokari.waitForErr(kBack, 5s)) << vokari.errSoFar();
  {
    RunningProcess client({builtProgram("tests/load_client"), "--speech", speechFile(), "--status-every", "0.2"},
                          jack.env());
    EXPECT_TRUE(waitFor([&] { return loudBlocks(client) > 10; }, 20s)) << client.errSoFar();
    client.signal(SIGTERM);
    client.finish(5s);
  }
  ASSERT_TRUE(sendKeysToVokari({"q"}));
  expectCleanEnd(vokari);
  const std::string err = vokari.errSoFar();
  EXPECT_EQ(count(err, kStopped), 1u) << err;
  EXPECT_EQ(count(err, kBack), 1u) << err;
  server->signal(SIGTERM);
  server->finish(10s);
}

// The server stops for a while (SIGSTOP): vokari reports the stall once and stays
// responsive; it plays the voice again once the server goes on, and 'q' or the close
// button end it with status 0 also while the server is still stopped (the stream cannot
// be stopped then: the exit must not wait for a server that does not answer).
TEST(StreamFaults, ServerStalled) {
  enum class End { ResumeThenQuit, QuitDuringStall, CloseDuringStall };
  for (End end : {End::ResumeThenQuit, End::QuitDuringStall, End::CloseDuringStall}) {
    SCOPED_TRACE(end == End::ResumeThenQuit ? "resume, then 'q'" : end == End::QuitDuringStall ? "'q' in the stall" : "close in the stall");
    OwnJack jack;
    ASSERT_TRUE(jack.ok());
    RunningProcess vokari({builtProgram("vokari")}, jack.env());
    ASSERT_TRUE(vokari.waitForErr(kHelpEnd, 20s)) << vokari.errSoFar();
    RunningProcess client({builtProgram("tests/load_client"), "--speech", speechFile(), "--status-every", "0.2"},
                          jack.env());
    ASSERT_TRUE(waitFor([&] { return loudBlocks(client) > 10; }, 20s)) << client.errSoFar();

    jack.signal(SIGSTOP);
    EXPECT_TRUE(vokari.waitForErr(kStopped, 3s)) << vokari.errSoFar();
    const std::size_t helps = count(vokari.errSoFar(), kHelpEnd);
    ASSERT_TRUE(sendKeysToVokari({"h"}));
    EXPECT_TRUE(waitFor([&] { return count(vokari.errSoFar(), kHelpEnd) > helps; }, 3s));
    if (end == End::ResumeThenQuit) {
      const long before = loudBlocks(client);
      jack.signal(SIGCONT);
      // About 21 blocks a second: well over 10 in two seconds once the cycle has resumed.
      EXPECT_TRUE(waitFor([&] { return loudBlocks(client) > before + 10; }, 4s)) << client.errSoFar();
      ASSERT_TRUE(sendKeysToVokari({"q"}));
    } else if (end == End::QuitDuringStall) {
      ASSERT_TRUE(sendKeysToVokari({"q"}));
    } else {
      ASSERT_TRUE(closeWindow());
    }
    EXPECT_EQ(count(vokari.errSoFar(), kStopped), 1u);
    expectCleanEnd(vokari);
    jack.signal(SIGCONT);
    client.signal(SIGTERM);
    client.finish(5s);
  }
}

// The server changes its period under a running vokari: a period that fits is adopted
// (one line), and the voice goes on without a stall; one that does not fit gets its line and
// the stall; back at a period that fits, the voice is back.
TEST(StreamFaults, ServerChangesItsPeriod) {
  OwnJack jack;
  ASSERT_TRUE(jack.ok());
  RunningProcess vokari({builtProgram("vokari")}, jack.env());
  ASSERT_TRUE(vokari.waitForErr(kHelpEnd, 20s)) << vokari.errSoFar();
  RunningProcess client({builtProgram("tests/load_client"), "--speech", speechFile(), "--status-every", "0.2"},
                        jack.env());
  ASSERT_TRUE(waitFor([&] { return loudBlocks(client) > 10; }, 20s)) << client.errSoFar();
  struct Change {
    int period;
    std::string line;  // what vokari says
    bool voice;        // whether the voice goes on
  };
  const std::vector<Change> changes = {
      {512, "vokari: the audio device now gives blocks of 512 samples\n", true},
      {256, "vokari: the audio device now gives blocks of 256 samples\n", true},
      {2048, "vokari: the audio device grants blocks of 2048 samples; overlap-add mode needs blocks of 51 to 1024 samples\n" + kStopped, false},
      {1024, "vokari: the audio device now gives blocks of 1024 samples\n", true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE("period " + std::to_string(change.period));
    ProcessResult changed = runProcess({"/usr/bin/jack_bufsize", std::to_string(change.period)}, 10s, jack.env());
    EXPECT_EQ(changed.exitStatus, 0) << changed.err;
    EXPECT_TRUE(vokari.waitForErr(change.line, 5s)) << vokari.errSoFar();
    const long before = loudBlocks(client);
    // The load client counts its own periods: at 256 samples about 86 a second.
    const bool flowing = waitFor([&] { return loudBlocks(client) > before + 10; }, 3s);
    EXPECT_EQ(flowing, change.voice) << client.errSoFar();
  }
  const std::string err = vokari.errSoFar();
  EXPECT_EQ(count(err, kStopped), 1u) << err;  // only the period that does not fit
  EXPECT_EQ(count(err, "vokari: the audio stream is back\n"), 1u) << err;
  EXPECT_EQ(count(err, "now gives blocks of 512"), 1u) << err;
  ASSERT_TRUE(sendKeysToVokari({"q"}));
  expectCleanEnd(vokari);
  client.signal(SIGTERM);
  client.finish(5s);
}

// Servers that do not fit at start-up: clear messages and status -3 (255 - 2), no crash.
TEST(StreamFaults, UnfitServerAtStartUp) {
  struct Run {
    std::vector<std::string> args;
    std::string expected;  // a line the messages must hold
  };
  struct Server {
    int rate, period;
    std::vector<Run> runs;
  };
  const std::string blocks4096 = "vokari: the audio device grants blocks of 4096 samples";
  const std::vector<Server> servers = {
      {48000, 1024, {{{"--srate22050"}, "vokari: the JACK server runs at 48000 Hz, not at the 22050 Hz that --srate asks for\n"
                                         "error: cannot open audio device for capture/playback...\n"}}},
      {22050, 4096, {{{}, blocks4096}, {{"--ola0"}, blocks4096}}},
      {22050, 32, {{{}, "vokari: the audio device grants blocks of 32 samples"}}},
  };
  for (const auto& server : servers) {
    OwnJack jack(server.rate, server.period);
    ASSERT_TRUE(jack.ok());
    for (const auto& run : server.runs) {
      SCOPED_TRACE("rate " + std::to_string(server.rate) + ", period " + std::to_string(server.period) +
                   (run.args.empty() ? "" : ", " + run.args[0]));
      std::vector<std::string> argv = {builtProgram("vokari")};
      argv.insert(argv.end(), run.args.begin(), run.args.end());
      ProcessResult r = runProcess(argv, 30s, jack.env());
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.termSignal, 0);
      EXPECT_EQ(r.exitStatus, 253);
      EXPECT_NE(r.err.find(run.expected), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("vokari: error initializing audio, exiting...\n"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

// The MIDI keyboard goes away after 'm' has opened it (its port is unregistered): the
// voice plays on, 'm' goes on toggling, 'q' ends the run as always.
TEST(MidiFaults, DeviceDisappearsAfterOpening) {
  RunningProcess vokari({builtProgram("vokari")});
  ASSERT_TRUE(vokari.waitForErr(kHelpEnd, 20s)) << vokari.errSoFar();
  RunningProcess client({builtProgram("tests/load_client"), "--speech", speechFile(), "--midi-rate", "20",
                         "--status-every", "0.2", "--drop-midi-after", "5"});
  ASSERT_TRUE(waitFor([&] { return loudBlocks(client) > 10; }, 20s)) << client.errSoFar();
  ASSERT_TRUE(sendKeysToVokari({"m"}));
  ASSERT_TRUE(vokari.waitForErr("\nusing MIDI input as pitch\n", 5s)) << vokari.errSoFar();
  ASSERT_TRUE(waitFor([&] { return client.errSoFar().find("MIDI port gone") != std::string::npos; }, 10s));
  const long before = loudBlocks(client);
  EXPECT_TRUE(waitFor([&] { return loudBlocks(client) > before + 20; }, 5s))
      << client.errSoFar() << vokari.errSoFar();
  ASSERT_TRUE(sendKeysToVokari({"m", "m"}));
  EXPECT_TRUE(vokari.waitForErr("not using MIDI input as pitch\nusing MIDI input as pitch\n", 5s))
      << vokari.errSoFar();
  ASSERT_TRUE(vokari.running());
  ASSERT_TRUE(sendKeysToVokari({"q"}));
  ProcessResult r = vokari.finish(10s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.err.find("cannot open MIDI input"), std::string::npos) << r.err;
  client.signal(SIGTERM);
  client.finish(5s);
}

}  // namespace
