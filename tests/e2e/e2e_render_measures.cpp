// vokari-render's speech measures as a user meets them: the settings' bounds (one line
// naming the range), the time step, silence, dither, noise and whisper carrying no pitch
// and no formants, an input read once from a FIFO giving the same files as the file
// itself, and a batch resumed with --skip-existing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

namespace {

// The sample counts for the synthetic signals and the position of the gap in seconds are derived
// from this rate.
constexpr int kRate = 22050;

// Holds one test's directory and removes it in the destructor, so it is cleaned up when an ASSERT
// returns early as well. Each test declares it first, so it outlives everything that uses its
// paths.
struct Scratch {
  std::string dir;
  Scratch() {
    char pattern[] = "/tmp/vokari-measures-XXXXXX";
    dir = mkdtemp(pattern);
  }
  ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

// The formant table's rows: time, f0, f1, b1, f2, b2, f3, b3; an empty cell as -1.
std::vector<std::vector<double>> readTable(const std::string& path) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(path);
  std::string line;
  // The first line holds the column titles and is read only to be dropped.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::size_t at = 0;
    // Each row gets exactly eight cells. With tabs between them, "0.01", an empty cell and "500"
    // give 0.01, -1 and 500; after the last cell, at equals the line's size, where substr still
    // returns an empty string, so the remaining five become -1.
    for (int c = 0; c < 8; ++c) {
      const std::size_t tab = line.find('\t', at);
      const std::string cell = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
      row.push_back(cell.empty() ? -1.0 : std::stod(cell));
      at = tab == std::string::npos ? line.size() : tab + 1;
    }
    rows.push_back(row);
  }
  return rows;
}

// Unlike the fixture in the other test file, this adds --quiet to each run, so callers pass only
// the options under test and the paths.
ProcessResult render(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {builtProgram("vokari-render"), "--quiet"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, std::chrono::seconds(60));
}

