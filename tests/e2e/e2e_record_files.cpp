// vokari --record and the files it must not lose: a file already at the path stays as it
// was (bytes and modification time) when the stream cannot start, --record naming the
// file --play plays is refused, and SIGINT or SIGTERM in the middle of a take leave a
// valid WAV whose header tells the length of the data that follows it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/test_files.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;

class RecordFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vokari-record-files-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override { runProcess({"/bin/rm", "-rf", dir}); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

struct Stamp {
  std::string bytes;
  timespec modified{};
};

Stamp stampOf(const std::string& p) {
  Stamp s;
  s.bytes = fileBytes(p);
  struct stat st {};
  if (stat(p.c_str(), &st) == 0) s.modified = st.st_mtim;
  return s;
}

void expectUntouched(const std::string& p, const Stamp& before) {
  const Stamp now = stampOf(p);
  EXPECT_TRUE(now.bytes == before.bytes) << p;
  EXPECT_EQ(now.modified.tv_sec, before.modified.tv_sec) << p;
  EXPECT_EQ(now.modified.tv_nsec, before.modified.tv_nsec) << p;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

TEST_F(RecordFiles, AnExistingFileIsUntouchedWhenTheStreamCannotStart) {
  std::ofstream(path("important.wav")) << "an important take";
  const Stamp before = stampOf(path("important.wav"));
  // A JACK server of a name no one runs: vokari cannot open its stream.
  const ProcessResult r =
      runProcess({builtProgram("vokari"), "--api=jack", "--record=" + path("important.wav")}, 30s,
                 {"JACK_DEFAULT_SERVER=vokari-no-such-server-" + std::to_string(getpid())});
  EXPECT_EQ(r.exitStatus, 253) << r.err;
  expectUntouched(path("important.wav"), before);
  EXPECT_EQ(directoryEntries(dir), std::set<std::string>{"important.wav"});
}

TEST_F(RecordFiles, RecordingTheFileThatIsPlayedIsRefused) {
  writeWav(path("take.wav"), loadSpeech("hts1a", 22050), 22050);
  ASSERT_EQ(link(path("take.wav").c_str(), path("hard.wav").c_str()), 0);
  ASSERT_EQ(symlink("take.wav", path("soft.wav").c_str()), 0);
  const Stamp before = stampOf(path("take.wav"));
  for (const char* other : {"take.wav", "hard.wav", "soft.wav"}) {
    SCOPED_TRACE(other);
    const ProcessResult r = runProcess(
        {builtProgram("vokari"), "--play=" + path("take.wav"), "--record=" + path(other)}, 30s, drawingProgramEnv());
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_EQ(r.err, "vokari: --record=" + path(other) + " would replace the file --play=" + path("take.wav") +
                         " plays; choose another\n");
    expectUntouched(path("take.wav"), before);
  }
}

TEST_F(RecordFiles, AnInterruptedTakeIsAValidWavOfItsLength) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string take = path(std::string("take-") + std::to_string(sig) + ".wav");
    std::ofstream(take) << "the older take";
    RunningProcess vokari({builtProgram("vokari"), "--record=" + take}, drawingProgramEnv());
    ASSERT_TRUE(vokari.waitForErr("input to output", 20s)) << vokari.errSoFar();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(fileBytes(take), "the older take");  // the take is named only when complete
    vokari.signal(sig);
    const ProcessResult r = vokari.finish(10s);
    EXPECT_EQ(r.termSignal, sig) << r.err;
    const std::string b = fileBytes(take);
    ASSERT_GT(b.size(), 44u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(b, 4) + 8u, b.size());
    const std::size_t data = b.find("data");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(le32(b, data + 4), b.size() - data - 8);
    const WavData w = readWav(take);
    EXPECT_EQ(w.channels, 2);
    EXPECT_GT(w.samples.size(), 2u * 22050);  // more than the second and a half's half
  }
  // Nothing but the takes is left in the folder.
  EXPECT_EQ(directoryEntries(dir).size(), 2u);
}

}  // namespace
