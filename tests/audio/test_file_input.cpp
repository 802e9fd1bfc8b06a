// A sound file as input: its channels mixed, resampled to the running rate (a tone keeps
// its frequency, the length scales with the rate), handed out in a loop; files that cannot
// be used are refused with a reason; handing out allocates nothing. Without any audio
// device the pacer delivers the file's blocks to the frame cycle at real-time pace.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "audio/stream_callback.h"
#include "audio/file_input.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The strongest frequency of x between lo and hi Hz (plain DFT, 0.5 Hz steps).
double strongest(const std::vector<float>& x, double rate, double lo, double hi) {
  double best = 0, at = 0;
  for (double f = lo; f <= hi; f += 0.5) {
    std::complex<double> s = 0;
    for (std::size_t t = 0; t < x.size(); ++t) s += double(x[t]) * std::polar(1.0, -2 * kPi * f * t / rate);
    if (std::abs(s) > best) best = std::abs(s), at = f;
  }
  return at;
}

TEST(FileInput, MixesResamplesAndKeepsTheTone) {
  struct Case {
    int fileRate, channels;
    unsigned rate;
  };
  for (const Case c : {Case{44100, 2, 22050}, Case{8000, 1, 22050}, Case{48000, 1, 44100}, Case{22050, 3, 22050}}) {
    SCOPED_TRACE(std::to_string(c.fileRate) + " Hz to " + std::to_string(c.rate));
    const int frames = c.fileRate / 2;  // 0.5 s
    std::vector<float> interleaved;
    for (int t = 0; t < frames; ++t)
      for (int ch = 0; ch < c.channels; ++ch)
        // Channel 0 a 330 Hz tone of 0.8, the others together -0.4 of it: the mean is 0.4 / channels.
        interleaved.push_back(static_cast<float>((ch == 0 ? 0.8 : -0.4 / (c.channels > 1 ? c.channels - 1 : 1)) *
                                                 std::sin(2 * kPi * 330 * t / c.fileRate)));
    const std::string path = scratchPath(".wav");
    writeWav(path, interleaved, c.fileRate, c.channels);
    FileInput input;
    std::string error;
    ASSERT_TRUE(input.load(path, c.rate, error)) << error;
    std::remove(path.c_str());
    EXPECT_EQ(input.fileRate(), c.fileRate);
    const double expectedLength = frames * double(c.rate) / c.fileRate;
    EXPECT_NEAR(double(input.samples().size()), expectedLength, 2.0);
    // The mean of the channels at 330 Hz.
    const std::vector<float> middle(input.samples().begin() + 1000, input.samples().begin() + 1000 + 4000);
    EXPECT_NEAR(strongest(middle, c.rate, 300, 360), 330.0, 0.6);
    double peak = 0;
    for (float v : middle) peak = std::max(peak, double(std::fabs(v)));
    EXPECT_NEAR(peak, c.channels == 1 ? 0.8 : 0.4 / c.channels, 0.02);
    if (c.fileRate == int(c.rate)) {
      // Same rate: the mean of the channels, sample for sample.
      for (int t = 0; t < 100; ++t) {
        double mean = 0;
        for (int ch = 0; ch < c.channels; ++ch) mean += interleaved[std::size_t(t * c.channels + ch)];
        EXPECT_FLOAT_EQ(input.samples()[std::size_t(t)], float(mean / c.channels));
      }
    }
  }
}

TEST(FileInput, LoopsAndAllocatesNothing) {
  const std::string path = scratchPath(".wav");
  std::vector<float> ramp(1000);
  for (int i = 0; i < 1000; ++i) ramp[std::size_t(i)] = i / 1000.0f;
  writeWav(path, ramp, 22050);
  FileInput input;
  std::string error;
  ASSERT_TRUE(input.load(path, 22050, error)) << error;
  std::remove(path.c_str());
  std::vector<float> block(384);
  std::vector<float> got;
  for (int b = 0; b < 8; ++b) {
    input.next(block.data(), 384);
    got.insert(got.end(), block.begin(), block.end());
  }
  // 3072 samples of a 1000-sample file: three times round and a bit.
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_FLOAT_EQ(got[i], (i % 1000) / 1000.0f) << i;
  const long long quiet = allocationCount();
  for (int b = 0; b < 100; ++b) input.next(block.data(), 384);
  EXPECT_EQ(allocationCount(), quiet);
}

TEST(FileInput, RefusesWhatItCannotUse) {
  FileInput input;
  std::string error;
  EXPECT_FALSE(input.load("/nonexistent/speech.wav", 22050, error));
  EXPECT_FALSE(error.empty());
  const std::string words = scratchPath(".wav");
  std::ofstream(words) << "these are words, not sound";
  error.clear();
  EXPECT_FALSE(input.load(words, 22050, error));
  EXPECT_FALSE(error.empty());
  std::remove(words.c_str());
  const std::string empty = scratchPath(".wav");
  writeWav(empty, {}, 22050);
  error.clear();
  EXPECT_FALSE(input.load(empty, 22050, error));
  EXPECT_EQ(error, "it holds no samples");
  std::remove(empty.c_str());
  // Nothing loaded: silence.
  std::vector<float> block(64, 1.0f);
  input.next(block.data(), 64);
  for (float v : block) EXPECT_EQ(v, 0.0f);
}

}  // namespace
