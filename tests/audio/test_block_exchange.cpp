// The block exchange and the audio callback, driven directly (no device): block-size
// adoption and refusal, the queue's flush, the pool's count, and what each callback plays.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "state/app_state.h"
#include "audio/block_exchange.h"
#include "tests/support/capture_stderr.h"

namespace {

std::uint32_t poolCount() {
  const RingBuffer& p = exchange.blockPool;
  if (p.capacity == 0) return 0;
  return (p.writeIndex.load() + p.capacity - p.readIndex.load()) % p.capacity;
}

// Takes every pooled block out, checks each is all zeros and distinct, puts them back.
bool poolBlocksAreZero() {
  std::vector<float*> blocks;
  float* b = nullptr;
  while (exchange.blockPool.get(&b, 1) == 1) blocks.push_back(b);
  bool zero = true;
  for (float* block : blocks)
    for (int i = 0; i < exchange.blockSize; ++i) zero = zero && block[i] == 0.0f;
  for (float* block : blocks) exchange.blockPool.put(&block, 1);
  return zero;
}

// A recognisable captured block: every sample encodes the block's number and its index.
std::vector<float> numberedBlock(int number, unsigned frames) {
  std::vector<float> v(frames);
  for (unsigned i = 0; i < frames; ++i) v[i] = static_cast<float>(number) + 0.0001f * static_cast<float>(i + 1);
  return v;
}

class BlockExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAppState();
    resetBlockExchange();
  }
  void adopt(bool ola, unsigned granted) {
    app.olaEnabled = ola;
    ASSERT_TRUE(adoptBlockSize(granted));
  }
  // One callback with a copy of `block`; returns what it played.
  std::vector<float> callback(std::vector<float> block) {
    EXPECT_EQ(audioCallback(block.data(), static_cast<unsigned>(block.size()), nullptr), 0);
    return block;
  }
};

TEST_F(BlockExchangeTest, OverlapAddAdoptsTheGrant) {
  app.olaEnabled = true;
  EXPECT_EQ(requestedBlockSize(), 1024u);
  adopt(true, 1024);
  EXPECT_EQ(exchange.blockSize, 1024);
  EXPECT_EQ(app.frameSize, 2048);
  EXPECT_EQ(poolCount(), 23u);
  EXPECT_EQ(exchange.blockPool.capacity, 32u);
  EXPECT_EQ(exchange.blockPool.recordSize, sizeof(float*));
  EXPECT_TRUE(exchange.blockQueue.empty());
  EXPECT_TRUE(poolBlocksAreZero());
}

TEST_F(BlockExchangeTest, DirectModeAdoptsTheGrantWithoutAPool) {
  app.olaEnabled = false;
  EXPECT_EQ(requestedBlockSize(), 2048u);
  adopt(false, 2048);
  EXPECT_EQ(app.frameSize, 2048);
  EXPECT_EQ(exchange.blockSize, 0);
  EXPECT_EQ(exchange.blockPool.storage, nullptr);
  EXPECT_TRUE(exchange.blockQueue.empty());
  // Callbacks leave the queue empty; the 'k' key's flush has nothing to do.
  callback(numberedBlock(1, 2048));
  EXPECT_TRUE(exchange.blockQueue.empty());
  clearBlockQueue(true);
  EXPECT_TRUE(exchange.blockQueue.empty());
  // A smaller grant makes a smaller frame.
  adopt(false, 512);
  EXPECT_EQ(app.frameSize, 512);
}

TEST_F(BlockExchangeTest, GrantsThatDoNotFitAreRefusedWithOneLine) {
  struct Grant {
    bool ola;
    unsigned granted;
    bool fits;
  };
  const std::vector<Grant> grants = {
      {true, 4096, false}, {true, 1025, false}, {true, 1024, true}, {true, 51, true},
      {true, 50, false},   {true, 0, false},    {false, 4096, false}, {false, 2049, false},
      {false, 2048, true}, {false, 101, true},  {false, 100, false},
  };
  for (const auto& g : grants) {
    SCOPED_TRACE((g.ola ? "overlap-add " : "direct ") + std::to_string(g.granted));
    resetAppState();
    resetBlockExchange();
    app.olaEnabled = g.ola;
    CaptureStderr err;
    bool adopted = adoptBlockSize(g.granted);
    std::string text = err.text();
    EXPECT_EQ(adopted, g.fits);
    if (g.fits) {
      EXPECT_EQ(text, "");
      EXPECT_EQ(app.frameSize, static_cast<int>(g.ola ? 2 * g.granted : g.granted));
    } else {
      const std::string fitting = g.ola ? "blocks of 51 to 1024 samples" : "blocks of 101 to 2048 samples";
      EXPECT_EQ(text, "vokari: the audio device grants blocks of " + std::to_string(g.granted) +
                          " samples; " + (g.ola ? "overlap-add" : "direct") + " mode needs " +
                          fitting + "\n");
      EXPECT_EQ(app.frameSize, 2048);  // nothing changed
      EXPECT_EQ(exchange.blockSize, 0);
    }
  }
}

