// The demonstration that ./run gives where vokari cannot run live: the real vokari with
// recorded speech and keys, leaving a picture of the window, a two-channel sound file
// (speech in, resynthesis out) and the program's messages, and no process behind.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kSource = VOKARI_SOURCE_DIR;

// The processes whose environment holds `marker` ("NAME=value"), by PID and name. Every
// process a script starts inherits its environment, so this finds them all, and nothing
// that a test running beside this one started.
std::vector<std::pair<int, std::string>> processesMarked(const std::string& marker) {
  std::vector<std::pair<int, std::string>> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string env((std::istreambuf_iterator<char>(environ)), {});
    if (env.empty()) continue;
    std::stringstream vars(env);
    std::string var;
    bool marked = false;
    while (std::getline(vars, var, '\0'))
      if (var == marker) marked = true;
    if (!marked) continue;
    std::ifstream commFile(entry.path() / "comm");
    std::string comm;
    std::getline(commFile, comm);
    found.emplace_back(std::stoi(name), comm);
  }
  return found;
}

struct Image {
  int width = 0, height = 0;
  std::string rgb;  // width * height * 3 bytes
};

Image readPng(const std::string& path) {
  Image image;
  ProcessResult size = runProcess({"/usr/bin/identify", "-format", "%w %h", path}, 20s);
  std::istringstream(size.out) >> image.width >> image.height;
  image.rgb = runProcess({"/usr/bin/convert", path, "-depth", "8", "rgb:-"}, 20s).out;
  return image;
}

struct Stereo {
  int rate = 0, channels = 0;
  std::vector<float> left, right;
};

Stereo readWav(const std::string& path) {
  Stereo s;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return s;
  s.rate = info.samplerate;
  s.channels = info.channels;
  std::vector<float> frames(static_cast<size_t>(info.frames) * info.channels);
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  if (info.channels != 2) return s;
  for (sf_count_t i = 0; i < info.frames; ++i) {
    s.left.push_back(frames[2 * i]);
    s.right.push_back(frames[2 * i + 1]);
  }
  return s;
}

double rms(const std::vector<float>& x, size_t begin, size_t count) {
  double sum = 0;
  for (size_t i = begin; i < begin + count && i < x.size(); ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / double(count));
}

// Pearson correlation of a[i] and b[i + lag] over the common range.
double correlation(const std::vector<double>& a, const std::vector<double>& b, size_t lag) {
  size_t n = std::min(a.size(), b.size() > lag ? b.size() - lag : 0);
  if (n < 2) return 0;
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i + lag];
  ma /= n, mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i + lag] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i + lag] - mb) * (b[i + lag] - mb);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

std::vector<double> asDouble(const std::vector<float>& x) { return {x.begin(), x.end()}; }

class FirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratchDir();
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string scratchDir() {
    char buf[] = "/tmp/vokari-demo-test-XXXXXX";
    return mkdtemp(buf);
  }
  std::string dir_;
};

