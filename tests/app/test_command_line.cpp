// The command line: number reading, the two options, their messages, the usage line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/app_state.h"
#include "app/command_line.h"
#include "tests/support/capture_stderr.h"

namespace {

struct NumberCase {
  const char* text;
  std::uint32_t value;
};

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
  for (const auto& c : cases) EXPECT_EQ(readArgumentNumber(c.text), c.value) << '"' << c.text << '"';
}

struct LineCase {
  std::vector<const char*> args;
  CommandLineResult result;
  std::uint32_t sampleRate;
  bool olaEnabled;
  std::string err;
};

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
    resetAppState();
    std::vector<const char*> argv = {"vokari"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CaptureStderr capture;
    CommandLineResult result = readCommandLine(static_cast<int>(argv.size()), argv.data());
    std::string err = capture.text();
    std::string label = argv.size() > 1 ? argv[1] : "(none)";
    EXPECT_EQ(result, c.result) << label;
    EXPECT_EQ(app.sampleRate, c.sampleRate) << label;
    EXPECT_EQ(app.olaEnabled, c.olaEnabled) << label;
    EXPECT_EQ(err, c.err) << label;
  }
  resetAppState();
}

// Only an argument that is exactly "--help" asks for help; the program answers it before
// the command line is read, so readCommandLine passes over it like any other argument.
TEST(ReadCommandLine, HelpIsAnsweredBeforeTheCommandLine) {
  const char* argv[] = {"vokari", "--help"};
  EXPECT_TRUE(wantsHelp(2, argv));
  const char* later[] = {"vokari", "--srate44100", "--help"};
  EXPECT_TRUE(wantsHelp(3, later));
  const char* other[] = {"vokari", "--helpme", "-h"};
  EXPECT_FALSE(wantsHelp(3, other));
  resetAppState();
  CaptureStderr capture;
  EXPECT_EQ(readCommandLine(2, argv), CommandLineResult::Run);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(app.sampleRate, 22050u);
}

// The device options: each sets its field; a bad value ends the reading with its line.
TEST(ReadCommandLine, DeviceOptions) {
  struct DeviceCase {
    std::vector<const char*> args;
    CommandLineResult result;
    AudioApi api;
    std::string input, output, name;  // "" for none (the defaults)
    bool autoConnect, sampleRateGiven;
    std::string err;
  };
  const std::vector<DeviceCase> cases = {
      {{}, CommandLineResult::Run, AudioApi::Any, "", "", "vokari", true, false, ""},
      {{"--srate48000"}, CommandLineResult::Run, AudioApi::Any, "", "", "vokari", true, true, ""},
      {{"--api=jack"}, CommandLineResult::Run, AudioApi::Jack, "", "", "vokari", true, false, ""},
      {{"--api=pulse"}, CommandLineResult::Run, AudioApi::Pulse, "", "", "vokari", true, false, ""},
      {{"--api=alsa", "--api=jack"}, CommandLineResult::Run, AudioApi::Jack, "", "", "vokari", true, false, ""},
      {{"--api=oss"}, CommandLineResult::ExitInvalidOption, AudioApi::Any, "", "", "vokari", true, false,
       "vokari: unknown audio interface 'oss' (jack, pulse or alsa)\n"},
      {{"--api="}, CommandLineResult::ExitInvalidOption, AudioApi::Any, "", "", "vokari", true, false,
       "vokari: unknown audio interface '' (jack, pulse or alsa)\n"},
      {{"--api", "jack"}, CommandLineResult::Run, AudioApi::Any, "", "", "vokari", true, false, ""},  // not the option
      {{"--input=2", "--output=speaker"}, CommandLineResult::Run, AudioApi::Any, "2", "speaker", "vokari", true, false, ""},
      {{"--input="}, CommandLineResult::ExitInvalidOption, AudioApi::Any, "", "", "vokari", true, false,
       "vokari: --input= needs a device number or a part of its name\n"},
      {{"--output="}, CommandLineResult::ExitInvalidOption, AudioApi::Any, "", "", "vokari", true, false,
       "vokari: --output= needs a device number or a part of its name\n"},
      {{"--name=talkbox", "--no-connect"}, CommandLineResult::Run, AudioApi::Any, "", "", "talkbox", false, false, ""},
      {{"--name="}, CommandLineResult::ExitInvalidOption, AudioApi::Any, "", "", "vokari", true, false,
       "vokari: --name= needs a JACK client name\n"},
      // The options keep the rate and overlap-add lines as they were.
      {{"--ola0", "--name=x", "--srate"}, CommandLineResult::ExitInvalidSampleRate, AudioApi::Any, "", "", "x", true,
       false, "vokari: NOT performing ola...\nvokari: invalid sample rate '0'...\nusage: vokari --srate<N>\n"},
  };
  for (const auto& c : cases) {
    resetAppState();
    std::vector<const char*> argv = {"vokari"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const std::string label = argv.size() > 1 ? argv[1] : "(none)";
    CaptureStderr capture;
    EXPECT_EQ(readCommandLine(static_cast<int>(argv.size()), argv.data()), c.result) << label;
    EXPECT_EQ(capture.text(), c.err) << label;
    EXPECT_EQ(app.audioApi, c.api) << label;
    EXPECT_EQ(app.inputDevice ? std::string(app.inputDevice) : "", c.input) << label;
    EXPECT_EQ(app.outputDevice ? std::string(app.outputDevice) : "", c.output) << label;
    EXPECT_EQ(std::string(app.clientName), c.name) << label;
    EXPECT_EQ(app.autoConnect, c.autoConnect) << label;
    EXPECT_EQ(app.sampleRateGiven, c.sampleRateGiven) << label;
  }
  resetAppState();
  const char* list[] = {"vokari", "--ola0", "--list-devices"};
  EXPECT_TRUE(wantsDeviceList(3, list));
  const char* near[] = {"vokari", "--list-device", "--list-devices=1"};
  EXPECT_FALSE(wantsDeviceList(3, near));
}

TEST(PrintUsage, OneLine) {
  CaptureStderr capture;
  printUsage();
  EXPECT_EQ(capture.text(), "usage: vokari --srate<N>\n");
}

}  // namespace
