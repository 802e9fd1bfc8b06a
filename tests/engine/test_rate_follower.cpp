// The rate follower's decision: what a device's new sample rate asks of the frame cycle,
// with and without --srate, over a run of changes (away, back, away again).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/recorder.h"
#include "cycle/rate_follower.h"
#include "state/app_state.h"
#include "tests/support/capture_stderr.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

namespace {

struct Step {
  unsigned deviceRate;
  unsigned changes;
  RateAction expected;
  unsigned runningAfter;  // the rate the cycle runs at after the step (as the caller adopts)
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

// Without a device the follower has nothing to follow and explains no missing block.
TEST(RateFollower, WithoutADeviceFollowsNothing) {
  resetRateFollower();
  EXPECT_FALSE(followRateChange());
}

// A rate the frame cycle followed ends a --record file at the rate it was started at: the
// file's header keeps that rate, it holds exactly what was pushed before the change, and
// one line says so, after the line of the new rate. The same rate again is nothing.
TEST(RateFollower, AFollowedRateEndsTheRecordingAtItsOwnRate) {
  resetAppState();
  const std::string path = scratchPath(".wav");
  app.recordPath = path.c_str();
  app.sampleRate = 48000;
  std::string error;
  ASSERT_TRUE(startRecording(path, 48000, error)) << error;
  std::vector<float> played(1024, 0.25f), input(1024, -0.5f);
  pushRecording(played.data(), input.data(), 1024);
  {
    CaptureStderr err;
    followedRate(48000);  // no change
    EXPECT_EQ(err.text(), "");
  }
  EXPECT_TRUE(recording());
  app.sampleRate = 44100;
  CaptureStderr err;
  followedRate(48000);
  EXPECT_EQ(err.text(), "vokari: the audio device now runs at 44100 Hz\n"
                        "vokari: the recording '" + path + "' ends here: it is at 48000 Hz, the audio device now at 44100 Hz\n");
  EXPECT_FALSE(recording());
  pushRecording(played.data(), input.data(), 1024);  // after the change: not in the file
  stopRecording();
  const WavData wav = readWav(path);
  EXPECT_EQ(wav.rate, 48000);
  EXPECT_EQ(wav.channels, 2);
  ASSERT_EQ(wav.samples.size(), 2048u);
  EXPECT_EQ(wav.samples[0], 0.25f);
  EXPECT_EQ(wav.samples[1], -0.5f);
  std::remove(path.c_str());
  resetAppState();
}

}  // namespace
