// A stream that stops delivering blocks: the frame cycle's waits give up after
// kBlockWaitLimit instead of holding the display callback forever, change nothing of the
// frame, say so once, and the cycle resumes with the next block. No device: this test
// plays the audio thread by calling audioCallback itself, from a second thread where the
// timing matters.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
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

}  // namespace
