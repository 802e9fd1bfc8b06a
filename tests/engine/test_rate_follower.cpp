// The rate follower's decision: what a device's new sample rate asks of the engine, with
// and without --srate, over a run of changes (away, back, away again); and the supervisor
// that acts on it finds nothing to follow without a device.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <chrono>

#include "app/rate_follower.h"
#include "app/stream_supervisor.h"
#include "engine/frame_engine.h"
#include "state/app_state.h"
#include "tests/support/capture_stderr.h"

namespace {

struct Step {
  unsigned deviceRate;
  unsigned changes;
  RateAction expected;
  unsigned runningAfter;  // the rate the engine runs at after the step (as the caller adopts)
};

struct Case {
  const char* name;
  bool rateGiven;
  unsigned startRate;
  std::vector<Step> steps;
};

TEST(RateFollower, DecidesEachChangeOnce) {
  const std::vector<Case> cases = {
      {"no --srate: every new rate is adopted, the same rate is nothing",
       false,
       48000,
       {{48000, 0, RateAction::None, 48000},
        {44100, 1, RateAction::Adopt, 44100},
        {44100, 1, RateAction::None, 44100},
        {48000, 2, RateAction::Adopt, 48000},
        {22050, 3, RateAction::Adopt, 22050}}},
      {"--srate: a foreign rate is refused once, silent after, nothing once it is back",
       true,
       48000,
       {{44100, 1, RateAction::Refuse, 48000},
        {44100, 1, RateAction::Silent, 48000},
        {44100, 1, RateAction::Silent, 48000},
        {48000, 2, RateAction::None, 48000},
        // Away again to the same rate: a new change, said again.
        {44100, 3, RateAction::Refuse, 48000},
        // From one foreign rate to another: said with the new one.
        {96000, 4, RateAction::Refuse, 48000},
        {96000, 4, RateAction::Silent, 48000}}},
      {"an unknown rate (no device, or 0 from the server) is nothing",
       true,
       22050,
       {{0, 0, RateAction::None, 22050}, {0, 5, RateAction::None, 22050}}},
      {"no --srate: a device that reports no rate at first, then a new one",
       false,
       22050,
       {{0, 0, RateAction::None, 22050}, {44100, 1, RateAction::Adopt, 44100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RateFollowerState state;
    unsigned running = c.startRate;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      EXPECT_EQ(decideRateAction(state, s.deviceRate, s.changes, running, c.rateGiven), s.expected);
      running = s.runningAfter;
    }
  }
}

// Without a device the supervisor has no rate to follow: a stream that delivers nothing
// is a stall (its line only), the engine keeps its rate and block and is not prepared anew.
TEST(RateFollower, WithoutADeviceFollowsNothing) {
  resetAppState();
  FrameEngine engine;
  StreamSupervisor supervisor(engine, FrameMode::OverlapAdd, EngineConfig{});
  ASSERT_TRUE(supervisor.prepare(1024));
  supervisor.streamSettled();
  const auto t = StreamSupervisor::Clock::now();
  CaptureStderr err;
  bool prepared = false;
  for (int ms = 0; ms <= 2000; ms += 50) prepared |= supervisor.tick(t + std::chrono::milliseconds(ms));
  EXPECT_FALSE(prepared);
  EXPECT_EQ(err.text(), "vokari: the audio stream stopped; waiting for it to come back\n");
  EXPECT_EQ(engine.sampleRate(), 22050u);
  EXPECT_EQ(app.sampleRate, 22050u);
  EXPECT_EQ(engine.blockSize(), 1024);
  resetAppState();
}

}  // namespace
