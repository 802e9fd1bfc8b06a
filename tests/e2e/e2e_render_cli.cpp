// vokari-render as a user meets it: every refusal (status 2, one line naming what and
// why, nothing written, an existing OUTPUT untouched), --help and --version, the summary,
// --quiet, and the progress bar that appears only on a terminal.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <csignal>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/test_files.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;

// A scratch directory with a short input, a text file that is no sound file, a
// directory, and a MIDI file that is none.
class RenderDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vokari-render-XXXXXX";
    dir = mkdtemp(pattern);
    std::vector<float> noise(22050);
    unsigned state = 1;
    for (auto& x : noise) {
      state = state * 1103515245u + 12345u;
      x = static_cast<float>((state >> 16) % 2001) / 1000.0f - 1.0f;
    }
    writeWav(path("in.wav"), noise, 22050);
    std::ofstream(path("words.wav")) << "not a sound file but a few words of text\n";
    std::ofstream(path("words.mid")) << "MThd? no, only a few words of text\n";
    mkdir(path("sub").c_str(), 0755);
    // A FLAC file cut in half: its header promises more than the stream holds, and the
    // decoder fails in the middle of the render.
    runProcess({"/usr/bin/sox", path("in.wav"), "-b", "16", path("whole.flac")});
    const std::string flac = fileBytes(path("whole.flac"));
    ASSERT_GT(flac.size(), 4000u);
    std::ofstream(path("cut.flac"), std::ios::binary) << flac.substr(0, flac.size() / 2);
    unlink(path("whole.flac").c_str());
  }
  void TearDown() override { runProcess({"/bin/rm", "-rf", dir}); }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  ProcessResult render(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {builtProgram("vokari-render")};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, 60s);
  }

  std::string dir;
};

// "vokari-render: output peak P dBFS, N samples limited (Q%)\n" (P signed with two
// decimals, Q with three), or "... P dBFS, not limited\n" with --no-limit.
bool isLimiterLine(const std::string& line) {
  const std::string head = "vokari-render: output peak ";
  if (line.rfind(head, 0) != 0) return false;
  const char* p = line.c_str() + head.size();
  char* end = nullptr;
  std::strtod(p, &end);
  if (end == p || (*p != '+' && *p != '-') || end[-3] != '.') return false;
  const std::string rest(end);
  if (rest == " dBFS, not limited\n") return true;
  if (rest.rfind(" dBFS, ", 0) != 0) return false;
  p = end + 7;
  const long samples = std::strtol(p, &end, 10);
  if (end == p || samples < 0 || std::string(end).rfind(" samples limited (", 0) != 0) return false;
  p = end + 18;
  const double share = std::strtod(p, &end);
  return end != p && end[-4] == '.' && share >= 0 && share <= 100 && std::string(end) == "%)\n";
}

// "vokari-render: N frames, V% voiced, S.Sx real time\n" with N == frames, 0 <= V <= 100
// and S > 0, each number with one decimal; then the limiter's line.
bool isSummary(const std::string& whole, long frames) {
  const std::size_t cut = whole.find('\n');
  if (cut == std::string::npos || !isLimiterLine(whole.substr(cut + 1))) return false;
  const std::string text = whole.substr(0, cut + 1);
  const std::string head = "vokari-render: " + std::to_string(frames) + " frames, ";
  if (text.rfind(head, 0) != 0) return false;
  const char* p = text.c_str() + head.size();
  auto number = [&p](double& value) {
    char* end = nullptr;
    value = std::strtod(p, &end);
    const bool oneDecimal = end - p >= 3 && end[-2] == '.';
    p = end;
    return oneDecimal;
  };
  double voiced = -1, speed = -1;
  if (!number(voiced) || std::string(p).rfind("% voiced, ", 0) != 0) return false;
  p += 10;
  if (!number(speed)) return false;
  return std::string(p) == "x real time\n" && voiced >= 0 && voiced <= 100 && speed > 0;
}

struct Refusal {
  std::vector<std::string> args;  // "@" stands for the scratch directory
  std::string message;            // the line after "vokari-render: ", "@" as above
  bool prefixOnly = false;        // the line only starts so (a library's reason follows)
};

std::string expand(std::string s, const std::string& dir) {
  for (std::size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + dir.size()))
    s.replace(at, 1, dir);
  return s;
}

