// The stream supervisor over a frame engine, on a fake clock: the test plays the audio
// thread (engine.process, or nothing: a stream that stopped) and calls tick(now) with the
// times it chooses. A stream that stops delivering is said so once after kBlockWaitLimit
// and its return once; a starting stream gets kFirstBlockLimit; a new period of the server
// is adopted by preparing the engine anew, and one that does not fit is said once. Over a
// fake backend (the test says what the device does): a lost stream is reopened about once
// a second until it answers, at the period and rate it then grants; a new rate of the
// device is adopted, or refused once under --srate.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/stream_supervisor.h"
#include "audio/audio_backend.h"
#include "audio/stream_callback.h"
#include "engine/frame_engine.h"
#include "state/app_state.h"
#include "tests/support/capture_stderr.h"

namespace {

using Clock = StreamSupervisor::Clock;
using std::chrono::milliseconds;
const std::string kStopped = "vokari: the audio stream stopped; waiting for it to come back\n";
const std::string kBack = "vokari: the audio stream is back\n";

// A captured block of a steady tone (something the analysis finds a voice in).
std::vector<float> toneBlock(int n) {
  std::vector<float> b(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = 0.3f * float((i % 97) < 48 ? 1 : -1);
  return b;
}

class StreamSupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override { resetAppState(); }
  void TearDown() override { resetAppState(); }

  // An engine prepared through the supervisor for blocks of 1024 (overlap-add) or 2048
  // (direct), a stream that has run for a while; `t` the fake clock's start.
  void start(bool ola) {
    app.olaEnabled = ola;
    engine_ = std::make_unique<FrameEngine>();
    supervisor_ = std::make_unique<StreamSupervisor>(*engine_, ola ? FrameMode::OverlapAdd : FrameMode::Direct,
                                                     EngineConfig{});
    ASSERT_TRUE(supervisor_->prepare(ola ? 1024 : 2048));
    ASSERT_EQ(app.frameSize, 2048);
    supervisor_->streamSettled();
    t_ = Clock::now();
  }
  // One block of `n` samples (the prepared block by default) from the stream.
  std::vector<float> deliver(int n = 0) {
    if (n == 0) n = engine_->blockSize();
    std::vector<float> in = toneBlock(n), out(static_cast<std::size_t>(n), 0.125f);
    engine_->process(in.data(), nullptr, out.data(), n);
    return out;
  }
  bool tickAt(milliseconds after) { return supervisor_->tick(t_ + after); }
  // Ticks every 50 ms from `from` to `to` (as the timer does); true when any prepared anew.
  bool tickThrough(milliseconds from, milliseconds to) {
    bool prepared = false;
    for (milliseconds at = from; at <= to; at += milliseconds(kSupervisorTickMilliseconds))
      prepared |= tickAt(at);
    return prepared;
  }

  std::unique_ptr<FrameEngine> engine_;
  std::unique_ptr<StreamSupervisor> supervisor_;
  Clock::time_point t_;
};

// Both modes: nothing for kBlockWaitLimit gives the stall line once, however many ticks
// follow; the engine is left as it was (no frame, the same block, nothing prepared).
TEST_F(StreamSupervisorTest, AStallIsSaidOnceAfterTheWaitLimitAndChangesNothing) {
  for (bool ola : {true, false}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    start(ola);
    deliver();
    CaptureStderr err;
    EXPECT_FALSE(tickAt(milliseconds(0)));  // the block: the stream runs
    EXPECT_FALSE(tickThrough(milliseconds(50), kBlockWaitLimit - milliseconds(10)));
    EXPECT_FALSE(supervisor_->stalled());
    const std::string before = err.text();
    EXPECT_EQ(before, "");
    CaptureStderr stalled;
    EXPECT_FALSE(tickThrough(kBlockWaitLimit, milliseconds(3000)));
    EXPECT_EQ(stalled.text(), kStopped);
    EXPECT_TRUE(supervisor_->stalled());
    EXPECT_EQ(engine_->framesDone(), 1);
    EXPECT_EQ(engine_->blockSize(), ola ? 1024 : 2048);
    EXPECT_EQ(engine_->snapshots().newest(), 0);
  }
}

// Blocks come back: one line says so, the engine plays the tone again, and a second stall
// is said again.
TEST_F(StreamSupervisorTest, TheReturnIsSaidAndASecondStallAgain) {
  start(true);
  deliver();
  CaptureStderr err;
  tickAt(milliseconds(0));
  tickThrough(milliseconds(50), milliseconds(600));
  ASSERT_TRUE(supervisor_->stalled());
  std::vector<float> played;
  for (int n = 0; n < 3; ++n) {
    played = deliver();
    EXPECT_FALSE(tickAt(milliseconds(650 + 50 * n)));
  }
  EXPECT_FALSE(supervisor_->stalled());
  // The blocks after the stall are the tone resynthesised: no silence.
  EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](float v) { return v != 0.0f; }));
  tickThrough(milliseconds(800), milliseconds(1500));
  EXPECT_EQ(err.text(), kStopped + kBack + kStopped);
}