TEST_F(BlockExchangeTest, TheFirstCallbackPlaysZerosAndStoresTheCapture) {
  adopt(true, 1024);
  std::vector<float> captured = numberedBlock(3, 1024);
  std::vector<float> played = callback(captured);
  EXPECT_EQ(played, std::vector<float>(1024, 0.0f));
  EXPECT_TRUE(app.frameReady.load());
  EXPECT_EQ(std::vector<float>(app.inputBlock, app.inputBlock + 1024), captured);
  ASSERT_EQ(exchange.blockQueue.size(), 1);
  EXPECT_EQ(std::vector<float>(exchange.blockQueue.front(), exchange.blockQueue.front() + 1024),
            captured);
}

TEST_F(BlockExchangeTest, PlaysOutputBlockWhenAnsweredAndSilenceWhenNot) {
  for (bool ola : {true, false}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    resetAppState();
    resetBlockExchange();
    const unsigned frames = ola ? 1024 : 2048;
    adopt(ola, frames);
    for (int i = 0; i < kMaxFrameSize; ++i) app.outputBlock[i] = 0.5f + static_cast<float>(i);
    // Clear flag: the first `frames` samples of outputBlock are played, the flag is set.
    std::vector<float> played = callback(numberedBlock(1, frames));
    EXPECT_EQ(played, std::vector<float>(app.outputBlock, app.outputBlock + frames));
    EXPECT_TRUE(app.frameReady.load());
    // Still set (the frame cycle has not answered): silence, and the flag stays set.
    played = callback(numberedBlock(2, frames));
    EXPECT_EQ(played, std::vector<float>(frames, 0.0f));
    EXPECT_TRUE(app.frameReady.load());
    // The capture is stored whatever is played.
    EXPECT_EQ(std::vector<float>(app.inputBlock, app.inputBlock + frames), numberedBlock(2, frames));
    app.frameReady.store(false);
    played = callback(numberedBlock(3, frames));
    EXPECT_EQ(played, std::vector<float>(app.outputBlock, app.outputBlock + frames));
  }
}

// 16 queued blocks become 17; 17 become 1 (the new block); the flushed blocks are back in
// the pool as zeros; pool and queue always hold 23 blocks between them.
TEST_F(BlockExchangeTest, AQueueOfSeventeenIsFlushedBeforeTheNextBlock) {
  adopt(true, 1024);
  for (int n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    callback(numberedBlock(n, 1024));
    const int expectedLength = (n - 1) % 17 + 1;  // 1 ... 17, then the flush leaves 1
    ASSERT_EQ(exchange.blockQueue.size(), expectedLength);
    EXPECT_EQ(poolCount() + static_cast<std::uint32_t>(exchange.blockQueue.size()), 23u);
    // The newest block is at the back, the oldest at the front.
    const BlockQueue& q = exchange.blockQueue;
    const float* newest = q.slots[(q.head + q.count - 1) % BlockQueue::kCapacity];
    EXPECT_EQ(newest[0], numberedBlock(n, 1024)[0]);
    EXPECT_EQ(q.front()[1023], numberedBlock(n - expectedLength + 1, 1024)[1023]);
    if (expectedLength == 1) {
      EXPECT_TRUE(poolBlocksAreZero());
    }
  }
}

TEST_F(BlockExchangeTest, DequeueCopiesZeroesAndReturnsTheBlock) {
  adopt(true, 1024);
  callback(numberedBlock(1, 1024));
  callback(numberedBlock(2, 1024));
  float* first = exchange.blockQueue.front();
  std::vector<float> out(1024 + 1, -7.0f);
  {
    std::lock_guard<std::mutex> lock(exchangeMutex);
    ASSERT_TRUE(dequeueBlock(out.data()));
  }
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 1024), numberedBlock(1, 1024));
  EXPECT_EQ(out[1024], -7.0f);  // exactly blockSize samples copied
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(first[i], 0.0f);
  EXPECT_EQ(poolCount(), 22u);
  // No destination: only zeroed and pooled.
  float* second = exchange.blockQueue.front();
  {
    std::lock_guard<std::mutex> lock(exchangeMutex);
    ASSERT_TRUE(dequeueBlock(nullptr));
  }
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(second[i], 0.0f);
  EXPECT_EQ(poolCount(), 23u);
  // An empty queue: the warning, nothing taken.
  CaptureStderr err;
  bool taken;
  {
    std::lock_guard<std::mutex> lock(exchangeMutex);
    taken = dequeueBlock(out.data());
  }
  EXPECT_FALSE(taken);
  EXPECT_EQ(err.text(), "[vokari]: nothing to dequeue! now look what you have done...\n");
  EXPECT_EQ(poolCount(), 23u);
}