TEST_F(RenderDir, EveryRefusalExitsTwoWithOneLineAndWritesNothing) {
  const std::string help = "; see vokari-render --help";
  const std::vector<Refusal> cases = {
      {{"--order=0", "@/in.wav", "@/out.wav"}, "--order=0: the order must be from 1 to 100" + help},
      {{"--order=x", "@/in.wav", "@/out.wav"}, "--order=x: the order must be a whole number" + help},
      {{"--pitch-factor=0", "@/in.wav", "@/out.wav"},
       "--pitch-factor=0: the pitch factor must be greater than 0" + help},
      // With the instrument the bounds are the input's rate's (22.05 kHz here).
      {{"--excitation=instrument", "--pitch-factor=25", "@/in.wav", "@/out.wav"},
       "--pitch-factor=25: the periods the detector finds (22 to 441 samples at 22050 Hz) would become 0.88 "
       "to 17.64 samples, all outside its range; with frames of 2048 samples at 22050 Hz the pitch factor "
       "must be from 0.0498866 to 20.0455" + help},
      {{"--block=2048", "@/in.wav", "@/out.wav"},
       "--block=2048: the block size must be from 51 to 1024 in overlap-add mode" + help},
      {{"--direct", "--block=100", "@/in.wav", "@/out.wav"},
       "--block=100: the block size must be from 101 to 2048 in direct mode" + help},
      {{"--frobnicate", "@/in.wav", "@/out.wav"}, "unknown or ambiguous option '--frobnicate'" + help},
      {{"@/in.wav"}, "missing OUTPUT (usage: vokari-render [options] INPUT OUTPUT)" + help},
      {{"@/missing.wav", "@/out.wav"}, "cannot read '@/missing.wav': ", true},
      {{"@/words.wav", "@/out.wav"}, "cannot read '@/words.wav': ", true},
      {{"--midi=@/missing.mid", "@/in.wav", "@/out.wav"}, "cannot read MIDI file '@/missing.mid': ", true},
      {{"--midi=@/words.mid", "@/in.wav", "@/out.wav"}, "cannot read MIDI file '@/words.mid': ", true},
      {{"--analysis=@/a.csv", "@/cut.flac", "@/out.wav"}, "error reading '@/cut.flac': ", true},
      {{"@/in.wav", "@/none/out.wav"}, "cannot create '@/none/out.wav': No such file or directory"},
      {{"--analysis=@/none/a.csv", "@/in.wav", "@/out.wav"},
       "cannot create '@/none/a.csv': No such file or directory"},
      // Found only at the end, after the whole render: still nothing left behind.
      {{"@/in.wav", "@/sub"}, "cannot write '@/sub': Is a directory"},
      {{"--analysis=@/sub", "@/in.wav", "@/out.wav"}, "cannot write '@/sub': Is a directory"},
      // The exports for speech tools: refused before any work, or at the end with nothing left.
      {{"--pitchtier=@/none/p.PitchTier", "@/in.wav", "@/out.wav"},
       "cannot create '@/none/p.PitchTier': No such file or directory"},
      {{"--formant-table=@/none/f.tsv", "@/in.wav", "@/out.wav"},
       "cannot create '@/none/f.tsv': No such file or directory"},
      {{"--pitchtier=@/sub", "@/in.wav", "@/out.wav"}, "cannot write '@/sub': Is a directory"},
      {{"--analysis=@/a.csv", "--formant-table=@/sub", "@/in.wav", "@/out.wav"},
       "cannot write '@/sub': Is a directory"},
      {{"--pitchtier=", "@/in.wav", "@/out.wav"}, "--pitchtier=: the file name is empty" + help},
      {{"--voicing=1.5", "@/in.wav", "@/out.wav"},
       "--voicing=1.5: the voicing threshold must be a number from 0 to 1" + help},
      {{"--voicing=x", "@/in.wav", "@/out.wav"},
       "--voicing=x: the voicing threshold must be a number from 0 to 1" + help},
  };
  for (bool outputExists : {false, true}) {
    for (const auto& c : cases) {
      std::vector<std::string> args;
      for (const auto& a : c.args) args.push_back(expand(a, dir));
      const std::string label = args[0] + (outputExists ? " (OUTPUT exists)" : "");
      if (outputExists) std::ofstream(path("out.wav")) << "an earlier render";
      const std::set<std::string> before = directoryEntries(dir);

      ProcessResult r = render(args);
      EXPECT_EQ(r.exitStatus, 2) << label << "\n" << r.err;
      EXPECT_EQ(r.out, "") << label;
      const std::string line = "vokari-render: " + expand(c.message, dir);
      if (c.prefixOnly) {
        EXPECT_EQ(r.err.rfind(line, 0), 0u) << label << "\n" << r.err;
        EXPECT_GT(r.err.size(), line.size() + 1) << "the reason is missing: " << r.err;
      } else {
        EXPECT_EQ(r.err, line + "\n") << label;
      }
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << label << "\n" << r.err;
      // No OUTPUT, no CSV, no temporary file; an earlier OUTPUT as it was.
      EXPECT_EQ(directoryEntries(dir), before) << label;
      EXPECT_TRUE(directoryEntries(path("sub")).empty()) << label;
      if (outputExists) {
        EXPECT_EQ(fileBytes(path("out.wav")), "an earlier render") << label;
        unlink(path("out.wav").c_str());
      }
    }
  }
}