// A slow stream is not a stopped one: a block every 200 ms (and one arriving just before
// the limit) never gives the line.
TEST_F(StreamSupervisorTest, ASlowStreamIsNoStall) {
  for (bool ola : {true, false}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    start(ola);
    CaptureStderr err;
    for (int at = 0; at <= 3000; at += 50) {
      if (at % 200 == 150) deliver();
      tickAt(milliseconds(at));
    }
    EXPECT_EQ(err.text(), "");
    EXPECT_FALSE(supervisor_->stalled());
  }
}

// A stream that has just started: its first blocks may come late and far apart (a Pulse
// server's do) without the stall line, until kFirstBlockLimit passes without a block; once
// it has settled (kSettleTime after its first block) the ordinary limit holds again.
// (streamStarted() reads the real clock: the fake one starts after it.)
TEST_F(StreamSupervisorTest, AStartingStreamWithoutABlockHasUntilTheFirstBlockLimit) {
  start(true);
  supervisor_->streamStarted();
  t_ = Clock::now();
  CaptureStderr err;
  tickThrough(milliseconds(0), kFirstBlockLimit - milliseconds(50));  // nothing yet: no line
  const std::string early = err.text();
  EXPECT_EQ(early, "");
  EXPECT_FALSE(supervisor_->stalled());
  CaptureStderr late;
  tickThrough(kFirstBlockLimit, kFirstBlockLimit + milliseconds(500));
  EXPECT_EQ(late.text(), kStopped);
}

TEST_F(StreamSupervisorTest, AStartingStreamsLateSecondBlockIsNoStallUntilItSettles) {
  start(true);
  supervisor_->streamStarted();
  t_ = Clock::now();
  CaptureStderr err;
  tickThrough(milliseconds(0), milliseconds(250));
  deliver();
  tickAt(milliseconds(300));  // the first block, late
  // A late second block: still starting, until kFirstBlockLimit has passed.
  tickThrough(milliseconds(350), milliseconds(300) + kFirstBlockLimit - milliseconds(50));
  const std::string early = err.text();
  EXPECT_EQ(early, "");
  CaptureStderr late;
  tickThrough(milliseconds(300) + kFirstBlockLimit, milliseconds(300) + kFirstBlockLimit + milliseconds(300));
  const std::string lateText = late.text();
  EXPECT_EQ(lateText, kStopped);

  // Blocks again until past kSettleTime after the first block; then a short gap counts.
  CaptureStderr settled;
  milliseconds at = milliseconds(300) + kFirstBlockLimit + milliseconds(400);
  for (; at < milliseconds(300) + kSettleTime + milliseconds(100); at += milliseconds(50)) {
    deliver();
    tickAt(at);
  }
  tickThrough(at, at + kBlockWaitLimit + milliseconds(50));
  EXPECT_EQ(settled.text(), kBack + kStopped);
}

// The server changes its period: the engine answers the new size with silence, the
// supervisor adopts it after the wait limit with one line (the engine prepared anew, the
// frame two blocks of it), and the engine runs on at the new size; a size that does not
// fit is said once, followed by the stall line, and the old size stays.
TEST_F(StreamSupervisorTest, ANewPeriodIsAdoptedWhenItFits) {
  start(true);
  deliver();
  tickAt(milliseconds(0));
  const std::vector<float> odd = deliver(512);
  EXPECT_EQ(odd, std::vector<float>(512, 0.0f));
  EXPECT_EQ(engine_->refusedBlockSize(), 512u);
  {
    CaptureStderr err;
    EXPECT_FALSE(tickThrough(milliseconds(50), kBlockWaitLimit - milliseconds(10)));
    EXPECT_TRUE(tickAt(kBlockWaitLimit));
    EXPECT_EQ(err.text(), "vokari: the audio device now gives blocks of 512 samples\n");
  }
  EXPECT_EQ(engine_->blockSize(), 512);
  EXPECT_EQ(engine_->frameSize(), 1024);
  EXPECT_EQ(app.frameSize, 1024);
  EXPECT_EQ(engine_->refusedBlockSize(), 0u);
  EXPECT_EQ(engine_->framesDone(), 0);
  deliver();
  EXPECT_EQ(engine_->framesDone(), 1);
  {
    CaptureStderr err;
    EXPECT_FALSE(tickAt(kBlockWaitLimit + milliseconds(50)));
    EXPECT_EQ(err.text(), "");
  }

  deliver(4096);
  EXPECT_EQ(engine_->refusedBlockSize(), 4096u);
  CaptureStderr err;
  EXPECT_FALSE(tickThrough(kBlockWaitLimit + milliseconds(100), milliseconds(3000)));
  EXPECT_EQ(err.text(),
            "vokari: the audio device grants blocks of 4096 samples; overlap-add mode needs blocks of 51 to 1024 "
            "samples\n" + kStopped);
  EXPECT_EQ(engine_->blockSize(), 512);
  EXPECT_EQ(app.frameSize, 1024);
}