TEST_F(BlockExchangeTest, ClearingTheQueueReturnsEveryBlockZeroed) {
  adopt(true, 1024);
  for (int n = 1; n <= 9; ++n) callback(numberedBlock(n, 1024));
  clearBlockQueue(true);
  EXPECT_TRUE(exchange.blockQueue.empty());
  EXPECT_EQ(poolCount(), 23u);
  EXPECT_TRUE(poolBlocksAreZero());
}

TEST_F(BlockExchangeTest, AnEmptyPoolSkipsTheQueueButStillPlays) {
  adopt(true, 1024);
  std::vector<float*> taken(23);
  for (auto& b : taken) ASSERT_EQ(exchange.blockPool.get(&b, 1), 1u);
  app.outputBlock[0] = 0.25f;
  CaptureStderr err;
  std::vector<float> played = callback(numberedBlock(1, 1024));
  EXPECT_EQ(err.text(), "[vokari]: pool exhausted!\n");
  EXPECT_TRUE(exchange.blockQueue.empty());
  EXPECT_EQ(played[0], 0.25f);
  EXPECT_TRUE(app.frameReady.load());
  for (auto& b : taken) exchange.blockPool.put(&b, 1);
}

// A period change while running: the callback plays silence and leaves everything alone.
TEST_F(BlockExchangeTest, AnUnexpectedFrameCountPlaysSilenceAndTouchesNothing) {
  for (bool ola : {true, false}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    resetAppState();
    resetBlockExchange();
    adopt(ola, ola ? 1024 : 2048);
    for (int i = 0; i < kMaxFrameSize; ++i) app.outputBlock[i] = 1.0f;
    for (unsigned frames : {512u, 4096u, ola ? 2048u : 1024u}) {
      std::vector<float> played = callback(numberedBlock(5, frames));
      EXPECT_EQ(played, std::vector<float>(frames, 0.0f)) << frames;
      EXPECT_FALSE(app.frameReady.load()) << frames;
      EXPECT_TRUE(exchange.blockQueue.empty()) << frames;
      EXPECT_EQ(app.inputBlock[0], 0.0f) << frames;
    }
    if (ola) {
      EXPECT_EQ(poolCount(), 23u);
    }
  }
}

TEST_F(BlockExchangeTest, TakeNextBlockWaitsForTheNextCallback) {
  adopt(true, 1024);
  std::vector<float> got(1024, -1.0f);
  std::atomic<bool> returned{false};
  std::thread gui([&] {
    EXPECT_TRUE(takeNextBlock(got.data(), std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    returned.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());  // nothing queued yet: still waiting
  callback(numberedBlock(4, 1024));
  gui.join();
  EXPECT_EQ(got, numberedBlock(4, 1024));
  EXPECT_TRUE(exchange.blockQueue.empty());
  EXPECT_EQ(poolCount(), 23u);
}

// The audio thread and a frame cycle that keeps up, for real on two threads: the frame
// cycle takes each block and answers with it unchanged, so every played block is the block
// captured one callback earlier, and no callback plays silence.
TEST_F(BlockExchangeTest, TwoThreadsHandOverEveryBlock) {
  for (bool ola : {true, false}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    resetAppState();
    resetBlockExchange();
    const unsigned frames = ola ? 1024 : 2048;
    adopt(ola, frames);
    constexpr int kBlocks = 300;
    std::atomic<bool> stop{false};
    std::thread gui([&] {
      std::vector<float> block(frames);
      while (!stop.load()) {
        app.frameReady.wait(false, std::memory_order_acquire);
        if (stop.load()) break;
        if (ola) {
          takeNextBlock(block.data(), std::chrono::steady_clock::now() + std::chrono::seconds(10));
        } else {
          std::lock_guard<std::mutex> lock(exchangeMutex);
          std::copy(app.inputBlock, app.inputBlock + frames, block.begin());
        }
        std::copy(block.begin(), block.end(), app.outputBlock);
        app.frameReady.store(false, std::memory_order_release);
        app.frameReady.notify_one();
      }
    });
    int mismatches = 0;
    for (int n = 1; n <= kBlocks; ++n) {
      // The device's next period comes once the previous one has been answered.
      while (app.frameReady.load(std::memory_order_acquire)) app.frameReady.wait(true);
      std::vector<float> played = callback(numberedBlock(n, frames));
      std::vector<float> expected = n == 1 ? std::vector<float>(frames, 0.0f) : numberedBlock(n - 1, frames);
      if (played != expected) ++mismatches;
    }
    stop.store(true);
    app.frameReady.store(true);
    app.frameReady.notify_one();
    gui.join();
    EXPECT_EQ(mismatches, 0);
    if (ola) {
      EXPECT_EQ(poolCount() + static_cast<std::uint32_t>(exchange.blockQueue.size()), 23u);
    }
  }
}

}  // namespace
