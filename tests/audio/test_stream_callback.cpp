// The stream callback driven directly (no device): what it hands the processor, what it
// plays, and the hold that keeps the processor off while the engine is prepared anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "audio/stream_callback.h"
#include "state/limits.h"

namespace {

// Writes input * 2 + carrier (or input * 2 without one) and remembers what it saw.
class Doubler : public BlockProcessor {
 public:
  void processBlock(const float* input, const float* carrier, float* output, unsigned frames) override {
    ++calls;
    sawCarrier = carrier != nullptr;
    seen.assign(input, input + frames);
    for (unsigned i = 0; i < frames; ++i) output[i] = 2.0f * input[i] + (carrier ? carrier[i] : 0.0f);
  }
  int calls = 0;
  bool sawCarrier = false;
  std::vector<float> seen;
};

std::vector<float> ramp(unsigned n, float from) {
  std::vector<float> v(n);
  for (unsigned i = 0; i < n; ++i) v[i] = from + 0.001f * static_cast<float>(i);
  return v;
}

class StreamCallbackTest : public ::testing::Test {
 protected:
  void TearDown() override {
    setBlockProcessor(nullptr);
    setCarrierChannel(false);
  }
};

TEST_F(StreamCallbackTest, TheProcessorGetsTheCaptureAndItsAnswerIsPlayed) {
  Doubler doubler;
  setBlockProcessor(&doubler);
  std::vector<float> buffer = ramp(256, 0.25f);
  const std::vector<float> captured = buffer;
  EXPECT_EQ(audioCallback(buffer.data(), 256, nullptr), 0);
  EXPECT_EQ(doubler.calls, 1);
  EXPECT_FALSE(doubler.sawCarrier);
  EXPECT_EQ(doubler.seen, captured);  // the capture itself, not the buffer being written
  for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(buffer[i], 2.0f * captured[i]) << i;
}

TEST_F(StreamCallbackTest, TheCarrierGoesAlongOnlyWhenTheDeviceHasItsChannel) {
  Doubler doubler;
  setBlockProcessor(&doubler);
  for (const bool channel : {false, true}) {
    setCarrierChannel(channel);
    float* carrier = carrierCapture();
    for (unsigned i = 0; i < 64; ++i) carrier[i] = 0.5f;
    std::vector<float> buffer(64, 0.125f);
    audioCallback(buffer.data(), 64, nullptr);
    EXPECT_EQ(doubler.sawCarrier, channel);
    EXPECT_EQ(buffer[10], channel ? 0.75f : 0.25f);
  }
}

TEST_F(StreamCallbackTest, SilenceWithoutAProcessorAndForMoreFramesThanABufferHolds) {
  std::vector<float> buffer(128, 0.5f);
  audioCallback(buffer.data(), 128, nullptr);
  for (float v : buffer) EXPECT_EQ(v, 0.0f);
  Doubler doubler;
  setBlockProcessor(&doubler);
  std::vector<float> huge(kMaxFrameSize + 1, 0.5f);
  audioCallback(huge.data(), kMaxFrameSize + 1, nullptr);
  EXPECT_EQ(doubler.calls, 0);
  for (float v : huge) EXPECT_EQ(v, 0.0f);
}

TEST_F(StreamCallbackTest, AHoldPlaysSilenceUntilReleased) {
  Doubler doubler;
  setBlockProcessor(&doubler);
  holdProcessing();
  holdProcessing();  // holds nest
  std::vector<float> buffer(64, 0.5f);
  audioCallback(buffer.data(), 64, nullptr);
  EXPECT_EQ(doubler.calls, 0);
  EXPECT_EQ(buffer[0], 0.0f);
  releaseProcessing();
  buffer.assign(64, 0.5f);
  audioCallback(buffer.data(), 64, nullptr);
  EXPECT_EQ(doubler.calls, 0);
  releaseProcessing();
  buffer.assign(64, 0.5f);
  audioCallback(buffer.data(), 64, nullptr);
  EXPECT_EQ(doubler.calls, 1);
  EXPECT_EQ(buffer[0], 1.0f);
}

// A processor that takes its time and writes plain memory: a hold that returned while it
// still ran would race with the reads below (ThreadSanitizer sees it; so does the count).
// Its own mark is relaxed, so only the hold and its release order the count between the
// two threads: a hold that orders nothing races there too.
class SlowWriter : public BlockProcessor {
 public:
  void processBlock(const float*, const float*, float* output, unsigned frames) override {
    inside.store(true, std::memory_order_relaxed);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ++plainCount;  // not atomic on purpose
    for (unsigned i = 0; i < frames; ++i) output[i] = 0.0f;
    inside.store(false, std::memory_order_relaxed);
  }
  std::atomic<bool> inside{false};
  long plainCount = 0;
};

TEST_F(StreamCallbackTest, AHoldWaitsForTheCallbackUnderWayAndThenNoneStarts) {
  SlowWriter writer;
  setBlockProcessor(&writer);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> buffer(64);
    while (!stop.load()) audioCallback(buffer.data(), 64, nullptr);
  });
  for (int round = 0; round < 50; ++round) {
    holdProcessing();
    EXPECT_FALSE(writer.inside.load(std::memory_order_relaxed)) << round;
    const long before = writer.plainCount;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_EQ(writer.plainCount, before) << round;  // nothing ran while held
    writer.plainCount = before;                     // the holder may write it too
    releaseProcessing();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  stop.store(true);
  audio.join();
  EXPECT_GT(writer.plainCount, 0);
}