TEST_F(FirstRun, ForcedDemonstrationLeavesPictureSoundAndLogAndNoProcess) {
  const std::string marker = "VOKARI_DEMO_TEST_MARK=" + fs::path(dir_).filename().string();
  RunningProcess run({kSource + "/run"}, {"VOKARI_DEMO=1", "VOKARI_BUILD_DIR=" VOKARI_BINARY_DIR,
                                          "VOKARI_DEMO_DIR=" + dir_, marker});
  // While it runs, the scan must see what it started (so the check after it means something).
  std::set<std::string> seen;
  auto deadline = std::chrono::steady_clock::now() + 150s;
  while (run.running() && std::chrono::steady_clock::now() < deadline) {
    for (const auto& [pid, comm] : processesMarked(marker)) seen.insert(comm);
    std::this_thread::sleep_for(200ms);
  }
  ProcessResult r = run.finish(5s);
  ASSERT_FALSE(r.timedOut) << r.err;
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(seen.count("vokari") && seen.count("jackd") && seen.count("Xvfb"))
      << "seen: " << ::testing::PrintToString(seen);
  // Xvfb and jackd may take a moment to be reaped after their TERM.
  std::vector<std::pair<int, std::string>> remaining = processesMarked(marker);
  for (int i = 0; i < 30 && !remaining.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    remaining = processesMarked(marker);
  }
  EXPECT_TRUE(remaining.empty()) << "still running: " << ::testing::PrintToString(remaining);

  for (const char* file : {"vokari.png", "vokari.wav", "vokari.log"})
    EXPECT_NE(r.err.find(dir_ + "/" + file), std::string::npos) << file << " not named:\n" << r.err;
  EXPECT_NE(r.err.find("./run"), std::string::npos) << "no word on running live:\n" << r.err;

  // The log holds vokari's own messages: its help text at start, no library noise.
  std::ifstream logFile(dir_ + "/vokari.log");
  std::string log((std::istreambuf_iterator<char>(logFile)), {});
  EXPECT_NE(log.find("'q' - quit\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("ALSA lib"), std::string::npos) << log;
  // The keys reached it: 'g' twice reports both excitations, in this order.
  const size_t impulses = log.find("using impulse train as pitch source\n");
  EXPECT_NE(impulses, std::string::npos) << log;
  EXPECT_NE(log.find("using glottal pulses as pitch source\n", impulses), std::string::npos) << log;

  // The picture: the window's size, a scene drawn in several colours on black.
  Image image = readPng(dir_ + "/vokari.png");
  EXPECT_EQ(image.width, 800);
  EXPECT_EQ(image.height, 600);
  ASSERT_EQ(image.rgb.size(), size_t(image.width) * image.height * 3);
  size_t lit = 0;
  std::set<int> colours;
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    int c = (uint8_t(image.rgb[i]) << 16) | (uint8_t(image.rgb[i + 1]) << 8) | uint8_t(image.rgb[i + 2]);
    if (c != 0) ++lit;
    colours.insert(c);
  }
  EXPECT_GT(lit, image.rgb.size() / 3 / 100) << "fewer than 1% of the pixels are lit";
  EXPECT_GE(colours.size(), 8u);

  // The sound: speech on the left, its resynthesis on the right, loud where the speech
  // is loud and quiet in its pauses, a block or two later.
  Stereo s = readWav(dir_ + "/vokari.wav");
  ASSERT_EQ(s.channels, 2);
  EXPECT_EQ(s.rate, 22050);
  ASSERT_GT(s.left.size(), size_t(10 * 22050));
  const size_t block = 1024;
  std::vector<double> envLeft, envRight;
  for (size_t at = 0; at + block <= s.left.size(); at += block) {
    envLeft.push_back(rms(s.left, at, block));
    envRight.push_back(rms(s.right, at, block));
  }
  double totalLeft = rms(s.left, 0, s.left.size()), totalRight = rms(s.right, 0, s.right.size());
  EXPECT_GT(totalLeft, 0.01);
  EXPECT_GT(totalRight, 0.05 * totalLeft) << "the resynthesis is (nearly) silent";
  double bestEnvelope = 0;
  size_t bestLag = 0;
  for (size_t lag = 0; lag <= 6; ++lag) {
    double c = correlation(envLeft, envRight, lag);
    if (c > bestEnvelope) bestEnvelope = c, bestLag = lag;
  }
  EXPECT_GT(bestEnvelope, 0.6) << "the output's loudness does not follow the speech";
  // Resynthesized, not passed through: the samples themselves differ from the input's
  // at every lag a block-wise pipeline can have.
  std::vector<double> left = asDouble(s.left), right = asDouble(s.right);
  for (size_t lag = 0; lag <= 6 * block; lag += block / 2)
    EXPECT_LT(std::abs(correlation(left, right, lag)), 0.9) << "lag " << lag;
  std::cerr << "envelope correlation " << bestEnvelope << " at a lag of " << bestLag
            << " blocks; output/input level " << totalRight / totalLeft << "\n";
}

}  // namespace
