// vokari-render on every core and over many files: any --jobs writes the bytes of
// --jobs=1 (sound and CSV) on real speech; --out-dir renders each INPUT as a run over that
// file alone would, skips a failing file and says so with status 2; bad --jobs, --out-dir
// and clashing names are refused with one line before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;

// Runs the built vokari-render as a child process on speech written into a scratch directory, and
// judges it by exit status, standard error and the bytes it leaves on disk. The first two tests
// compare runs with each other, not with stored results: the reference is the --jobs=1 run of the
// same options, or a run over one file alone. The last test feeds command lines that must fail and
// checks that no output appeared. All speech is loaded and written at this one rate.
constexpr int kRate = 22050;

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
int lineCount(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// GoogleTest builds a new fixture for each test, so each gets its own directory and names such as
// a.wav cannot collide between tests.
class RenderBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the pattern must be a writable array; dir
    // keeps its own copy.
    char pattern[] = "/tmp/vokari-batch-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override { runProcess({"/bin/rm", "-rf", dir}); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  ProcessResult render(std::vector<std::string> args) {
    std::vector<std::string> argv = {builtProgram("vokari-render")};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, 180s);
  }
  bool exists(const std::string& p) const { return access(p.c_str(), F_OK) == 0; }
  std::string dir;
};

TEST_F(RenderBatch, AnyNumberOfJobsWritesTheBytesOfOneJob) {
  // Real speech from several speakers, voiced and unvoiced frames, in one file.
  std::vector<float> speech;
  for (const char* name : {"hts1a", "forig", "kristoff", "morig"}) {
    const std::vector<float> s = loadSpeech(name, kRate);
    speech.insert(speech.end(), s.begin(), s.end());
  }
  writeWav(path("speech.wav"), speech, kRate);
  // Orders 1 and 100 are the ends of the accepted range; the empty set runs the defaults.
  const std::vector<std::vector<std::string>> optionSets = {
      {},
      {"--order=100", "--emphasis"},
      {"--direct", "--order=10", "--impulse", "--pitch-factor=1.3"},
      {"--block=333", "--order=1"},
  };
  for (const auto& options : optionSets) {
    std::string one, oneCsv;
    // --jobs=1 must stay first, because the first run of each option set becomes the reference.
    for (const char* jobs : {"--jobs=1", "--jobs=2", "--jobs=3", "--jobs=8"}) {
      std::vector<std::string> args = options;
      args.insert(args.end(), {"--quiet", jobs, "--analysis=" + path("a.csv"), path("speech.wav"),
                               path("out.wav")});
      const ProcessResult r = render(args);
      // Every run writes the same two files, so going on after a failed run could compare the
      // bytes left by the run before and pass.
      ASSERT_EQ(r.exitStatus, 0) << jobs << ": " << r.err;
      const std::string wav = fileBytes(path("out.wav")), csv = fileBytes(path("a.csv"));
      // Keeps two empty or cut-off outputs from counting as equal: 100000 input samples need more
      // than 400000 bytes. It also ensures that the reference is not empty after the first run.
      ASSERT_GT(wav.size(), speech.size() * 4);
      ASSERT_GT(lineCount(csv), 100);
      if (one.empty()) {
        one = wav;
        oneCsv = csv;
        continue;
      }
      // A plain == inside EXPECT_TRUE keeps a mismatch from printing whole binary files.
      EXPECT_TRUE(wav == one) << jobs << " changed the sound, options " << testing::PrintToString(options);
      EXPECT_TRUE(csv == oneCsv) << jobs << " changed the CSV, options " << testing::PrintToString(options);
    }
  }
}

