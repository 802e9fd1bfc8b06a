// A stream that stops delivering blocks: the frame cycle's waits give up after
// kBlockWaitLimit instead of holding the display callback forever, change nothing of the
// frame, say so once, and the cycle resumes with the next block. No device: this test
// plays the audio thread by calling audioCallback itself, from a second thread where the
// timing matters.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "state/app_state.h"
#include "audio/block_exchange.h"
#include "cycle/frame_cycle.h"
#include "cycle/offline_stream.h"
#include "dsp/lpc.h"
#include "tests/support/capture_stderr.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kStopped = "vokari: the audio stream stopped; waiting for it to come back\n";
const std::string kBack = "vokari: the audio stream is back\n";

void startFresh(bool ola) {
  releaseFrameCycle();  // the predictor, the exchange, and the cycle's stall state
  resetAppState();
  app.olaEnabled = ola;
  ASSERT_TRUE(initFrameCycle(requestedBlockSize()));
  frameCycleStreamSettled();  // a stream that has run for a while (see StartingStream below)
}

// A captured block of a steady tone (something the analysis finds a voice in).
std::vector<float> toneBlock() {
  std::vector<float> b(adoptedBlockSize());
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = 0.3f * float((i % 97) < 48 ? 1 : -1);
  return b;
}

void deliver() {
  std::vector<float> b = toneBlock();
  audioCallback(b.data(), static_cast<unsigned>(b.size()), nullptr);
}

// The display's part of the hand-over after a picture.
void answer() { publishOutputBlock(); }

void markSharedBuffers() {
  for (int i = 0; i < kMaxFrameSize; ++i) {
    app.outputBlock[i] = 0.25f + float(i);
    app.overlapTail[i] = -0.5f - float(i);
  }
}

bool sharedBuffersMarked() {
  for (int i = 0; i < kMaxFrameSize; ++i)
    if (app.outputBlock[i] != 0.25f + float(i) || app.overlapTail[i] != -0.5f - float(i)) return false;
  return true;
}

// Timed processFrame.
float timedCycle(std::chrono::milliseconds& took) {
  const auto t0 = Clock::now();
  const float pitch = processFrame();
  took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
  return pitch;
}

// Both modes, and in overlap-add mode the second wait too (the flag set but the queue
// emptied, as by the 'k' key just before the stream stopped).
TEST(StreamStall, TheCycleGivesUpInBoundedTimeChangesNothingAndSaysSoOnce) {
  struct Case {
    const char* name;
    bool ola;
    bool flagSetQueueEmpty;
  };
  for (const Case c : {Case{"overlap-add", true, false}, Case{"direct", false, false},
                       Case{"overlap-add, queue cleared", true, true}}) {
    SCOPED_TRACE(c.name);
    startFresh(c.ola);
    deliver();
    ASSERT_NE(processFrame(), kNoFrame);
    answer();
    if (c.flagSetQueueEmpty) {
      deliver();
      clearBlockQueue();
    }
    markSharedBuffers();
    CaptureStderr err;
    std::chrono::milliseconds first{}, second{};
    EXPECT_EQ(timedCycle(first), kNoFrame);
    EXPECT_EQ(timedCycle(second), kNoFrame);
    EXPECT_EQ(err.text(), kStopped);  // once, however many cycles give up
    for (auto took : {first, second}) {
      EXPECT_GE(took, kBlockWaitLimit - std::chrono::milliseconds(5));
      EXPECT_LT(took, std::chrono::milliseconds(1000));
    }
    EXPECT_TRUE(sharedBuffersMarked());  // nothing of the next block was written
    if (c.flagSetQueueEmpty) {
      EXPECT_TRUE(app.frameReady.load());  // still unanswered: the callback plays silence
    }
  }
}

// Blocks come back: the next cycle runs as before, and a second stall is reported again.
TEST(StreamStall, TheCycleResumesWhenBlocksComeBack) {
  startFresh(true);
  deliver();
  ASSERT_NE(processFrame(), kNoFrame);  // a running stream, whatever came before
  answer();
  CaptureStderr err;
  EXPECT_EQ(processFrame(), kNoFrame);
  for (int n = 0; n < 3; ++n) {
    deliver();
    EXPECT_NE(processFrame(), kNoFrame) << n;
    answer();
  }
  EXPECT_EQ(processFrame(), kNoFrame);
  EXPECT_EQ(err.text(), kStopped + kBack + kStopped);
  // The cycle after the stall resynthesised something: the tone is no silence.
  bool anyNonZero = false;
  for (int i = 0; i < app.frameSize; ++i) anyNonZero |= app.outputBlock[i] != 0.0f;
  EXPECT_TRUE(anyNonZero);
}