TEST(RenderMeasures, SettingsOutOfRangeAreRefusedWithTheRange) {
  Scratch s;
  const std::string wav = s.dir + "/in.wav";
  writeWav(wav, loadSpeech("hts1a", kRate), kRate);
  struct Case {
    std::string option, says;
  };
  // An entry may hold just the end of a message, since it is searched for anywhere in the output.
  // The last case is within the floor's own range of 20 to 1000 Hz and fails only against the
  // default ceiling of 600 Hz.
  const std::vector<Case> cases = {
      {"--time-step=0", "--time-step=0: the time step must be from 0.001 to 1 s"},
      {"--time-step=2", "the time step must be from 0.001 to 1 s"},
      {"--time-step=abc", "--time-step=abc: the value must be a finite number"},
      {"--max-formant=500", "--max-formant=500: the maximum formant must be from 1000 to 20000 Hz"},
      {"--max-formant=nan", "the value must be a finite number"},
      {"--formants=0", "--formants=0: the number of formants must be from 1 to 20"},
      {"--formants=2.5", "--formants=2.5: the number of formants must be a whole number"},
      {"--pitch-floor=10", "--pitch-floor=10: the pitch floor must be from 20 to 1000 Hz"},
      {"--pitch-ceiling=6000", "--pitch-ceiling=6000: the pitch ceiling must be from 40 to 5000 Hz"},
      {"--pitch-floor=700", "--pitch-floor=700: the pitch floor must be below the pitch ceiling (600 Hz)"},
  };
  for (const Case& c : cases) {
    // A table is asked for along with the bad setting, so that the check below can show that the
    // refusal came before any output was created.
    const ProcessResult r = render({c.option, "--formant-table=" + s.dir + "/t.tsv", wav, s.dir + "/out.wav"});
    EXPECT_EQ(r.exitStatus, 2) << c.option;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.option << ": " << r.err;
    EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
    EXPECT_FALSE(fileExists(s.dir + "/t.tsv")) << c.option;
  }
  // In range: accepted, and they change the analysis.
  ASSERT_EQ(render({"--formant-table=" + s.dir + "/a.tsv", wav, "/dev/null"}).exitStatus, 0);
  const ProcessResult r = render({"--max-formant=5000", "--formants=4", "--pitch-floor=100", "--pitch-ceiling=300",
                                  "--time-step=0.005", "--formant-table=" + s.dir + "/b.tsv", wav, "/dev/null"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const auto a = readTable(s.dir + "/a.tsv"), b = readTable(s.dir + "/b.tsv");
  const double seconds = loadSpeech("hts1a", kRate).size() / static_cast<double>(kRate);
  // One row per step from time 0 up to the end: 1.5 s at 0.01 s gives 150 + 1 = 151 rows. The 1e-9
  // keeps a quotient that rounding left just under a whole number from losing a row.
  EXPECT_EQ(a.size(), static_cast<std::size_t>(std::floor(seconds / 0.01 + 1e-9)) + 1);
  // An ASSERT, because the loop reads b at twice the index of a; with half the time step, b always
  // has a row there.
  ASSERT_EQ(b.size(), static_cast<std::size_t>(std::floor(seconds / 0.005 + 1e-9)) + 1);
  int differ = 0, outside = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(b[2 * i][0], a[i][0], 1e-9);
    // Row i at steps of 0.01 s and row 2i at steps of 0.005 s are the same instant, so a different
    // first formant comes from the changed settings and not from the time.
    differ += a[i][2] != b[2 * i][2];
  }
  // Rows without a pitch hold -1 and are passed over; each pitch that was found must respect the
  // requested 100 to 300 Hz.
  for (const auto& row : b) outside += row[1] > 0 && (row[1] < 100 || row[1] > 300);
  EXPECT_GT(differ, static_cast<int>(a.size() / 4));
  EXPECT_EQ(outside, 0);
}

TEST(RenderMeasures, SilenceDitherNoiseAndWhisperCarryNothing) {
  Scratch s;
  // The fixed seed gives the same dither and noise in each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> lsb(-1.0f / 32768, 1.0f / 32768);
  std::normal_distribution<float> gauss(0.0f, 0.2f);
  const std::size_t n = 3 * kRate;
  std::vector<float> digital(n, 0.0f), dither(n), noise(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The sum of two independent uniform values has a triangular distribution, here within 2 /
    // 32768 of zero.
    dither[i] = lsb(random) + lsb(random);  // triangular dither of one step at 16 bits
    noise[i] = std::clamp(gauss(random), -1.0f, 1.0f);
  }
  std::vector<std::pair<std::string, std::vector<float>>> files = {
      {"digital", digital}, {"dither", dither}, {"noise", noise}};
  // If the whisper cannot be made, the failure is recorded but the remaining signals are still
  // tested.
  try {
    files.emplace_back("whisper", speakText("she sells sea shells by the sea shore", kRate, "en+whisper"));
  } catch (...) {
    ADD_FAILURE() << "espeak-ng cannot whisper";
  }
  // Speech with gaps of digital silence and of dither: the gaps carry nothing.
  std::vector<float> speech = loadSpeech("hts1a", kRate);
  // Remembers where the first recording ends: the gap starts here and lasts one second, half of it
  // zeros and half dither.
  const std::size_t one = speech.size();
  speech.insert(speech.end(), kRate / 2, 0.0f);
  speech.insert(speech.end(), dither.begin(), dither.begin() + kRate / 2);
  const std::vector<float> more = loadSpeech("forig", kRate);
  speech.insert(speech.end(), more.begin(), more.end());
  files.emplace_back("gaps", speech);
  for (const auto& [name, x] : files) {
    const std::string wav = s.dir + "/" + name + ".wav", table = s.dir + "/" + name + ".tsv";
    writeWav(wav, x, kRate);
    const ProcessResult r = render({"--formant-table=" + table, "--analysis=" + s.dir + "/a.csv", wav, "/dev/null"});
    ASSERT_EQ(r.exitStatus, 0) << name << r.err;
    const auto rows = readTable(table);
    ASSERT_GT(rows.size(), 100u) << name;
    int pitched = 0, formants = 0, inGap = 0, voicedSpeech = 0;
    for (const auto& row : rows) {
      const double t = row[0];
      // In the other files each row counts as gap. In this one 0.05 s are left out at both ends,
      // where an analysis window may still reach into the speech; the 0.9 s that remain give about
      // 90 rows at the default step.
      const bool gap = name != "gaps" || (t > one / double(kRate) + 0.05 && t < one / double(kRate) + 0.95);
      if (name == "gaps" && !gap) {
        voicedSpeech += row[1] > 0;
        continue;
      }
      inGap += gap;
      pitched += row[1] > 0;
      // Formants are not counted for noise and whisper, so for these two only the absence of pitch
      // is tested.
      if (name != "noise" && name != "whisper") formants += row[2] > 0 || row[4] > 0 || row[6] > 0;
    }
    EXPECT_EQ(pitched, 0) << name;
    EXPECT_EQ(formants, 0) << name;
    if (name == "gaps") {
      // These two guard against an empty success: enough rows must really have fallen into the
      // gap, and the detector must have found pitch in the speech around it.
      EXPECT_GT(inGap, 80);
      EXPECT_GT(voicedSpeech, 150);
    }
  }
}

TEST(RenderMeasures, AFifoIsReadOnceForTheRenderAndTheMeasures) {
  Scratch s;
  std::vector<float> speech = loadSpeech("hts1a", kRate);
  const std::vector<float> more = loadSpeech("kristoff", kRate);
  speech.insert(speech.end(), more.begin(), more.end());
  const std::string wav = s.dir + "/in.wav", fifo = s.dir + "/in.fifo";
  writeWav(wav, speech, kRate);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes = fileBytes(wav);
  // Opening a FIFO for writing blocks until a reader opens it, so the feeding needs its own thread
  // while this one runs the program.
  std::thread feeder([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    // write may accept fewer bytes than offered, so the position moves on by what was really
    // taken. The data is sent a single time, so render and measures must share one reading.
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t w = write(fd, bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at));
      if (w <= 0) break;
      at += static_cast<std::size_t>(w);
    }
    // Closing the writing end is what gives the reader its end of file.
    close(fd);
  });
  const ProcessResult piped = render({"--analysis=" + s.dir + "/p.csv", "--formant-table=" + s.dir + "/p.tsv",
                                      "--pitchtier=" + s.dir + "/p.PitchTier", fifo, s.dir + "/p.wav"});
  // The join has to come before the ASSERT: a failing one returns from the test, and destroying a
  // thread that is still joinable terminates the whole program.
  feeder.join();
  ASSERT_EQ(piped.exitStatus, 0) << piped.err;
  const ProcessResult file = render({"--analysis=" + s.dir + "/f.csv", "--formant-table=" + s.dir + "/f.tsv",
                                     "--pitchtier=" + s.dir + "/f.PitchTier", wav, s.dir + "/f.wav"});
  ASSERT_EQ(file.exitStatus, 0) << file.err;
  EXPECT_EQ(fileBytes(s.dir + "/p.wav"), fileBytes(s.dir + "/f.wav"));
  // The measures: only the loudness reference may differ (the peak so far, where the file
  // is read for its peak first), so nearly every instant is the same.
  const auto p = readTable(s.dir + "/p.tsv"), f = readTable(s.dir + "/f.tsv");
  ASSERT_EQ(p.size(), f.size());
  int same = 0;
  // A row counts as the same only when all eight cells are equal; of 1000 rows, at least 950 must
  // be.
  for (std::size_t i = 0; i < p.size(); ++i) same += p[i] == f[i];
  EXPECT_GE(same, 0.95 * p.size()) << same << " of " << p.size();
  EXPECT_EQ(readCsv(s.dir + "/p.csv").size(), readCsv(s.dir + "/f.csv").size());
  EXPECT_GT(fileBytes(s.dir + "/p.PitchTier").size(), 1000u);
}

