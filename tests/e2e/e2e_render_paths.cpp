// vokari-render and the files it must not lose or wait on for ever: every pair of named
// paths (INPUT, --midi, --carrier and each output) spelt the same, through a symbolic or
// hard link, or through "..", refused before any work with every file as it was; outputs
// that cannot be written refused first; malformed MIDI files and wild samples; rates out
// of range; FIFOs that no one opens ended by SIGINT; SIGKILL leaving nothing behind;
// standard output as OUTPUT; a batch's outputs against its inputs.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/test_files.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;
// Runs vokari-render as a child process in a temporary directory and checks that a refused,
// interrupted or killed run leaves that directory as it was. Most tests build their inputs, call
// render, then compare the exit status, the exact text on standard error and the names left in the
// directory. Where existing files are at stake, stamps is taken before and after the run and the
// two maps must be equal. The signal tests start a RunningProcess instead, because they have to
// act while the program is still at work. The remaining tests read back what was written, from a
// file or through a pipe.
constexpr int kRate = 22050;

class RenderPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vokari-render-paths-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override { runProcess({"/bin/rm", "-rf", dir}); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // The arguments are taken by value so that the program's path can be put in front without
  // touching the caller's list.
  ProcessResult render(std::vector<std::string> args, std::chrono::milliseconds limit = 60s) {
    args.insert(args.begin(), builtProgram("vokari-render"));
    return runProcess(args, limit);
  }
  std::string dir;
};

// What must stay the same about a file. The modification time is kept beside the bytes because a
// file rewritten with identical contents would otherwise look untouched.
struct Stamp {
  std::string bytes;
  long long seconds = 0, nanoseconds = 0;
  bool operator==(const Stamp&) const = default;
};

