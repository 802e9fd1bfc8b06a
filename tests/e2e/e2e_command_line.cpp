// The real vokari under the private display and JACK server: command-line cases, their
// exit statuses and their exact standard-error lines; standard output stays empty.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace {

using namespace std::chrono_literals;

const std::string kUsage = "usage: vokari --srate<N>\n";
const std::string kInvalid0 = "vokari: invalid sample rate '0'...\n" + kUsage;

struct ExitCase {
  std::vector<std::string> args;
  int status;
  std::string err;
};

// Cases that end during start-up, before graphics or audio.
TEST(VokariCommandLine, InvalidRatesExitWithStatusOne) {
  const std::vector<ExitCase> cases = {
      {{"--srate0"}, 1, kInvalid0},
      {{"--srate", "44100"}, 1, kInvalid0},
      {{"--srate=44100"}, 1, kInvalid0},
      {{"--ola0", "--srate"}, 1, "vokari: NOT performing ola...\n" + kInvalid0},
      // The speech measures' values, refused with one line naming the range.
      {{"--max-formant=50000"}, 1, "vokari: --max-formant=50000: the maximum formant must be from 1000 to 20000 Hz\n"},
      {{"--pitch-ceiling=60", "--pitch-floor=80"}, 1,
       "vokari: --pitch-floor=80: the pitch floor must be below the pitch ceiling (60 Hz)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {builtProgram("vokari")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = runProcess(argv, 20s);
    EXPECT_FALSE(r.timedOut) << c.args[0];
    EXPECT_EQ(r.exitStatus, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

TEST(VokariCommandLine, HelpExitsZeroWithoutADisplay) {
  ProcessResult r = runProcess({builtProgram("vokari"), "--help"}, 10s, {"DISPLAY="});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err.rfind(kUsage, 0), 0u);
  EXPECT_NE(r.err.find("'q' - quit\n"), std::string::npos);
  for (const char* option : {"--max-formant=HZ", "--formants=N", "--pitch-floor=HZ", "--pitch-ceiling=HZ"})
    EXPECT_NE(r.err.find(option), std::string::npos) << option;
  EXPECT_EQ(r.out, "");
}

struct RunCase {
  std::vector<std::string> args;
  std::string linesBeforeHelp;
};

// Cases that start the program: the command-line lines come first, then the help text
// from the graphics set-up; 'q' ends the run with status 0.
TEST(VokariCommandLine, RunningCasesPrintTheirLinesThenTheHelp) {
  const std::vector<RunCase> cases = {
      {{}, ""},
      {{"--srate22050"}, ""},
      {{"--ola1"}, "vokari: performing ola...\n"},
      {{"--ola1", "--ola1"}, "vokari: performing ola...\nvokari: performing ola...\n"},
      {{"-x"}, ""},
  };
  const std::string help = vokariHelpText();
  ASSERT_FALSE(help.empty());
  for (const auto& c : cases) {
    std::vector<std::string> argv = {builtProgram("vokari")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    RunningProcess p(argv, drawingProgramEnv());
    ASSERT_TRUE(p.waitForErr("'q' - quit\n", 15s)) << label << ": " << p.errSoFar();
    ASSERT_TRUE(sendKeysToVokari({"q"})) << label;
    ProcessResult r = p.finish(15s);
    EXPECT_FALSE(r.timedOut) << label;
    EXPECT_EQ(r.exitStatus, 0) << label;
    EXPECT_EQ(r.err.rfind(c.linesBeforeHelp + help, 0), 0u) << label << ":\n" << r.err;
    EXPECT_EQ(r.out, "") << label;
  }
}

// Cases that read a rate the private server (22050 Hz) does not run at: the rate reaches
// the audio library unchanged (a negative number modulo 2^32), which refuses it, and
// start-up ends through main's audio-failure path with status 253 (-3).
TEST(VokariCommandLine, RatesTheServerDoesNotRunEndThroughTheAudioFailure) {
  struct AudioCase {
    std::vector<std::string> args;
    std::string linesBeforeHelp;
    std::string rate;
  };
  const std::vector<AudioCase> cases = {
      {{"--srate44100"}, "", "44100"},
      {{"--srate-100"}, "", "4294967196"},
      {{"--srate-100", "--ola0"}, "vokari: NOT performing ola...\n", "4294967196"},
      {{"--srate99999999999"}, "", "1215752191"},  // 99999999999 modulo 2^32
  };
  const std::string help = vokariHelpText();
  ASSERT_FALSE(help.empty());
  for (const auto& c : cases) {
    std::vector<std::string> argv = {builtProgram("vokari")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = runProcess(argv, 30s, drawingProgramEnv());
    const std::string expected =
        c.linesBeforeHelp + help + "vokari: the JACK server runs at 22050 Hz, not at the " + c.rate +
        " Hz that --srate asks for\n"
        "error: cannot open audio device for capture/playback...\n"
        "vokari: error initializing audio, exiting...\n";
    EXPECT_FALSE(r.timedOut) << c.args[0];
    EXPECT_EQ(r.exitStatus, 253) << c.args[0];
    EXPECT_EQ(r.err, expected) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

}  // namespace

namespace {

// Closing the window from the window system ends vokari as cleanly as 'q'.
TEST(VokariWindow, CloseButtonEndsWithStatusZero) {
  RunningProcess p({builtProgram("vokari")}, drawingProgramEnv());
  ASSERT_TRUE(p.waitForErr("'q' - quit\n", std::chrono::seconds(15))) << p.errSoFar();
  ProcessResult sent = ProcessResult{};
  for (int attempt = 0; attempt < 50; ++attempt) {
    sent = runProcess({builtProgram("tests/close_window"), "vokari"}, std::chrono::seconds(5));
    if (sent.exitStatus == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(sent.exitStatus, 0) << sent.err;
  ProcessResult r = p.finish(std::chrono::seconds(15));
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