// Direct mode's range: a period of 4096 is refused with direct mode's line; 1024 is adopted
// as a frame of one block.
TEST_F(StreamSupervisorTest, ANewPeriodInDirectMode) {
  start(false);
  deliver();
  tickAt(milliseconds(0));
  deliver(4096);
  {
    CaptureStderr err;
    tickThrough(milliseconds(50), milliseconds(600));
    EXPECT_EQ(err.text(),
              "vokari: the audio device grants blocks of 4096 samples; direct mode needs blocks of 101 to 2048 "
              "samples\n" + kStopped);
  }
  deliver(1024);
  CaptureStderr err;
  EXPECT_TRUE(tickThrough(milliseconds(650), milliseconds(1200)));
  EXPECT_EQ(err.text(), "vokari: the audio device now gives blocks of 1024 samples\n");
  EXPECT_EQ(engine_->frameSize(), 1024);
  EXPECT_EQ(app.frameSize, 1024);
}

// prepare() refuses a block the mode cannot run with the line that says why and leaves the
// engine unprepared.
TEST_F(StreamSupervisorTest, PrepareSaysWhyABlockDoesNotFit) {
  FrameEngine engine;
  StreamSupervisor supervisor(engine, FrameMode::OverlapAdd, EngineConfig{});
  CaptureStderr err;
  EXPECT_FALSE(supervisor.prepare(2048));
  EXPECT_EQ(err.text(),
            "vokari: the audio device grants blocks of 2048 samples; overlap-add mode needs blocks of 51 to 1024 "
            "samples\n");
  EXPECT_FALSE(engine.prepared());
}

// A device the test steers: whether the stream is lost, whether a reopen gets through
// and what it grants, the device's rate; and what the supervisor asked of it.
class FakeBackend : public AudioBackend {
 public:
  bool open(const AudioOptions&, unsigned, AudioGrant&, std::string&) override { return true; }
  bool start(std::string&) override { return true; }
  void stop() override {}
  bool lost() override { return isLost; }
  bool reopen(unsigned block, AudioGrant& grant) override {
    reopenBlocks.push_back(block);
    if (!serverBack) return false;
    grant.block = grantBlock;
    grant.rate = rate;
    grant.notice = "not for the user\n";
    return true;
  }
  bool restart() override {
    ++restarts;
    isLost = false;
    return true;
  }
  unsigned deviceRate(unsigned& c) override {
    c = changes;
    return rate;
  }
  void runAt(unsigned r) override { runningAt.push_back(r); }
  const char* name() const override { return "fake"; }
  unsigned interfaceDelay(unsigned, bool) const override { return 0; }

  bool isLost = false;
  bool serverBack = false;
  unsigned grantBlock = 1024;
  unsigned rate = 22050;
  unsigned changes = 0;
  std::vector<unsigned> reopenBlocks;
  int restarts = 0;
  std::vector<unsigned> runningAt;
};

class SupervisedStreamTest : public StreamSupervisorTest {
 protected:
  // As start(true), over `device`; --srate given or not.
  void startOver(bool rateGiven) {
    app.olaEnabled = true;
    engine_ = std::make_unique<FrameEngine>();
    supervisor_ = std::make_unique<StreamSupervisor>(*engine_, FrameMode::OverlapAdd, EngineConfig{}, &device_,
                                                     rateGiven);
    ASSERT_TRUE(supervisor_->prepare(1024));
    supervisor_->streamSettled();
    t_ = Clock::now();
    deliver();
    tickAt(milliseconds(0));
  }
  FakeBackend device_;
};