TEST_F(RenderDir, SuccessReplacesAnEarlierOutputAndSummarizesOnOneLine) {
  std::ofstream(path("out.wav")) << "an earlier render";
  ProcessResult r = render({path("in.wav"), path("out.wav"), "--analysis=" + path("a.csv")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // 22050 samples in blocks of 1024: 22 frames, the last block padded; the output is
  // aligned with the input and has its length.
  EXPECT_TRUE(isSummary(r.err, 22)) << r.err;
  const WavData out = readWav(path("out.wav"));
  EXPECT_EQ(out.rate, 22050);
  EXPECT_EQ(out.channels, 1);
  EXPECT_EQ(out.samples.size(), 22050u);
  EXPECT_EQ(readCsv(path("a.csv")).size(), 23u);
  EXPECT_EQ(directoryEntries(dir), (std::set<std::string>{"a.csv", "cut.flac", "in.wav", "out.wav", "sub",
                                                 "words.mid", "words.wav"}));
  // A new file gets the usual permissions, not those of a private temporary file.
  struct stat st {};
  ASSERT_EQ(stat(path("out.wav").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

  // --quiet: nothing at all on standard error. /dev/null takes the output in place.
  ProcessResult q = render({"--quiet", path("in.wav"), "/dev/null"});
  EXPECT_EQ(q.exitStatus, 0) << q.err;
  EXPECT_EQ(q.err, "");
  struct stat null {};
  ASSERT_EQ(stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode));
}

TEST_F(RenderDir, HelpAndVersionGoToStandardError) {
  ProcessResult h = render({"--help"});
  EXPECT_EQ(h.exitStatus, 0);
  EXPECT_EQ(h.out, "");
  EXPECT_EQ(h.err.rfind("usage: vokari-render [options] INPUT OUTPUT\n", 0), 0u) << h.err;
  ProcessResult v = render({"--version"});
  EXPECT_EQ(v.exitStatus, 0);
  EXPECT_EQ(v.out, "");
  EXPECT_EQ(v.err.rfind("vokari-render ", 0), 0u) << v.err;
  const std::string version = v.err.substr(std::min<std::size_t>(v.err.size(), 14));
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << v.err;
  EXPECT_EQ(version.find_first_not_of("0123456789.\n"), std::string::npos) << v.err;
  EXPECT_EQ(version.back(), '\n');
}

// Runs the program with standard error (and output) on a pseudo-terminal; returns what
// the terminal showed and the exit status.
std::pair<std::string, int> renderOnTerminal(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {builtProgram("vokari-render")};
  argv.insert(argv.end(), args.begin(), args.end());
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  std::string shown;
  char buf[4096];
  for (;;) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has gone
    shown.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(RenderDir, ProgressBarOnlyOnATerminalForLongInputs) {
  // Eight seconds of input: long enough for a bar.
  std::vector<float> longer;
  const WavData one = readWav(path("in.wav"));
  for (int i = 0; i < 8; ++i) longer.insert(longer.end(), one.samples.begin(), one.samples.end());
  writeWav(path("long.wav"), longer, 22050);

  auto [shown, status] = renderOnTerminal({path("long.wav"), path("out.wav")});
  EXPECT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("vokari-render: [####"), std::string::npos) << shown;
  EXPECT_NE(shown.find("] 100%"), std::string::npos) << shown;
  // The bar's line is blanked, then the summary follows on it (the terminal turns \n into
  // \r\n).
  const std::size_t summary = shown.find("vokari-render: 173 frames, ");
  ASSERT_NE(summary, std::string::npos) << shown;
  std::string last = shown.substr(summary);
  for (std::size_t at = last.find("\r\n"); at != std::string::npos; at = last.find("\r\n", at)) last.replace(at, 2, "\n");
  EXPECT_TRUE(isSummary(last, 173)) << last;

  // The short input, --quiet, or a pipe: no bar.
  EXPECT_EQ(renderOnTerminal({path("in.wav"), path("out.wav")}).first.find('['), std::string::npos);
  EXPECT_EQ(renderOnTerminal({"--quiet", path("long.wav"), path("out.wav")}).first, "");
  ProcessResult piped = render({path("long.wav"), path("out.wav")});
  EXPECT_EQ(piped.exitStatus, 0);
  EXPECT_EQ(piped.err.find('['), std::string::npos) << piped.err;
}

TEST_F(RenderDir, AnInterruptedRenderLeavesNothingBehind) {
  // Ten minutes of input on one core: the render is still running when the signal comes
  // (it renders some hundred times faster than real time).
  std::vector<float> longer(600u * 22050u, 0.0f);
  for (std::size_t i = 0; i < longer.size(); ++i) longer[i] = 0.5f * std::sin(0.05f * static_cast<float>(i % 5000));
  writeWav(path("long.wav"), longer, 22050, 1, true);
  std::ofstream(path("out.wav")) << "an earlier render";
  const std::set<std::string> before = directoryEntries(dir);
  RunningProcess p({builtProgram("vokari-render"), "--jobs=1", "--analysis=" + path("a.csv"), path("long.wav"),
                    path("out.wav")});
  // The temporary files have no name while the render runs: nothing new in the folder.
  usleep(1000000);
  ASSERT_TRUE(p.running());
  EXPECT_EQ(directoryEntries(dir), before);
  p.signal(SIGTERM);
  ProcessResult r = p.finish(30s);
  EXPECT_EQ(r.exitStatus, 130) << r.err;
  EXPECT_EQ(r.err, "vokari-render: interrupted; nothing written\n");
  EXPECT_EQ(directoryEntries(dir), before);
  EXPECT_EQ(fileBytes(path("out.wav")), "an earlier render");
}

}  // namespace