TEST(RenderMeasures, SkipExistingResumesABatch) {
  Scratch s;
  mkdir((s.dir + "/out").c_str(), 0700);
  mkdir((s.dir + "/csv").c_str(), 0700);
  std::vector<std::string> inputs;
  for (const char* name : {"hts1a", "hts2a", "morig"}) {
    inputs.push_back(s.dir + "/" + name + ".wav");
    writeWav(inputs.back(), loadSpeech(name, kRate), kRate);
  }
  // hts2a done before (both its outputs), morig half (no CSV yet).
  std::ofstream(s.dir + "/out/hts2a.wav") << "earlier";
  std::ofstream(s.dir + "/csv/hts2a.csv") << "earlier";
  std::ofstream(s.dir + "/out/morig.wav") << "earlier";
  // The option must stay first in the list, because the second run removes it by erasing the first
  // element.
  std::vector<std::string> args = {"--skip-existing", "--out-dir=" + s.dir + "/out", "--analysis-dir=" + s.dir + "/csv"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const ProcessResult r = render(args);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(fileBytes(s.dir + "/out/hts2a.wav"), "earlier");
  EXPECT_EQ(fileBytes(s.dir + "/csv/hts2a.csv"), "earlier");
  for (const char* name : {"hts1a", "morig"}) {
    // The placeholder text is not a WAV file, so reading the right rate back proves that morig's
    // output was replaced and not kept.
    EXPECT_EQ(readWav(s.dir + "/out/" + name + ".wav").rate, kRate) << name;
    EXPECT_GT(readCsv(s.dir + "/csv/" + name + ".csv").size(), 10u) << name;
  }
  // Without the option every output is made again.
  args.erase(args.begin());
  ASSERT_EQ(render(args).exitStatus, 0);
  EXPECT_NE(fileBytes(s.dir + "/out/hts2a.wav"), "earlier");
}

}  // namespace