// Maps each name in dir to its Stamp, so a file that was added or removed makes two maps unequal
// just as a changed one does. Directories are left out, so tests that care about them compare
// directoryEntries as well. A FIFO would be handed to fileBytes like a regular file, so this does
// not suit a directory that holds one.
std::map<std::string, Stamp> stamps(const std::string& dir) {
  std::map<std::string, Stamp> all;
  for (const std::string& name : directoryEntries(dir)) {
    struct stat st {};
    const std::string p = dir + "/" + name;
    // lstat describes a symbolic link itself, where stat would follow it and give the target's
    // time.
    if (lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    // A link is recorded by a fixed word and its own time; its target is stamped under its own
    // name when it lies in the same directory.
    all[name] = {S_ISLNK(st.st_mode) ? "link" : fileBytes(p), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  }
  return all;
}

// Writes the bytes exactly as given, with no header or length worked out, so a test can store a
// file that breaks the format. An existing file is replaced.
void writeMidiBytes(const std::string& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

// Every output against every other named path, in four spellings of one file. The
// outputs exist already (a previous run's), so that their bytes and times can be watched.
TEST_F(RenderPaths, EveryPairOfNamedPathsOnOneFileIsRefusedBeforeAnyWork) {
  // The detour "sub/../in.wav" resolves only if sub exists.
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  writeWav(path("in.wav"), loadSpeech("hts1a", kRate), kRate);
  writeWav(path("car.wav"), std::vector<float>(kRate, 0.1f), kRate);
  writeMidiFile(path("m.mid"), 0x01F4, {{0.0, {0x90, 60, 100}}});
  // Each output file holds its own name, so the four differ in content as well as in path.
  for (const char* name : {"out.wav", "a.csv", "p.PitchTier", "f.txt"}) std::ofstream(path(name)) << name;
  struct Role { std::string option, file; bool output; };
  // The order matters: the loops below take indices 0 to 2 as files that are read and 3 to 6 as
  // files that are written, and treat 0 as INPUT and 3 as OUTPUT, the two that have no option in
  // front.
  const std::vector<Role> roles = {
      {"", "in.wav", false},        {"--midi=", "m.mid", false},      {"--carrier=", "car.wav", false},
      {"", "out.wav", true},        {"--analysis=", "a.csv", true},   {"--pitchtier=", "p.PitchTier", true},
      {"--formant-table=", "f.txt", true}};
  // Another name for file `f`: itself, a symbolic link, a hard link, a detour through "..".
  struct Spelling { const char* name; std::string (*make)(const std::string& dir, const std::string& f); };
  // The lambdas capture nothing, so they convert to the plain function pointer in Spelling. They
  // return a string, which rules out the ASSERT macros; a link that cannot be made is reported
  // with ADD_FAILURE.
  const Spelling spellings[] = {
      {"same", [](const std::string& d, const std::string& f) { return d + "/" + f; }},
      {"symlink", [](const std::string& d, const std::string& f) {
         const std::string l = d + "/soft-" + f;
         // The target is the bare file name, which resolves relative to the directory that holds
         // the link.
         if (symlink(f.c_str(), l.c_str()) != 0) ADD_FAILURE() << l;
         return l;
       }},
      {"hard link", [](const std::string& d, const std::string& f) {
         const std::string l = d + "/hard-" + f;
         if (link((d + "/" + f).c_str(), l.c_str()) != 0) ADD_FAILURE() << l;
         return l;
       }},
      {"..", [](const std::string& d, const std::string& f) { return d + "/sub/../" + f; }},
  };
  int runs = 0;
  for (std::size_t o = 3; o < roles.size(); ++o)
    for (std::size_t other = 0; other < roles.size(); ++other) {
      if (other == o) continue;
      // Against the three read files, the four outputs make 12 pairs, and among themselves they
      // make 6 more: 18 in all.
      if (roles[other].output && other > o) continue;  // each pair of outputs once
      for (const Spelling& s : spellings) {
        SCOPED_TRACE(roles[o].file + " as " + roles[other].file + ", " + s.name);
        // The alias is made before the snapshot is taken, so a new link does not count as a change
        // caused by the run.
        const std::string alias = s.make(dir, roles[other].file);
        // Every role at its own file, except the output, which takes the other's file.
        std::vector<std::string> args;
        std::string input = path("in.wav"), output = path("out.wav");
        for (std::size_t k = 0; k < roles.size(); ++k) {
          // For example, with o = 4, other = 0 and a symbolic link, --analysis gets soft-in.wav
          // while INPUT stays in.wav, and both lead to one file.
          const std::string p = k == o ? alias : path(roles[k].file);
          if (k == 0) input = p;
          else if (k == 3) output = p;
          else args.push_back(roles[k].option + p);
        }
        args.push_back(input);
        args.push_back(output);
        const auto before = stamps(dir);
        const ProcessResult r = render(args);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
        // The line names both: the output as given and the file it would destroy.
        EXPECT_NE(r.err.find("'" + alias + "'"), std::string::npos) << r.err;
        // When the alias is the file's plain path, the check above has already looked for this
        // very text.
        if (alias != path(roles[other].file)) {
          EXPECT_NE(r.err.find("'" + path(roles[other].file) + "'"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(stamps(dir) == before);
        // The link must go, or making the same name for the next output would fail. The other two
        // spellings create no new entry, and unlinking them would delete the real file. Wrapping
        // the literal in std::string compares the text and not the pointers.
        if (s.name != std::string("same") && s.name != std::string("..")) unlink(alias.c_str());
        ++runs;
      }
    }
  EXPECT_EQ(runs, 18 * 4);
}

TEST_F(RenderPaths, OutputsThatCannotBeWrittenAreRefusedFirstAndNothingIsLeft) {
  writeWav(path("in.wav"), loadSpeech("hts1a", kRate), kRate);
  ASSERT_EQ(mkdir(path("D").c_str(), 0755), 0);
  struct Case { std::vector<std::string> args; std::string line; };
  // The first case puts two writable outputs before the bad one, so a program that created files
  // as it went would leave them behind. In the fourth, x does not exist yet, so the two spellings
  // cannot be matched by comparing existing files.
  const Case cases[] = {
      {{"--pitchtier=" + path("p.txt"), "--analysis=" + path("a.csv"), path("in.wav"), path("D")},
       "vokari-render: cannot write '" + path("D") + "': Is a directory\n"},
      {{path("in.wav"), ""}, "vokari-render: OUTPUT is an empty name; name a file\n"},
      {{"--analysis=" + path("new.wav"), path("in.wav"), path("new.wav")},
       "vokari-render: '" + path("new.wav") + "' is both OUTPUT and the --analysis file; choose another for one of them\n"},
      {{"--pitchtier=" + path("x"), "--formant-table=" + path("D/../x"), path("in.wav"), path("o.wav")},
       "vokari-render: '" + path("x") + "' (the --pitchtier file) and '" + path("D/../x") +
           "' (the --formant-table file) are one file; choose another for one of them\n"},
      {{"--analysis=" + path("no/such/a.csv"), path("in.wav"), path("o.wav")},
       "vokari-render: cannot create '" + path("no/such/a.csv") + "': No such file or directory\n"},
  };
  // One snapshot serves every case, since each must leave the directory as it found it.
  const auto before = stamps(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = render(c.args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err, c.line);
    EXPECT_TRUE(stamps(dir) == before);
    // stamps leaves out directories, so this also shows that D is still there.
    EXPECT_EQ(directoryEntries(dir), (std::set<std::string>{"D", "in.wav"}));
  }
}

TEST_F(RenderPaths, MalformedMidiFilesAreOneLineAndStatusTwo) {
  writeWav(path("in.wav"), std::vector<float>(kRate, 0.0f), kRate);
  using Bytes = std::vector<std::uint8_t>;
  const Bytes header = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  struct Case { const char* name; Bytes bytes; const char* reason; };
  // Puts the MThd tag and its length of 6 in front; each case supplies the rest, starting with the
  // format, the track count and the division, two bytes each.
  auto file = [&](Bytes rest) {
    Bytes b = header;
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
  };
  // The reasons carry numbers worked out from the bytes: the length 7F 00 00 00 is 2130706432, and
  // a header announcing 3 tracks is followed by one MTrk chunk.
  const Case cases[] = {
      {"short tempo", file({0, 0, 0, 1, 1, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 12, 0, 0xFF, 0x51, 0x01, 0x10, 0, 0x90,
                            0x3C, 0x40, 0, 0xFF, 0x2F, 0}),
       "track 1: a tempo change holds 1 bytes instead of 3"},
      {"format 1, no tracks", file({0, 1, 0, 0, 1, 0xE0}), "a format 1 MIDI file with 0 tracks"},
      {"format 2, no tracks", file({0, 2, 0, 0, 1, 0xE0}), "a format 2 MIDI file with 0 tracks"},
      {"chunk past the end", file({0, 0, 0, 1, 1, 0xE0, 'M', 'T', 'r', 'k', 0x7F, 0, 0, 0, 0}),
       "a chunk of 2130706432 bytes runs past the end of the file"},
      {"tracks missing", file({0, 1, 0, 3, 1, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0}),
       "the file holds 1 of the 3 tracks its header announces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeMidiBytes(path("bad.mid"), c.bytes);
    const ProcessResult r = render({"--quiet", "--midi=" + path("bad.mid"), path("in.wav"), path("out.wav")});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err, "vokari-render: cannot read MIDI file '" + path("bad.mid") + "': " + c.reason + "\n");
    // No out.wav may appear, not even an empty one.
    EXPECT_EQ(directoryEntries(dir), (std::set<std::string>{"bad.mid", "in.wav"}));
  }
}

// One NaN, one infinity and one huge sample in the input, the same in the carrier: the
// output is finite everywhere and still the voice's, and each file's count is said once.
TEST_F(RenderPaths, WildSamplesArePlayedAsZeroAndCounted) {
  std::vector<float> speech = loadSpeech("hts1a", kRate);
  writeWav(path("clean.wav"), speech, kRate);
  speech[kRate / 2] = NAN;
  speech[kRate / 2 + 1000] = INFINITY;
  // This value is finite, so it is the limit of 1000 that catches it and not a test for NaN or
  // infinity.
  speech[kRate / 2 + 2000] = 2e30f;
  writeWav(path("wild.wav"), speech, kRate);
  std::vector<float> carrier(kRate);
  // A sine at 0.07 radians a sample, about 246 Hz at this rate, well inside the accepted range but
  // for the one sample replaced below.
  for (std::size_t i = 0; i < carrier.size(); ++i) carrier[i] = static_cast<float>(0.3 * std::sin(0.07 * i));
  carrier[100] = NAN;
  writeWav(path("car.wav"), carrier, kRate);
  for (const bool withCarrier : {false, true}) {
    SCOPED_TRACE(withCarrier ? "carrier" : "voice");
    std::vector<std::string> args = {"--quiet", path("wild.wav"), path("out.wav")};
    if (withCarrier) args.insert(args.begin(), "--carrier=" + path("car.wav"));
    const ProcessResult r = render(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::string want = "vokari-render: '" + path("wild.wav") +
                       "': 3 samples that were not finite or beyond +-1000 were played as 0\n";
    if (withCarrier)
      want += "vokari-render: carrier file '" + path("car.wav") +
              "': 1 samples that were not finite or beyond +-1000 were played as 0\n";
    // --quiet is given, yet these lines are expected: they tell the user that the input was
    // altered.
    EXPECT_EQ(r.err, want);
    const std::vector<float> out = readWav(path("out.wav")).samples;
    // Replaced samples still take up their place, so the output is as long as the input.
    ASSERT_EQ(out.size(), speech.size());
    std::size_t bad = 0;
    double energy = 0.0;
    for (float v : out) {
      // Bad samples are kept out of the sum, because one NaN would turn the energy into NaN and
      // hide whether the voice was there.
      if (!std::isfinite(v)) ++bad;
      else energy += static_cast<double>(v) * v;
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_GT(energy, 1.0);
  }
}

TEST_F(RenderPaths, RatesOutOfRangeAreRefusedAtOnce) {
  writeWav(path("fast.wav"), std::vector<float>(2048, 0.1f), 10000000);
  // At 1 Hz these 1000 samples last 1000 s, which would be 22,050,000 samples at the input's rate.
  writeWav(path("slow.wav"), std::vector<float>(1000, 0.1f), 1);
  writeWav(path("in.wav"), std::vector<float>(kRate, 0.1f), kRate);
  const auto began = std::chrono::steady_clock::now();
  ProcessResult r = render({path("fast.wav"), path("o.wav")});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.err, "vokari-render: '" + path("fast.wav") +
                       "' has a sample rate of 10000000 Hz; rates from 1000 to 384000 Hz are accepted\n");
  r = render({"--carrier=" + path("slow.wav"), path("in.wav"), path("o.wav")});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.err, "vokari-render: carrier file '" + path("slow.wav") +
                       "' has a sample rate of 1 Hz; rates from 1000 to 384000 Hz are accepted\n");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);  // refused, not computed
  // Neither refusal may leave an o.wav.
  EXPECT_EQ(directoryEntries(dir), (std::set<std::string>{"fast.wav", "in.wav", "slow.wav"}));
}

TEST_F(RenderPaths, AFifoNoOneOpensEndsOnSigintWithStatus130) {
  writeWav(path("in.wav"), loadSpeech("hts1a", kRate), kRate);
  ASSERT_EQ(mkfifo(path("fifo-out").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(path("fifo-in").c_str(), 0644), 0);
  // Opening a FIFO blocks until the other end is opened, so the first command waits for a reader
  // of its output and the second for a writer of its input.
  const std::vector<std::vector<std::string>> commands = {
      {path("in.wav"), path("fifo-out")},
      {"--analysis=" + path("a.csv"), path("fifo-in"), path("o.wav")},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), builtProgram("vokari-render"));
    // render would wait for the program to end, which it does not do here until the signal is
    // sent.
    RunningProcess p(argv);
    std::this_thread::sleep_for(500ms);
    // Had the program already ended, the signal would prove nothing, so the test stops here.
    ASSERT_TRUE(p.running());  // waiting in open()
    const auto sent = std::chrono::steady_clock::now();
    p.signal(SIGINT);
    const ProcessResult r = p.finish(5s);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
    // 130 is 128 plus SIGINT's number 2, returned by a normal exit, which is how the program gets
    // to print its line first.
    EXPECT_EQ(r.exitStatus, 130);
    EXPECT_EQ(r.err, "vokari-render: interrupted; nothing written\n");
  }
  // The names alone are compared, as reading the FIFOs through stamps could block.
  EXPECT_EQ(directoryEntries(dir), (std::set<std::string>{"fifo-in", "fifo-out", "in.wav"}));
}

TEST_F(RenderPaths, SigkillMidRenderLeavesOnlyWhatWasThere) {
  std::vector<float> speech = loadSpeech("hts1a", kRate);
  std::vector<float> longer;
  // Ten minutes on one core: the render is still running when the signal comes (it
  // renders some hundred times faster than real time).
  while (longer.size() < static_cast<std::size_t>(600 * kRate)) longer.insert(longer.end(), speech.begin(), speech.end());
  writeWav(path("long.wav"), longer, kRate, 1, true);
  // An output from an earlier run must survive whole, neither truncated nor half replaced.
  std::ofstream(path("out.wav")) << "the previous output";
  const auto before = stamps(dir);
  RunningProcess p({builtProgram("vokari-render"), "--jobs=1", "--analysis=" + path("a.csv"),
                    "--pitchtier=" + path("p.txt"), path("long.wav"), path("out.wav")});
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(p.running());
  // SIGKILL cannot be caught, so no clean-up code runs; whatever the program had put in the
  // directory by now would stay there.
  p.signal(SIGKILL);
  const ProcessResult r = p.finish(5s);
  EXPECT_EQ(r.termSignal, SIGKILL);
  EXPECT_TRUE(stamps(dir) == before);
  EXPECT_EQ(directoryEntries(dir), (std::set<std::string>{"long.wav", "out.wav"}));
}

// Through a pipe, as `vokari-render in.wav - | player` runs: the WAV streamed with its
// sizes left open (its samples after the 44-byte header), FLAC through libsndfile.
TEST_F(RenderPaths, StandardOutputTakesTheFormatsThatStream) {
  writeWav(path("in.wav"), loadSpeech("hts1a", kRate), kRate);
  ASSERT_EQ(render({"--quiet", path("in.wav"), path("file.wav")}).exitStatus, 0);
  // The same render written to an ordinary file is the yardstick for both streamed forms.
  const std::vector<float> reference = readWav(path("file.wav")).samples;
  const std::string program = builtProgram("vokari-render");
  for (const std::string out : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(out);
    // cat makes standard output a real pipe, which cannot be rewound to fill in sizes. The shell
    // returns the status of cat, so the empty standard error and the bytes are what judge the
    // program.
    const ProcessResult r = runProcess(
        {"/bin/sh", "-c", "'" + program + "' --quiet '" + path("in.wav") + "' " + out + " | cat > '" + path("piped.wav") + "'"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string b = fileBytes(path("piped.wav"));
    // Four bytes a sample: mono, 32-bit float, compared bit for bit below.
    ASSERT_EQ(b.size(), 44 + 4 * reference.size());
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(std::memcmp(b.data() + 44, reference.data(), 4 * reference.size()), 0);
  }
  // The name ends in .flac while the data goes to standard output, so the format is chosen by the
  // name given and not by the link's target.
  ASSERT_EQ(symlink("/dev/stdout", path("out.flac").c_str()), 0);
  const ProcessResult r = runProcess(
      {"/bin/sh", "-c", "'" + program + "' --quiet '" + path("in.wav") + "' '" + path("out.flac") + "' | cat > '" +
                            path("piped.flac") + "'"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // libsndfile wants the structure zeroed before it opens a file for reading.
  SF_INFO info = {};
  SNDFILE* f = sf_open(path("piped.flac").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
  // A streamed FLAC's header cannot know its length: the frames are counted.
  std::vector<float> got(4096);
  sf_count_t frames = 0;
  // 4096 floats hold 4096 frames because the file is mono; with more channels the buffer would
  // have to grow to match.
  for (sf_count_t n; (n = sf_readf_float(f, got.data(), 4096)) > 0;) frames += n;
  EXPECT_EQ(frames, static_cast<sf_count_t>(reference.size()));
  sf_close(f);
}

TEST_F(RenderPaths, ABatchRefusesAnOutputThatIsAnotherInputAndOneFileForAll) {
  writeWav(path("a.wav"), std::vector<float>(kRate, 0.1f), kRate);
  writeWav(path("c.wav"), std::vector<float>(kRate, 0.2f), kRate);
  ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
  // The target is relative to out, so out/a.wav leads to c.wav: the output for the first input
  // would overwrite the second.
  ASSERT_EQ(symlink("../c.wav", path("out/a.wav").c_str()), 0);
  const auto before = stamps(dir);
  ProcessResult r = render({"--quiet", "--out-dir=" + path("out"), path("a.wav"), path("c.wav")});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.err, "vokari-render: '" + path("out/a.wav") + "' is the input file '" + path("c.wav") +
                       "' itself; choose another --out-dir file\n");
  // With the link gone, the refusals below can come only from the shared table file.
  ASSERT_EQ(unlink(path("out/a.wav").c_str()), 0);
  for (const char* option : {"--pitchtier=", "--formant-table="}) {
    r = render({"--quiet", std::string(option) + path("p.txt"), "--out-dir=" + path("out"), path("a.wav"),
                path("c.wav")});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("names one file, which every INPUT of a batch would write"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(stamps(dir) == before);
  // stamps does not look inside out, so its contents are checked here.
  EXPECT_TRUE(directoryEntries(path("out")).empty());
}

}  // namespace