// The server goes away: the stall line, then a reopen about once a second (the frame's
// block asked each time) while it stays away, nothing said meanwhile; once it answers at a
// new period the engine is prepared for it and the stream restarted, and blocks of the
// new size are played.
TEST_F(SupervisedStreamTest, ALostStreamIsReopenedUntilTheServerAnswers) {
  startOver(false);
  device_.isLost = true;
  CaptureStderr err;
  tickThrough(milliseconds(50), milliseconds(3200));
  EXPECT_EQ(err.text(), kStopped);
  // Give-ups every kBlockWaitLimit from 250 ms; a reopen at most once a kReopenInterval.
  ASSERT_GE(device_.reopenBlocks.size(), 3u);
  EXPECT_LE(device_.reopenBlocks.size(), 4u);
  EXPECT_EQ(device_.reopenBlocks, std::vector<unsigned>(device_.reopenBlocks.size(), 1024u));
  EXPECT_EQ(device_.restarts, 0);
  EXPECT_EQ(engine_->blockSize(), 1024);

  device_.serverBack = true;
  device_.grantBlock = 512;
  CaptureStderr back;
  EXPECT_TRUE(tickThrough(milliseconds(3250), milliseconds(4500)));
  EXPECT_EQ(device_.restarts, 1);
  EXPECT_EQ(engine_->blockSize(), 512);
  EXPECT_EQ(app.frameSize, 1024);
  EXPECT_EQ(engine_->sampleRate(), 22050u);
  EXPECT_TRUE(device_.runningAt.empty());  // the rate did not change
  const std::vector<float> played = deliver();
  EXPECT_EQ(played.size(), 512u);
  EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](float v) { return v != 0.125f; }));
  supervisor_->tick(Clock::now());
  EXPECT_EQ(back.text(), kBack);  // the reopen's notice is not the user's
}

// Back at another rate: adopted without --srate (the engine at the new rate, its line),
// and a grant that does not fit is said once and not started.
TEST_F(SupervisedStreamTest, AReopenedStreamAtAnotherRateOrPeriod) {
  startOver(false);
  device_.isLost = true;
  device_.serverBack = true;
  device_.grantBlock = 4096;
  CaptureStderr err;
  tickThrough(milliseconds(50), milliseconds(2500));
  EXPECT_EQ(err.text(), kStopped +
                            "vokari: the audio device grants blocks of 4096 samples; overlap-add mode needs blocks "
                            "of 51 to 1024 samples\n");
  EXPECT_EQ(device_.restarts, 0);
  EXPECT_EQ(engine_->blockSize(), 1024);

  device_.grantBlock = 1024;
  device_.rate = 44100;
  CaptureStderr adopted;
  tickThrough(milliseconds(2550), milliseconds(4000));
  EXPECT_EQ(adopted.text(), "vokari: the audio device now runs at 44100 Hz\n");
  EXPECT_EQ(device_.restarts, 1);
  EXPECT_EQ(engine_->sampleRate(), 44100u);
  EXPECT_EQ(app.sampleRate, 44100u);
}

// The device changes its rate under a running stream: without --srate the engine follows
// (prepared at the new rate with the same block, the device told to run at it, one line)
// and the blocks that come at the new rate are played; with --srate it is refused once and
// the stream stays silent (the device calls back with nothing while it runs at a rate
// other than vokari's) without the stall line, the engine stays, and nothing is run at the
// foreign rate; back at the asked rate, the blocks come again and nothing more is said.
TEST_F(SupervisedStreamTest, ANewRateOfTheDeviceIsFollowedOrRefused) {
  struct Case {
    bool rateGiven;
    std::string said;
    unsigned engineRate;
    std::vector<unsigned> runAt;
  };
  const std::vector<Case> cases = {
      {false, "vokari: the audio device now runs at 48000 Hz\n", 48000, {48000}},
      {true,
       "vokari: the audio device now runs at 48000 Hz, not at the 22050 Hz that --srate asks for; silent until it is "
       "back at 22050 Hz\n",
       22050,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rateGiven ? "--srate" : "no --srate");
    resetAppState();
    device_ = FakeBackend{};
    startOver(c.rateGiven);
    device_.rate = 48000;
    device_.changes = 1;
    CaptureStderr err;
    bool prepared = tickThrough(milliseconds(50), kBlockWaitLimit);
    for (milliseconds at = kBlockWaitLimit + milliseconds(50); at <= milliseconds(1500); at += milliseconds(50)) {
      if (!c.rateGiven) deliver();
      prepared |= tickAt(at);
    }
    EXPECT_EQ(prepared, !c.rateGiven);
    EXPECT_EQ(engine_->sampleRate(), c.engineRate);
    EXPECT_EQ(app.sampleRate, c.engineRate);
    EXPECT_EQ(engine_->blockSize(), 1024);
    EXPECT_EQ(device_.runningAt, c.runAt);
    EXPECT_TRUE(device_.reopenBlocks.empty());  // not lost: nothing reopened
    if (c.rateGiven) {
      device_.rate = 22050;
      device_.changes = 2;
      deliver();
      EXPECT_FALSE(tickAt(milliseconds(1550)));
      EXPECT_EQ(engine_->sampleRate(), 22050u);
    }
    EXPECT_EQ(err.text(), c.said);
  }
}

}  // namespace