// A processor handed over while the callback runs on another thread is seen as it was
// set up: each processor's plain gain, set just before setBlockProcessor, is what its
// first block plays with. The test's own flags are relaxed and order nothing, so only
// setBlockProcessor and the callback order the gain; one that orders nothing races on it.
class Scaler : public BlockProcessor {
 public:
  void processBlock(const float* input, const float*, float* output, unsigned frames) override {
    for (unsigned i = 0; i < frames; ++i) output[i] = gain * input[i];
    played.store(true, std::memory_order_relaxed);
  }
  float gain = -1.0f;  // not atomic on purpose; set to 1 or more before the hand-over
  std::atomic<bool> played{false};
};

TEST_F(StreamCallbackTest, AProcessorHandedOverWhileTheCallbackRunsIsSeenAsItWasSetUp) {
  constexpr int kProcessors = 40;
  std::vector<std::unique_ptr<Scaler>> processors;
  for (int i = 0; i < kProcessors; ++i) processors.push_back(std::make_unique<Scaler>());
  std::atomic<bool> stop{false};
  std::atomic<int> wrongPlayed{0};
  std::thread audio([&] {
    std::vector<float> buffer(64);
    while (!stop.load(std::memory_order_relaxed)) {
      std::fill(buffer.begin(), buffer.end(), 1.0f);
      audioCallback(buffer.data(), 64, nullptr);
      // Silence, or some processor's gain: never the -1 of one not yet set up.
      if (buffer[0] != 0.0f && buffer[0] < 1.0f) wrongPlayed.fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (int i = 0; i < kProcessors; ++i) {
    Scaler& p = *processors[static_cast<std::size_t>(i)];
    p.gain = 1.0f + static_cast<float>(i);
    setBlockProcessor(&p);
    while (!p.played.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  stop.store(true, std::memory_order_relaxed);
  audio.join();
  setBlockProcessor(nullptr);
  EXPECT_EQ(wrongPlayed.load(), 0);
  for (const auto& p : processors) EXPECT_TRUE(p->played.load());
}

TEST_F(StreamCallbackTest, TheRequestedBlockIsHalfTheFrameWithOverlapAdd) {
  EXPECT_EQ(requestedBlockSize(2048, true), 1024u);
  EXPECT_EQ(requestedBlockSize(2048, false), 2048u);
  EXPECT_EQ(requestedBlockSize(512, false), 512u);
  EXPECT_EQ(requestedBlockSize(101, true), 50u);
  EXPECT_EQ(requestedBlockSize(0, true), 0u);
}

}  // namespace
