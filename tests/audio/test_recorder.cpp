// Recording what is played: the stream callback, handing real speech to a frame engine
// block by block as a device would, queues every played block and its input; the file the writer thread leaves
// holds both, sample for sample, read back with libsndfile. Pushing allocates nothing; a
// path that cannot be written is refused at the start; a discarded recording leaves no
// file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "audio/recorder.h"
#include "audio/stream_callback.h"
#include "engine/frame_engine.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

namespace {

class EngineProcessor : public BlockProcessor {
 public:
  explicit EngineProcessor(FrameEngine& engine) : engine_(engine) {}
  void processBlock(const float* input, const float* carrier, float* output, unsigned frames) override {
    engine_.process(input, carrier, output, static_cast<int>(frames));
  }

 private:
  FrameEngine& engine_;
};

bool exists(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0;
}

TEST(Recorder, TheFileHoldsEveryPlayedBlockAndItsInputSampleForSample) {
  const std::vector<float> speech = loadSpeech("hts1a", 22050);
  const std::string path = scratchPath(".wav");
  for (bool ola : {true, false}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    FrameEngine engine;
    std::string error;
    ASSERT_TRUE(engine.prepare(22050, ola ? 1024 : 2048, ola ? FrameMode::OverlapAdd : FrameMode::Direct,
                               EngineConfig{}, error)) << error;
    EngineProcessor processor(engine);
    setBlockProcessor(&processor);
    ASSERT_TRUE(startRecording(path, 22050, error)) << error;
    EXPECT_TRUE(recording());
    const unsigned b = static_cast<unsigned>(engine.blockSize());
    const std::size_t blocks = speech.size() / b;
    std::vector<float> played(blocks * b), input(blocks * b);
    for (std::size_t k = 0; k < blocks; ++k) {
      std::memcpy(input.data() + k * b, speech.data() + k * b, b * sizeof(float));
      std::memcpy(played.data() + k * b, input.data() + k * b, b * sizeof(float));
      audioCallback(played.data() + k * b, b, nullptr);
    }
    stopRecording();
    EXPECT_FALSE(recording());
    setBlockProcessor(nullptr);
    const WavData d = readWav(path);
    EXPECT_EQ(d.rate, 22050);
    ASSERT_EQ(d.channels, 2);
    ASSERT_EQ(d.samples.size(), 2 * played.size());
    double energy = 0.0;
    for (std::size_t i = 0; i < played.size(); ++i) {
      ASSERT_EQ(std::memcmp(&d.samples[2 * i], &played[i], sizeof(float)), 0) << "played " << i;
      ASSERT_EQ(std::memcmp(&d.samples[2 * i + 1], &input[i], sizeof(float)), 0) << "input " << i;
      energy += double(played[i]) * played[i];
    }
    EXPECT_GT(energy, 1.0);  // there was sound to record
    EXPECT_EQ(recordingSamplesLost(), 0);
    unlink(path.c_str());
  }
}

TEST(Recorder, PushingAllocatesNothing) {
  const std::string path = scratchPath(".wav");
  std::string error;
  ASSERT_TRUE(startRecording(path, 48000, error)) << error;
  std::vector<float> a(1024, 0.25f), b(1024, -0.5f);
  pushRecording(a.data(), b.data(), 1024);
  // The counter counts every thread: let the writer's first write (the library's own
  // buffers) pass before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long long before = allocationCount();
  for (int i = 0; i < 200; ++i) pushRecording(a.data(), b.data(), 1024);
  EXPECT_EQ(allocationCount(), before);
  stopRecording();
  const WavData d = readWav(path);
  ASSERT_EQ(d.samples.size(), 2u * 201u * 1024u);
  EXPECT_EQ(d.samples[0], 0.25f);
  EXPECT_EQ(d.samples[1], -0.5f);
  unlink(path.c_str());
}

TEST(Recorder, APathThatCannotBeWrittenIsRefusedAndADiscardedOneIsGone) {
  std::string error;
  EXPECT_FALSE(startRecording("/nonexistent-vokari-dir/take.wav", 22050, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(recording());
  std::vector<float> a(16, 1.0f);
  pushRecording(a.data(), a.data(), 16);  // nothing runs: nothing happens
  const std::string path = scratchPath(".wav");
  ASSERT_TRUE(startRecording(path, 22050, error)) << error;
  EXPECT_FALSE(exists(path));  // named only when complete
  discardRecording();
  EXPECT_FALSE(exists(path));
  stopRecording();  // idempotent
}

// A recording started while the callback already runs on its own thread, as a device's
// does: the callback sees the recorder as the start set it up (its queue), and the file
// holds a run of whole consecutive blocks, each played block beside its input. The test's
// own pacing is relaxed and orders nothing, so only the start and the callback's look at
// the recorder order the queue between the two threads; under ThreadSanitizer a start
// that orders nothing races there.
class Negator : public BlockProcessor {
 public:
  void processBlock(const float* input, const float*, float* output, unsigned frames) override {
    for (unsigned i = 0; i < frames; ++i) output[i] = -input[i];
  }
};

TEST(Recorder, ARecordingStartedWhileTheCallbackRunsHoldsWholeConsecutiveBlocks) {
  constexpr unsigned kBlock = 64;
  constexpr long kRecordedBlocks = 300;  // well inside the queue: nothing is lost
  // Exact in a float, different for every sample of 1024 blocks in a row.
  auto value = [](long block, unsigned i) {
    return static_cast<float>((block * kBlock + i) % 65536 + 1) / 65536.0f;
  };
  Negator negator;
  setBlockProcessor(&negator);
  std::atomic<long> blocks{0};
  std::atomic<bool> stop{false};
  // Blocks until the recording is seen to run, then so many more.
  std::thread audio([&] {
    std::vector<float> buffer(kBlock);
    long after = 0;
    for (long k = 0; after < kRecordedBlocks && !stop.load(std::memory_order_relaxed); ++k) {
      for (unsigned i = 0; i < kBlock; ++i) buffer[i] = value(k, i);
      audioCallback(buffer.data(), kBlock, nullptr);
      blocks.store(k + 1, std::memory_order_relaxed);
      if (recording()) ++after;
    }
  });
  while (blocks.load(std::memory_order_relaxed) < 10) std::this_thread::yield();
  const std::string path = scratchPath(".wav");
  std::string error;
  const bool begun = startRecording(path, 192000, error);
  if (!begun) stop.store(true, std::memory_order_relaxed);
  audio.join();
  setBlockProcessor(nullptr);
  ASSERT_TRUE(begun) << error;
  stopRecording();
  EXPECT_EQ(recordingSamplesLost(), 0);
  const WavData d = readWav(path);
  unlink(path.c_str());
  ASSERT_EQ(d.channels, 2);
  const std::size_t frames = d.samples.size() / 2;
  // Every block pushed once the recording ran: the last kRecordedBlocks, or all but the
  // first of them when the push of that one came just before the start.
  ASSERT_EQ(frames % kBlock, 0u);
  ASSERT_GE(frames / kBlock, static_cast<std::size_t>(kRecordedBlocks - 1));
  ASSERT_LE(frames / kBlock, static_cast<std::size_t>(kRecordedBlocks));
  // The first block recorded, from its first input sample.
  const long first = std::lround(d.samples[1] * 65536.0f) - 1;
  ASSERT_EQ(first % kBlock, 0);
  long wrong = 0;
  for (std::size_t j = 0; j < frames; ++j) {
    const float x = value(first / kBlock + static_cast<long>(j / kBlock), static_cast<unsigned>(j % kBlock));
    if (d.samples[2 * j + 1] != x || d.samples[2 * j] != -x) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

// A file already at the path keeps its bytes until the take replaces it whole, and a
// discarded take (a start that failed) leaves it as it was.
TEST(Recorder, AnExistingFileIsUntouchedUntilTheTakeIsComplete) {
  const std::string dir = scratchPath("");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string path = dir + "/take.wav";
  { std::FILE* f = std::fopen(path.c_str(), "w"); std::fputs("the older take", f); std::fclose(f); }
  auto bytes = [&] {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
      for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
      std::fclose(f);
    }
    return text;
  };
  auto entries = [&] {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  };
  std::string error;
  ASSERT_TRUE(startRecording(path, 22050, error)) << error;
  std::vector<float> a(256, 0.5f), b(256, -0.25f);
  pushRecording(a.data(), b.data(), 256);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(bytes(), "the older take");
  EXPECT_EQ(entries(), std::vector<std::string>{"take.wav"});  // the take has no name yet
  discardRecording();
  EXPECT_EQ(bytes(), "the older take");
  EXPECT_EQ(entries(), std::vector<std::string>{"take.wav"});

  ASSERT_TRUE(startRecording(path, 22050, error)) << error;
  pushRecording(a.data(), b.data(), 256);
  stopRecording();
  const WavData d = readWav(path);
  ASSERT_EQ(d.channels, 2);
  ASSERT_EQ(d.samples.size(), 512u);
  EXPECT_EQ(d.samples[0], 0.5f);
  EXPECT_EQ(d.samples[1], -0.25f);
  EXPECT_EQ(entries(), std::vector<std::string>{"take.wav"});
  unlink(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