// A block that arrives while the cycle waits ends the wait at once: a slow stream is not a
// stopped one.
TEST(StreamStall, ABlockDuringTheWaitEndsItWithoutAReport) {
  for (bool ola : {true, false}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    startFresh(ola);
    CaptureStderr err;
    std::thread audio([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
      deliver();
    });
    std::chrono::milliseconds took{};
    const float pitch = timedCycle(took);
    audio.join();
    EXPECT_NE(pitch, kNoFrame);
    EXPECT_GE(took, std::chrono::milliseconds(100));
    EXPECT_LT(took, kBlockWaitLimit);
    EXPECT_EQ(err.text(), "");
  }
}

// A stream that has just started: its first blocks may come late and far apart (a Pulse
// server's do) without the stall line, until kFirstBlockLimit passes without a block; and
// the blocks that queue up while it settles are dropped, the newest kept, where a running
// stream keeps them as delay.
TEST(StartingStream, NoStallLineUntilTheFirstBlockLimit) {
  startFresh(true);
  frameCycleStreamStarted();
  std::string early;
  {
    CaptureStderr err;
    EXPECT_EQ(processFrame(), kNoFrame);  // nothing yet: no line
    deliver();
    EXPECT_NE(processFrame(), kNoFrame);
    answer();
    const auto lastBlock = Clock::now();
    // A late second block: still starting, until kFirstBlockLimit has passed.
    while (Clock::now() - lastBlock < kFirstBlockLimit - std::chrono::milliseconds(300))
      EXPECT_EQ(processFrame(), kNoFrame);
    early = err.text();
  }
  EXPECT_EQ(early, "");
  CaptureStderr late;
  const auto t0 = Clock::now();
  while (Clock::now() - t0 < std::chrono::milliseconds(600)) processFrame();
  EXPECT_EQ(late.text(), kStopped);
}

TEST(StartingStream, TheBacklogQueuedWhileSettlingIsDropped) {
  for (bool starting : {true, false}) {
    SCOPED_TRACE(starting ? "starting" : "running");
    startFresh(true);
    if (starting) frameCycleStreamStarted();
    deliver();
    ASSERT_NE(processFrame(), kNoFrame);
    answer();
    // Five blocks while the picture is slow, each with its own level.
    for (int k = 1; k <= 5; ++k) {
      std::vector<float> b = toneBlock();
      for (float& v : b) v *= static_cast<float>(k) / 5.0f;
      audioCallback(b.data(), static_cast<unsigned>(b.size()), nullptr);
    }
    ASSERT_NE(processFrame(), kNoFrame);
    const unsigned h = adoptedBlockSize();
    const float expected = toneBlock()[0] * (starting ? 1.0f : 0.2f);  // the newest or the oldest
    EXPECT_FLOAT_EQ(app.overlapTail[h], expected);
    std::lock_guard<std::mutex> lock(exchangeMutex);
    EXPECT_EQ(exchange.blockQueue.size(), starting ? 0 : 4);
  }
}

// The server changes its period: the callback refuses the new size (silence), the next
// cycle that gets no block adopts it with one line, and the cycle runs on at the new size;
// a size that does not fit is said once and stays refused.
TEST(PeriodChange, TheNextCycleAdoptsAPeriodThatFits) {
  startFresh(true);
  deliver();
  ASSERT_NE(processFrame(), kNoFrame);
  answer();
  std::vector<float> b(512, 0.25f);
  audioCallback(b.data(), 512, nullptr);
  EXPECT_EQ(b, std::vector<float>(512, 0.0f));
  EXPECT_EQ(refusedBlockSize(), 512u);
  {
    CaptureStderr err;
    EXPECT_EQ(processFrame(), kNoFrame);
    EXPECT_EQ(err.text(), "vokari: the audio device now gives blocks of 512 samples\n");
  }
  EXPECT_EQ(adoptedBlockSize(), 512u);
  EXPECT_EQ(app.frameSize, 1024);
  EXPECT_EQ(refusedBlockSize(), 0u);
  deliver();
  EXPECT_NE(processFrame(), kNoFrame);
  answer();

  std::vector<float> big(4096, 0.25f);
  audioCallback(big.data(), 4096, nullptr);
  CaptureStderr err;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(processFrame(), kNoFrame);
  EXPECT_EQ(err.text(),
            "vokari: the audio device grants blocks of 4096 samples; overlap-add mode needs blocks of 51 to 1024 "
            "samples\n" + kStopped);
  EXPECT_EQ(adoptedBlockSize(), 512u);
}

}  // namespace