TEST_F(RenderBatch, RendersEveryInputAsAloneAndSkipsAFailingOne) {
  const std::vector<std::string> names = {"hts1a", "hts2a", "forig", "morig", "kristoff"};
  std::vector<std::string> inputs;
  for (const std::string& n : names) {
    writeWav(path(n + ".wav"), loadSpeech(n, kRate), kRate);
    inputs.push_back(path(n + ".wav"));
  }
  // A file that is no sound file, in the middle of the batch.
  {
    FILE* f = std::fopen(path("broken.wav").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a sound file", f);
    std::fclose(f);
  }
  // Lands third, after hts2a and before forig, so good files stand on both sides of the bad one.
  inputs.insert(inputs.begin() + 2, path("broken.wav"));
  mkdir(path("out").c_str(), 0755);
  mkdir(path("csv").c_str(), 0755);
  std::vector<std::string> args = {"--order=20", "--jobs=3", "--out-dir=" + path("out"),
                                   "--analysis-dir=" + path("csv")};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const ProcessResult r = render(args);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.err.find("vokari-render: cannot read '" + path("broken.wav") + "'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vokari-render: 5 of 6 files rendered, 1 failed"), std::string::npos) << r.err;
  EXPECT_EQ(lineCount(r.err), 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(exists(path("out/broken.wav")));
  EXPECT_FALSE(exists(path("csv/broken.csv")));
  for (const std::string& n : names) {
    // The order must match the batch's; the job count may differ, since the test above requires
    // that it leave the bytes unchanged.
    const ProcessResult alone = render({"--quiet", "--order=20", "--jobs=1", "--analysis=" + path("alone.csv"),
                                        path(n + ".wav"), path("alone.wav")});
    ASSERT_EQ(alone.exitStatus, 0) << alone.err;
    EXPECT_TRUE(fileBytes(path("out/" + n + ".wav")) == fileBytes(path("alone.wav"))) << n;
    EXPECT_TRUE(fileBytes(path("csv/" + n + ".csv")) == fileBytes(path("alone.csv"))) << n;
  }
}

TEST_F(RenderBatch, RefusesBadJobsDirectoriesAndClashingNamesBeforeAnyWork) {
  writeWav(path("a.wav"), loadSpeech("hts1a", kRate), kRate);
  mkdir(path("x").c_str(), 0755);
  // The name makes the clash: the content is WAV, but a.flac maps to out/a.wav just as a.wav does.
  writeWav(path("x/a.flac"), loadSpeech("hts2a", kRate), kRate);
  mkdir(path("out").c_str(), 0755);
  struct Case {
    std::vector<std::string> args;
    std::string line;  // what the one line says
  };
  const std::vector<Case> cases = {
      {{"--jobs=0", path("a.wav"), path("o.wav")}, "--jobs=0: the number of jobs must be from 1 to 1024"},
      {{"--jobs=four", path("a.wav"), path("o.wav")}, "--jobs=four: the number of jobs must be a whole number"},
      {{"--jobs=-2", "--out-dir=" + path("out"), path("a.wav")}, "--jobs=-2: the number of jobs must be from 1 to 1024"},
      {{"--out-dir=" + path("none"), path("a.wav")}, "--out-dir=" + path("none") + ": not a directory"},
      {{"--out-dir=" + path("a.wav"), path("a.wav")}, "--out-dir=" + path("a.wav") + ": not a directory"},
      {{"--out-dir=" + path("out"), "--analysis-dir=" + path("none"), path("a.wav")},
       "--analysis-dir=" + path("none") + ": not a directory"},
      {{"--out-dir=" + path("out"), path("a.wav"), path("x/a.flac")},
       "'" + path("a.wav") + "' and '" + path("x/a.flac") + "' would both write '" + path("out/a.wav") + "'"},
      {{"--out-dir=" + dir, path("a.wav")}, "'" + path("a.wav") + "' would be replaced by its own output"},
      {{"--out-dir=" + path("out")}, "missing INPUT"},
      {{"--analysis-dir=" + path("out"), path("a.wav"), path("o.wav")}, "--analysis-dir=DIR goes with --out-dir"},
  };
  // Taken before the loop because the case with --out-dir naming the scratch directory itself
  // would write over this input.
  const std::string before = fileBytes(path("a.wav"));
  for (const Case& c : cases) {
    const ProcessResult r = render(c.args);
    EXPECT_EQ(r.exitStatus, 2) << c.line;
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    // rfind from position 0 matches only at the start, so text may follow the expected words.
    EXPECT_EQ(r.err.rfind("vokari-render: " + c.line, 0), 0u) << r.err;
    // The cases share one directory that is not cleared between them, so a leaked output fails the
    // later cases too.
    EXPECT_FALSE(exists(path("o.wav")));
    EXPECT_FALSE(exists(path("out/a.wav"))) << c.line;
  }
  EXPECT_TRUE(fileBytes(path("a.wav")) == before);
}

}  // namespace
