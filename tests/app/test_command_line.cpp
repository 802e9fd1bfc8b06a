// The command line: number reading, the two options, their messages, the usage line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "audio/audio_options.h"
#include "state/app_state.h"
#include "tests/support/capture_stderr.h"

namespace {

struct NumberCase {
  const char* text;
  std::uint32_t value;
};

TEST(ReadArgumentNumber, FollowsTheCommandLineRule) {
  // Leading blanks and one sign are passed over, then digits count up to the first other
  // character, so "12abc" gives 12 and text with no digits in that place gives 0. Results are kept
  // modulo 2^32: "-100" becomes 4294967296 - 100 = 4294967196. The 0 for "=44100" is what makes
  // "--srate=44100" an invalid rate in the next test.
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
  // The message shows the number as read, not as typed: "--srate=44100" is reported as '0'.
  const std::string invalid0 = "vokari: invalid sample rate '0'...\n" + usage;
  // The number is taken from the characters that directly follow the option's name. So in
  // {"--srate", "44100"} the first argument has no digits and counts as 0, and "44100" is never
  // joined to it. For "--ola" a missing or non-numeric value likewise turns overlap-add off.
  // Repeated options apply in order, so the last one holds, and each "--ola" prints its own line.
  // A refused rate is still found in app.sampleRate, as 0.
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
    // app is global and keeps what the previous case stored, so each case has to start from the
    // defaults.
    resetAppState();
    // readCommandLine gets an argv like main's, with the program name at index 0 and the options
    // from index 1.
    std::vector<const char*> argv = {"vokari"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CaptureStderr capture;
    AudioOptions audio;
    CommandLineResult result = readCommandLine(static_cast<int>(argv.size()), argv.data(), audio);
    std::string err = capture.text();
    std::string label = argv.size() > 1 ? argv[1] : "(none)";
    EXPECT_EQ(result, c.result) << label;
    EXPECT_EQ(app.sampleRate, c.sampleRate) << label;
    EXPECT_EQ(app.olaEnabled, c.olaEnabled) << label;
    EXPECT_EQ(err, c.err) << label;
  }
  // Puts the defaults back for tests that run later in the same process.
  resetAppState();
}

// Only an argument that is exactly "--help" asks for help; the program answers it before
// the command line is read, so readCommandLine passes over it like any other argument.
TEST(ReadCommandLine, HelpIsAnsweredBeforeTheCommandLine) {
  const char* argv[] = {"vokari", "--help"};
  EXPECT_TRUE(wantsHelp(2, argv));
  const char* later[] = {"vokari", "--srate44100", "--help"};
  EXPECT_TRUE(wantsHelp(3, later));
  // A longer word that begins with "--help" and the short "-h" do not count; the whole argument
  // has to match.
  const char* other[] = {"vokari", "--helpme", "-h"};
  EXPECT_FALSE(wantsHelp(3, other));
  resetAppState();
  CaptureStderr capture;
  AudioOptions audio;
  EXPECT_EQ(readCommandLine(2, argv, audio), CommandLineResult::Run);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(app.sampleRate, 22050u);
}

// The instrument's options: each value in range is taken, each bad one is refused with
// one "vokari: " line naming the option, and nothing after it is read.
TEST(ReadCommandLine, InstrumentOptions) {
  // consonants has three states: -1 when the option was not given, 0 for off and 1 for on. The
  // first row of the table shows the default of each field.
  struct Case {
    std::vector<const char*> args;
    CommandLineResult result;
    bool instrument;
    int voices;
    float gainDb;
    bool matchLevel;
    int consonants;
    std::string err;
  };
  using R = CommandLineResult;
  // A refused value is not stored: "--gain=61" ends with the default 0.0 and "--voices=17" with 1.
  // The limits themselves are accepted, as voices 1 and 16 and gain 60 show. "nan" gets the
  // message for text that is no number, while 61 is a number and gets the one about the range. An
  // option's name must be followed by its end or '=', so "--voicesX=3" is ignored and not refused.
  const std::vector<Case> cases = {
      {{}, R::Run, false, 1, 0.0f, false, -1, ""},
      {{"--excitation=instrument"}, R::Run, true, 1, 0.0f, false, -1, ""},
      {{"--excitation=instrument", "--excitation=classic"}, R::Run, false, 1, 0.0f, false, -1, ""},
      {{"--voices=16", "--gain=-3.5", "--match-level", "--consonants=off"}, R::Run, false, 16, -3.5f,
       true, 0, ""},
      {{"--voices=1", "--consonants=on", "--gain=60"}, R::Run, false, 1, 60.0f, false, 1, ""},
      {{"--excitation=synth"}, R::ExitInvalidOption, false, 1, 0.0f, false, -1,
       "vokari: --excitation=synth: the excitation must be 'instrument' or 'classic'\n"},
      {{"--excitation"}, R::ExitInvalidOption, false, 1, 0.0f, false, -1,
       "vokari: option '--excitation' needs a value (--excitation=instrument or classic)\n"},
      {{"--voices=0"}, R::ExitInvalidOption, false, 1, 0.0f, false, -1,
       "vokari: --voices=0: the number of voices must be a whole number from 1 to 16\n"},
      {{"--voices=17", "--srate8000"}, R::ExitInvalidOption, false, 1, 0.0f, false, -1,
       "vokari: --voices=17: the number of voices must be a whole number from 1 to 16\n"},
      {{"--voices=3x"}, R::ExitInvalidOption, false, 1, 0.0f, false, -1,
       "vokari: --voices=3x: the number of voices must be a whole number from 1 to 16\n"},
      {{"--voices="}, R::ExitInvalidOption, false, 1, 0.0f, false, -1,
       "vokari: --voices=: the number of voices must be a whole number from 1 to 16\n"},
      {{"--gain=loud"}, R::ExitInvalidOption, false, 1, 0.0f, false, -1,
       "vokari: --gain=loud: the gain must be a number of decibels (e.g. --gain=6 or --gain=-3.5)\n"},
      {{"--gain=nan"}, R::ExitInvalidOption, false, 1, 0.0f, false, -1,
       "vokari: --gain=nan: the gain must be a number of decibels (e.g. --gain=6 or --gain=-3.5)\n"},
      {{"--gain=61"}, R::ExitInvalidOption, false, 1, 0.0f, false, -1,
       "vokari: --gain=61: the gain must be from -60 to 60 dB\n"},
      {{"--match-level=yes"}, R::ExitInvalidOption, false, 1, 0.0f, false, -1,
       "vokari: option '--match-level' takes no value\n"},
      {{"--consonants=maybe"}, R::ExitInvalidOption, false, 1, 0.0f, false, -1,
       "vokari: --consonants=maybe: consonants must be 'on' or 'off'\n"},
      // Look-alikes stay other arguments, which are ignored.
      {{"--voicesX=3", "--gainy", "-voices=3", "voices=3"}, R::Run, false, 1, 0.0f, false, -1, ""},
  };
  for (const auto& c : cases) {
    resetAppState();
    std::vector<const char*> argv = {"vokari"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CaptureStderr capture;
    AudioOptions audio;
    const CommandLineResult result = readCommandLine(static_cast<int>(argv.size()), argv.data(), audio);
    const std::string label = argv.size() > 1 ? argv[1] : "(none)";
    EXPECT_EQ(result, c.result) << label;
    EXPECT_EQ(capture.text(), c.err) << label;
    EXPECT_EQ(app.instrumentExcitation, c.instrument) << label;
    EXPECT_EQ(app.voices, c.voices) << label;
    EXPECT_EQ(app.outputGainDb, c.gainDb) << label;
    EXPECT_EQ(app.matchLevel, c.matchLevel) << label;
    EXPECT_EQ(app.consonants, c.consonants) << label;
    // No row expects another rate, not even the one with "--srate8000" after "--voices=17": the
    // default 22050 there shows that reading stopped at the bad option.
    EXPECT_EQ(app.sampleRate, 22050u) << label;
  }
  resetAppState();
}

TEST(ReadCommandLine, NoLimitTurnsTheLimiterOff) {
  struct Case {
    std::vector<const char*> args;
    CommandLineResult result;
    bool limit;
    std::string err;
  };
  using R = CommandLineResult;
  // The limiter is on unless the bare option is given. Adding a value is an error that leaves the
  // limiter on.
  const std::vector<Case> cases = {
      {{}, R::Run, true, ""},
      {{"--no-limit"}, R::Run, false, ""},
      {{"--no-limit=yes"}, R::ExitInvalidOption, true, "vokari: option '--no-limit' takes no value\n"},
      {{"--no-limits", "--nolimit"}, R::Run, true, ""},  // other arguments, ignored
  };
  for (const auto& c : cases) {
    resetAppState();
    std::vector<const char*> argv = {"vokari"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CaptureStderr capture;
    AudioOptions audio;
    const std::string label = argv.size() > 1 ? argv[1] : "(none)";
    EXPECT_EQ(readCommandLine(static_cast<int>(argv.size()), argv.data(), audio), c.result) << label;
    EXPECT_EQ(capture.text(), c.err) << label;
    EXPECT_EQ(app.limitOutput, c.limit) << label;
  }
  resetAppState();
}

TEST(ReadCommandLine, RecordTakesAFileName) {
  struct Case {
    std::vector<const char*> args;
    CommandLineResult result;
    std::string path;  // empty: none
    std::string err;
  };
  // With two "--record" options the later name replaces the earlier one. A missing '=' and an
  // empty name after it are refused with the same line, and no name is left in app.
  const std::vector<Case> cases = {
      {{}, CommandLineResult::Run, "", ""},
      {{"--record=take.wav"}, CommandLineResult::Run, "take.wav", ""},
      {{"--record=a.wav", "--record=b.wav"}, CommandLineResult::Run, "b.wav", ""},
      {{"--record"}, CommandLineResult::ExitInvalidOption, "",
       "vokari: option '--record' needs a file name (--record=FILE.wav)\n"},
      {{"--record="}, CommandLineResult::ExitInvalidOption, "",
       "vokari: option '--record' needs a file name (--record=FILE.wav)\n"},
  };
  for (const auto& c : cases) {
    resetAppState();
    std::vector<const char*> argv = {"vokari"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CaptureStderr capture;
    AudioOptions audio;
    EXPECT_EQ(readCommandLine(static_cast<int>(argv.size()), argv.data(), audio), c.result);
    EXPECT_EQ(capture.text(), c.err);
    // app.recordPath is null until a name is taken, and a std::string must not be built from a
    // null pointer, so null is compared as an empty string.
    EXPECT_EQ(app.recordPath ? std::string(app.recordPath) : std::string(), c.path);
  }
  resetAppState();
}

// --save-dir=DIR: a directory vokari may write in, else one line saying why.
TEST(ReadCommandLine, SaveDirIsAWritableDirectory) {
  // mkdtemp writes the unique name over the six X characters, so the pattern has to be a
  // modifiable array.
  char pattern[] = "/tmp/vokari-save-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string file = dir + "/a-file", locked = dir + "/locked";
  std::fclose(std::fopen(file.c_str(), "w"));
  // Mode 0500 gives the owner read and search but no write permission, so the directory passes the
  // stat checks of usableSaveDirectory and is refused at access().
  mkdir(locked.c_str(), 0500);
  // A process that may write anywhere (root) finds the locked directory writable.
  const bool lockedRefused = access(locked.c_str(), W_OK) != 0;
  const std::string ok = "--save-dir=" + dir, notDir = "--save-dir=" + file, missing = "--save-dir=" + dir + "/none",
                    lockedArg = "--save-dir=" + locked;
  struct Case {
    std::vector<std::string> args;
    CommandLineResult result;
    std::string dir;  // empty: none
    std::string err;
  };
  // The refusals come from different steps. A missing or empty value stops in
  // readSaveDirectoryOption before the file system is asked, the plain file fails S_ISDIR, and the
  // missing path fails stat, whose errno text ends the line.
  std::vector<Case> cases = {
      {{}, CommandLineResult::Run, "", ""},
      {{ok}, CommandLineResult::Run, dir, ""},
      {{"--save-dir=."}, CommandLineResult::Run, ".", ""},
      {{"--save-dir"}, CommandLineResult::ExitInvalidOption, "",
       "vokari: option '--save-dir' needs a directory (--save-dir=DIR)\n"},
      {{"--save-dir="}, CommandLineResult::ExitInvalidOption, "",
       "vokari: option '--save-dir' needs a directory (--save-dir=DIR)\n"},
      {{notDir}, CommandLineResult::ExitInvalidOption, "", "vokari: " + notDir + ": not a directory\n"},
      {{missing}, CommandLineResult::ExitInvalidOption, "", "vokari: " + missing + ": No such file or directory\n"},
  };
  // usableSaveDirectory also decides through access(), so the row is added only when that call has
  // just refused the directory; for root the option would be accepted and the expected refusal
  // would fail.
  if (lockedRefused)
    cases.push_back({{lockedArg}, CommandLineResult::ExitInvalidOption, "", "vokari: " + lockedArg + ": cannot write there\n"});
  for (const auto& c : cases) {
    resetAppState();
    std::vector<const char*> argv = {"vokari"};
    // The pointers stay valid through the loop, since cases owns the strings and is not changed
    // here; app.saveDirectory points into them after a successful reading.
    for (const auto& a : c.args) argv.push_back(a.c_str());
    CaptureStderr capture;
    AudioOptions audio;
    EXPECT_EQ(readCommandLine(static_cast<int>(argv.size()), argv.data(), audio), c.result);
    EXPECT_EQ(capture.text(), c.err);
    EXPECT_EQ(app.saveDirectory ? std::string(app.saveDirectory) : std::string(), c.dir);
  }
  resetAppState();
  // rmdir removes only an empty directory, so the file and the locked directory go before their
  // parent. Removing the locked one needs write permission on the parent, not on itself.
  std::remove(file.c_str());
  rmdir(locked.c_str());
  rmdir(dir.c_str());
}

// One option has to change app and the stream's options together: with only one of them at 2, the
// program and the stream would disagree about the number of input channels.
TEST(ReadCommandLine, CarrierOpensASecondInputChannel) {
  resetAppState();
  const char* on[] = {"vokari", "--carrier"};
  // This one capture covers both readings, so the single line expected at the end also shows that
  // the accepted "--carrier" printed nothing.
  CaptureStderr capture;
  AudioOptions audio;
  EXPECT_EQ(readCommandLine(2, on, audio), CommandLineResult::Run);
  EXPECT_TRUE(app.carrierEnabled);
  EXPECT_EQ(app.inputChannels, 2);
  EXPECT_EQ(audio.inputChannels, 2);  // the stream opens two input channels
  // Without this, the carrierEnabled set by the first reading would still be true when the refused
  // one is checked.
  resetAppState();
  const char* bad[] = {"vokari", "--carrier=synth.wav"};
  // A fresh object, because the first one already holds two input channels.
  AudioOptions refused;
  EXPECT_EQ(readCommandLine(2, bad, refused), CommandLineResult::ExitInvalidOption);
  EXPECT_FALSE(app.carrierEnabled);
  EXPECT_EQ(app.inputChannels, 1);
  EXPECT_EQ(capture.text(),
            "vokari: option '--carrier' takes no value (the carrier comes in on the second input channel)\n");
  resetAppState();
}

// The same line ends the messages for a bad sample rate and a bad voicing threshold, so a change
// to its text breaks those expectations too.
TEST(PrintUsage, OneLine) {
  CaptureStderr capture;
  printUsage();
  EXPECT_EQ(capture.text(), "usage: vokari --srate<N>\n");
}

}  // namespace

namespace {

// The teaching view's options: --pitch-tracker, --voicing=X, --play=FILE.
struct TeachingCase {
  // Here args includes the program name and is passed on as it is, so the first real option, used
  // as the label, is at index 1.
  std::vector<const char*> args;
  CommandLineResult result;
  bool tracker;
  float voicing;
  std::string err;
};

TEST(ReadCommandLine, PitchTrackerAndVoicingThreshold) {
  const std::string usage = "usage: vokari --srate<N>\n";
  // Both ends of the range from 0 to 1 are accepted. The rule for the text is narrower than for a
  // general decimal: ".5" is taken, but "1e-1" is refused although 0.1 lies in the range. A
  // refusal quotes only the value, adds the usage line and leaves the threshold at 0.45.
  const TeachingCase cases[] = {
      {{"vokari"}, CommandLineResult::Run, false, 0.45f, ""},
      {{"vokari", "--pitch-tracker"}, CommandLineResult::Run, true, 0.45f, ""},
      {{"vokari", "--voicing=0.3"}, CommandLineResult::Run, false, 0.3f, ""},
      {{"vokari", "--voicing=1", "--pitch-tracker"}, CommandLineResult::Run, true, 1.0f, ""},
      {{"vokari", "--voicing=0"}, CommandLineResult::Run, false, 0.0f, ""},
      {{"vokari", "--voicing=.5"}, CommandLineResult::Run, false, 0.5f, ""},
      {{"vokari", "--pitch-trackers"}, CommandLineResult::Run, false, 0.45f, ""},  // not the option: ignored
      {{"vokari", "--voicing=1.5"}, CommandLineResult::ExitInvalidOption, false, 0.45f,
       "vokari: invalid voicing threshold '1.5' (a number from 0 to 1)\n" + usage},
      {{"vokari", "--voicing="}, CommandLineResult::ExitInvalidOption, false, 0.45f,
       "vokari: invalid voicing threshold '' (a number from 0 to 1)\n" + usage},
      {{"vokari", "--voicing=-0.1"}, CommandLineResult::ExitInvalidOption, false, 0.45f,
       "vokari: invalid voicing threshold '-0.1' (a number from 0 to 1)\n" + usage},
      {{"vokari", "--voicing=1e-1"}, CommandLineResult::ExitInvalidOption, false, 0.45f,
       "vokari: invalid voicing threshold '1e-1' (a number from 0 to 1)\n" + usage},
      {{"vokari", "--voicing=0.5.1"}, CommandLineResult::ExitInvalidOption, false, 0.45f,
       "vokari: invalid voicing threshold '0.5.1' (a number from 0 to 1)\n" + usage},
  };
  for (const auto& c : cases) {
    resetAppState();
    CaptureStderr capture;
    AudioOptions audio;
    const CommandLineResult r = readCommandLine(static_cast<int>(c.args.size()), c.args.data(), audio);
    const std::string err = capture.text();
    const std::string label = c.args.size() > 1 ? c.args[1] : "(none)";
    EXPECT_EQ(r, c.result) << label;
    EXPECT_EQ(err, c.err) << label;
    EXPECT_EQ(app.trackerDrivesSynthesis, c.tracker) << label;
    EXPECT_FLOAT_EQ(app.voicingThreshold, c.voicing) << label;
  }
  resetAppState();
}

// The speech measures' options, as vokari-render reads them: the values reach app (and
// speechSettingsOf), a value that is no number is refused at once, ranges and floor below
// ceiling once every option is read (so their order does not matter).
// --window=N or --window=Tms, read as vokari-render reads it (the reader's whole table is
// in tests/render/test_render_options): stored, or refused with one line.
TEST(ReadCommandLine, WindowInSamplesOrAsADuration) {
  // The error from readWindowOption has neither the "vokari: " in front nor the newline, so both
  // are expected from its caller. The bounds are typed out here, so changing kMinWindow or
  // kMaxWindow means changing this text.
  const std::string must = ": the window must be a number of samples from 128 to 8192 or a duration from 5ms to "
                           "170ms (e.g. --window=2048 or --window=46ms)\n";
  struct Case {
    std::vector<const char*> args;
    CommandLineResult result;
    int samples;
    double seconds;
    std::string err;
  };
  using R = CommandLineResult;
  // "46ms" is stored as 46 / 1000 = 0.046 seconds and stays a duration whatever "--srate" says. A
  // later option replaces the whole WindowLength, so "30ms" after "2048" leaves samples at 0. "46
  // ms" loses its "ms" and then fails on the blank, "0x800" fails on the 'x', and "64" is well
  // formed but below 128. A bare "--window" has a message of its own, as there is no value to
  // read.
  const std::vector<Case> cases = {
      {{"--window=2048"}, R::Run, 2048, 0.0, ""},
      {{"--window=46ms", "--srate48000"}, R::Run, 0, 0.046, ""},
      {{"--window=2048", "--window=30ms"}, R::Run, 0, 0.030, ""},
      {{"--window=64"}, R::ExitInvalidOption, 0, 0.0, "vokari: --window=64" + must},
      {{"--window=46 ms"}, R::ExitInvalidOption, 0, 0.0, "vokari: --window=46 ms" + must},
      {{"--window=0x800"}, R::ExitInvalidOption, 0, 0.0, "vokari: --window=0x800" + must},
      {{"--window"}, R::ExitInvalidOption, 0, 0.0,
       "vokari: option '--window' needs a value (--window=N or --window=46ms)\n"},
      // Look-alikes stay other arguments, which are ignored.
      {{"--windows=2048", "--window-2048"}, R::Run, 0, 0.0, ""},
  };
  for (const auto& c : cases) {
    resetAppState();
    std::vector<const char*> argv = {"vokari"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CaptureStderr capture;
    AudioOptions audio;
    // Each row here has at least one argument, so args[0] can serve as the label; a row with empty
    // args would read past the end.
    EXPECT_EQ(readCommandLine(static_cast<int>(argv.size()), argv.data(), audio), c.result) << c.args[0];
    EXPECT_EQ(capture.text(), c.err) << c.args[0];
    EXPECT_EQ(app.window.samples, c.samples) << c.args[0];
    EXPECT_DOUBLE_EQ(app.window.seconds, c.seconds) << c.args[0];
  }
  resetAppState();
}

TEST(ReadCommandLine, SpeechMeasureOptions) {
  struct Case {
    std::vector<const char*> args;
    CommandLineResult result;
    double maxFormant, floor, ceiling;
    int formants;
    std::string err;
  };
  const CommandLineResult run = CommandLineResult::Run, refused = CommandLineResult::ExitInvalidOption;
  // Numbers are stored when read and checked against their ranges only at the end, so rows refused
  // for their range expect the bad value itself: 999, 21 or 10. Text that is no valid number stops
  // the reading at once and leaves the default, such as 5 formants for "2.5". The pair 300 and 200
  // is refused with the floor's line although the ceiling came last. An exponent is allowed here,
  // so "3e2" is 300, unlike for "--voicing".
  const Case cases[] = {
      {{"vokari"}, run, 5500, 75, 600, 5, ""},
      {{"vokari", "--max-formant=5000", "--formants=4"}, run, 5000, 75, 600, 4, ""},
      {{"vokari", "--pitch-ceiling=900", "--pitch-floor=700"}, run, 5500, 700, 900, 5, ""},
      {{"vokari", "--pitch-floor=50.5", "--pitch-ceiling=3e2"}, run, 5500, 50.5, 300, 5, ""},
      {{"vokari", "--max-formant=999"}, refused, 999, 75, 600, 5,
       "vokari: --max-formant=999: the maximum formant must be from 1000 to 20000 Hz\n"},
      {{"vokari", "--formants=21"}, refused, 5500, 75, 600, 21,
       "vokari: --formants=21: the number of formants must be from 1 to 20\n"},
      {{"vokari", "--formants=2.5"}, refused, 5500, 75, 600, 5,
       "vokari: --formants=2.5: the number of formants must be a whole number\n"},
      {{"vokari", "--pitch-floor=abc"}, refused, 5500, 75, 600, 5,
       "vokari: --pitch-floor=abc: the value must be a finite number\n"},
      {{"vokari", "--pitch-ceiling=inf"}, refused, 5500, 75, 600, 5,
       "vokari: --pitch-ceiling=inf: the value must be a finite number\n"},
      {{"vokari", "--pitch-floor="}, refused, 5500, 75, 600, 5,
       "vokari: --pitch-floor=: the value must be a finite number\n"},
      {{"vokari", "--max-formant"}, refused, 5500, 75, 600, 5,
       "vokari: option '--max-formant' needs a value (--max-formant=HZ)\n"},
      {{"vokari", "--pitch-floor=300", "--pitch-ceiling=200"}, refused, 5500, 300, 200, 5,
       "vokari: --pitch-floor=300: the pitch floor must be below the pitch ceiling (200 Hz)\n"},
      {{"vokari", "--pitch-floor=10"}, refused, 5500, 10, 600, 5,
       "vokari: --pitch-floor=10: the pitch floor must be from 20 to 1000 Hz\n"},
      {{"vokari", "--max-formants=5000"}, run, 5500, 75, 600, 5, ""},  // not the option: ignored
  };
  for (const auto& c : cases) {
    resetAppState();
    CaptureStderr capture;
    AudioOptions audio;
    const CommandLineResult r = readCommandLine(static_cast<int>(c.args.size()), c.args.data(), audio);
    const std::string err = capture.text();
    const std::string label = c.args.size() > 1 ? c.args[1] : "(none)";
    EXPECT_EQ(r, c.result) << label;
    EXPECT_EQ(err, c.err) << label;
    // Also done after a refusal, because the refused rows check which values had already been
    // stored.
    const SpeechSettings s = speechSettingsOf(app);
    EXPECT_EQ(s.maxFormantHz, c.maxFormant) << label;
    EXPECT_EQ(s.formantCount, c.formants) << label;
    EXPECT_EQ(s.pitchFloorHz, c.floor) << label;
    EXPECT_EQ(s.pitchCeilingHz, c.ceiling) << label;
    // No row sets the threshold; this checks that it passes from app into the settings, compared
    // at float precision.
    EXPECT_FLOAT_EQ(static_cast<float>(s.voicingThreshold), app.voicingThreshold) << label;
  }
  // The defaults are the speech measures' own.
  resetAppState();
  // Fails if the defaults of a reset app and of a plain SpeechSettings ever differ, so a change to
  // one has to reach the other.
  const SpeechSettings defaults;
  const SpeechSettings s = speechSettingsOf(app);
  EXPECT_EQ(s.maxFormantHz, defaults.maxFormantHz);
  EXPECT_EQ(s.formantCount, defaults.formantCount);
  EXPECT_EQ(s.pitchFloorHz, defaults.pitchFloorHz);
  EXPECT_EQ(s.pitchCeilingHz, defaults.pitchCeilingHz);
}

TEST(PlayFile, TheLastPlayArgumentAndItsRefusal) {
  const char* none[] = {"vokari", "--srate44100"};
  EXPECT_EQ(playFileArgument(2, none), nullptr);
  EXPECT_EQ(preparePlayFile(2, none), 0);
  // The last "--play" is the one used, so the refusal below names b.wav and says nothing of a.wav.
  const char* two[] = {"vokari", "--play=a.wav", "--play=/nonexistent/b.wav"};
  ASSERT_NE(playFileArgument(3, two), nullptr);
  EXPECT_STREQ(playFileArgument(3, two), "/nonexistent/b.wav");
  CaptureStderr capture;
  EXPECT_EQ(preparePlayFile(3, two), kExitPlayFile);
  const std::string err = capture.text();
  // The reason after the colon is left open. Only three things are fixed: the start of the line,
  // at least one character of reason before the newline, and the newline itself.
  const std::string start = "vokari: cannot play '/nonexistent/b.wav': ";
  // rfind with position 0 can match only at the very start, so this means that err begins with the
  // expected text.
  EXPECT_EQ(err.rfind(start, 0), 0u) << err;
  EXPECT_GT(err.size(), start.size() + 1);
  EXPECT_EQ(err.back(), '\n');
}

// The device options: each sets its field; a bad value ends the reading with its line.
TEST(ReadCommandLine, DeviceOptions) {
  struct DeviceCase {
    std::vector<const char*> args;
    CommandLineResult result;
    AudioApi api;
    std::string input, output, name;  // "" for none (the defaults)
    // sampleRateGiven separates a rate the user asked for from the default one, which the rate
    // alone cannot do when the two are equal.
    bool autoConnect, sampleRateGiven;
    std::string err;
  };
  // The value must be joined to the name by '=': "--api" and "jack" as two arguments are both
  // ignored, without a message. A refused option leaves its field at the default, as "--name="
  // leaves "vokari". In the last row "--ola0" and "--name=x" still take effect, since they were
  // read before the bad rate, while sampleRateGiven stays false.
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
    AudioOptions audio;
    EXPECT_EQ(readCommandLine(static_cast<int>(argv.size()), argv.data(), audio), c.result) << label;
    EXPECT_EQ(capture.text(), c.err) << label;
    EXPECT_EQ(audio.api, c.api) << label;
    EXPECT_EQ(audio.inputDevice, c.input) << label;
    EXPECT_EQ(audio.outputDevice, c.output) << label;
    EXPECT_EQ(audio.clientName, c.name) << label;
    EXPECT_EQ(audio.autoConnect, c.autoConnect) << label;
    EXPECT_EQ(audio.sampleRateGiven, c.sampleRateGiven) << label;
    // The 48000 below fits the single row that gives a rate and still runs, so a new row with
    // another rate has to extend that expression.
    if (c.result == CommandLineResult::Run) {
      // What the stream is opened with: the rate asked and one channel each way.
      EXPECT_EQ(audio.sampleRate, c.sampleRateGiven ? 48000u : 22050u) << label;
      EXPECT_EQ(audio.inputChannels, 1) << label;
      EXPECT_EQ(audio.outputChannels, 1) << label;
    }
  }
  resetAppState();
  const char* list[] = {"vokari", "--ola0", "--list-devices"};
  EXPECT_TRUE(wantsDeviceList(3, list));
  // Neither a shorter name nor one with a value counts; the argument has to match exactly.
  const char* near[] = {"vokari", "--list-device", "--list-devices=1"};
  EXPECT_FALSE(wantsDeviceList(3, near));
}

}  // namespace
