// The command line: number reading, the two options, their messages, the help text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_line.h"
#include "support/capture_stderr.h"

namespace {

struct NumberCase {
  const char* text;
  std::uint32_t value;
};

// The table pins down the parsing rule: leading blanks are skipped, one sign may follow, and
// digits are read up to the first other character. Text without digits at that point gives 0, and
// larger values wrap to 32 bits, so "-100" becomes 4294967296 - 100.
TEST(ReadArgumentNumber, FollowsTheCommandLineRule) {
  const NumberCase cases[] = {
      {"44100", 44100u},
      {"", 0u},
      {"x", 0u},
      {"=44100", 0u},
      {"  \t 22050", 22050u},
      {"+8000", 8000u},
      {"-100", 4294967196u},  // modulo 2^32
      {"-0", 0u},
      {"12abc", 12u},
      {"4294967295", 4294967295u},
      {"4294967296", 0u},                  // one past the range wraps
      {"4294967297", 1u},
      {"99999999999999999999", 1661992959u},  // 10^20 - 1 modulo 2^32
      {"- 5", 0u},                          // the sign must touch the digits
      {"--5", 0u},
  };
  // The quotes in the failure message make empty text and leading blanks visible.
  for (const auto& c : cases) EXPECT_EQ(readArgumentNumber(c.text), c.value) << '"' << c.text << '"';
}

// One run of the parser: `args` leaves out the program name, the rate and ola fields are the state
// expected in `app` afterwards, and `err` is the complete stderr text.
struct LineCase {
  std::vector<const char*> args;
  CommandLineResult result;
  std::uint32_t sampleRate;
  bool olaEnabled;
  std::string err;
};

// The rate must be attached to its option: in "--srate" "44100" the option's own number is empty,
// reads as 0 and is refused. "--srate-100" passes because it wraps to a nonzero value. When an
// option is repeated the last one wins, but each --ola still prints its message.
TEST(ReadCommandLine, OptionsAndMessages) {
  const std::string usage = "usage: vokari --srate<N>\n";
  const std::string invalid0 = "vokari: invalid sample rate '0'...\n" + usage;
  const std::vector<LineCase> cases = {
      {{}, CommandLineResult::Run, 22050, true, ""},
      {{"--srate44100"}, CommandLineResult::Run, 44100, true, ""},
      {{"--srate", "44100"}, CommandLineResult::ExitInvalidSampleRate, 0, true, invalid0},
      {{"--srate=44100"}, CommandLineResult::ExitInvalidSampleRate, 0, true, invalid0},
      {{"--srate0"}, CommandLineResult::ExitInvalidSampleRate, 0, true, invalid0},
      {{"--srate-100"}, CommandLineResult::Run, 4294967196u, true, ""},
      {{"--ola"}, CommandLineResult::Run, 22050, false, "vokari: NOT performing ola...\n"},
      {{"--ola1"}, CommandLineResult::Run, 22050, true, "vokari: performing ola...\n"},
      {{"--ola0"}, CommandLineResult::Run, 22050, false, "vokari: NOT performing ola...\n"},
      {{"--olaX"}, CommandLineResult::Run, 22050, false, "vokari: NOT performing ola...\n"},
      {{"--ola1", "--ola0"}, CommandLineResult::Run, 22050, false,
       "vokari: performing ola...\nvokari: NOT performing ola...\n"},
      {{"-x", "srate", "ola"}, CommandLineResult::Run, 22050, true, ""},
      {{"--srate8000", "--srate16000"}, CommandLineResult::Run, 16000, true, ""},
      // The loop stops at the bad rate: a later --ola is never read.
      {{"--srate", "--ola0"}, CommandLineResult::ExitInvalidSampleRate, 0, true, invalid0},
  };
  for (const auto& c : cases) {
    // `app` is shared by all rows. Without the reset, the 44100 set by one row would still be
    // there for the next row that expects 22050.
    resetAppState();
    std::vector<const char*> argv = {"vokari"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // A new capture for each row, started before the call, keeps one row's messages out of the
    // next row's text.
    CaptureStderr capture;
    CommandLineResult result = readCommandLine(static_cast<int>(argv.size()), argv.data());
    std::string err = capture.text();
    std::string label = argv.size() > 1 ? argv[1] : "(none)";
    EXPECT_EQ(result, c.result) << label;
    EXPECT_EQ(app.sampleRate, c.sampleRate) << label;
    EXPECT_EQ(app.olaEnabled, c.olaEnabled) << label;
    EXPECT_EQ(err, c.err) << label;
  }
  // Leaves the defaults behind for tests that run later in the same process.
  resetAppState();
}

TEST(ReadCommandLine, HelpPrintsUsageAndHelp) {
  const char* argv[] = {"vokari", "--help"};
  EXPECT_TRUE(wantsHelp(2, argv));
  // Neither a longer word that starts with --help nor the short -h counts as a request for help.
  const char* other[] = {"vokari", "--helpme", "-h"};
  EXPECT_FALSE(wantsHelp(3, other));
  CaptureStderr capture;
  EXPECT_EQ(readCommandLine(2, argv), CommandLineResult::ExitHelp);
  std::string err = capture.text();
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // usage line comes first.
  EXPECT_EQ(err.rfind("usage: vokari --srate<N>\n", 0), 0u);
  EXPECT_NE(err.find("'q' - quit\n"), std::string::npos);
}

// Entries 2 and 3 of the table are empty placeholders for lines whose wording is free; the rest
// must match exactly, including the empty last line.
TEST(PrintHelp, TheTwentySevenLines) {
  const std::string dashes(52, '-');
  const std::vector<std::string> expected = {
      dashes, "VOKARI <srate>", "", "", dashes,
      "'s' - toggle fullscreen",
      "'=' - increase pitch factor",
      "'-' - decrease pitch factor",
      "'p' - increase order",
      "'o' - decrease order",
      "'t' - toggle vocal tract",
      "'v' - select vocal tract rendering mode",
      "'g' - toggle using impulse train / glottal pulse",
      "'b' - toggle preemphasis and deemphasis filter",
      "'k' - (OLA only) clear buffer queue (0 delay)",
      "'m' - use MIDI input as pitch",
      "'w' - toggle wutrfall plot",
      "'d' - toggle dB plot for spectrum",
      "'f' - move spectrum + z",
      "'j' - move spectrum - z",
      "'e' - spacing more!",
      "'i' - spacing less!",
      "L, R mouse button - rotate left or right",
      "'h' - print this help message",
      "'q' - quit",
      dashes,
      "",
  };
  CaptureStderr capture;
  printHelp();
  std::string text = capture.text();
  std::vector<std::string> lines;
  size_t start = 0;
  // Cuts the text at each newline and moves `start` just past it, so "a\n\n" gives "a" and an
  // empty line. Text after the last newline is not collected, but it leaves `start` short of the
  // end, which the next check catches.
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  EXPECT_EQ(start, text.size()) << "every line ends with a newline";
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 2 || i == 3) {
      // Credits and where to read more: ours to word, but they name the program.
      EXPECT_FALSE(lines[i].empty()) << "line " << i + 1;
      continue;
    }
    EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  }
  EXPECT_NE(lines[2].find("vokari"), std::string::npos);
  EXPECT_NE(lines[3].find("README"), std::string::npos);
}

}  // namespace
