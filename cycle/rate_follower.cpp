/*
 * Moves the running frame cycle to the rate the audio device reports. followRateChange reads that
 * rate, lets decideRateAction choose from it and the remembered refusal, and carries the choice
 * out. Both an adoption and a refusal make it return true, since either explains a missing block.
 * followedRate holds the work that comes after a set-up at a new rate.
 */
#include "cycle/rate_follower.h"

#include <cstdio>

#include "audio/audio_device.h"
#include "audio/block_exchange.h"
#include "audio/recorder.h"
#include "cycle/frame_cycle.h"
#include "cycle/frame_pitch.h"
#include "state/app_state.h"

namespace {
RateFollowerState follower;
}  // namespace

RateAction decideRateAction(RateFollowerState& state, unsigned deviceRate, unsigned changes,
                            unsigned runningRate, bool rateGiven) {
  if (deviceRate == 0 || deviceRate == runningRate) return RateAction::None;
  if (!rateGiven) {
    state = RateFollowerState{};
    return RateAction::Adopt;
  }
  // The change count tells a lasting refusal from a repeated one: 44100 refused at change 1, left
  // at 2 and back at 3 gives 3 against 1, so Refuse again.
  if (state.refusedRate == deviceRate && state.refusedAtChange == changes) return RateAction::Silent;
  state.refusedRate = deviceRate;
  state.refusedAtChange = changes;
  return RateAction::Refuse;
}

bool followRateChange() {
  unsigned changes = 0;
  const unsigned rate = audioDeviceRate(changes);
  const unsigned was = app.sampleRate;
  switch (decideRateAction(follower, rate, changes, was, app.sampleRateGiven)) {
    case RateAction::None:
      return false;
    case RateAction::Refuse:
      std::fprintf(stderr,
                   "vokari: the audio device now runs at %u Hz, not at the %u Hz that --srate asks for; "
                   "silent until it is back at %u Hz\n",
                   rate, was, was);
      return true;
    case RateAction::Silent:
      return true;
    case RateAction::Adopt:
      break;
  }
  // Set before initFrameCycle, whose set-up is for this rate; the audio restarts at it only once
  // that succeeded.
  app.sampleRate = rate;
  const unsigned block = adoptedBlockSize();
  if (!initFrameCycle(block > 0 ? block : requestedBlockSize())) {
    // The block size no longer fits (its own line said why): back to the old rate, silent.
    app.sampleRate = was;
    return true;
  }
  runAudioAt(rate);
  followedRate(was);
  return true;
}

void followedRate(unsigned was) {
  const unsigned rate = app.sampleRate;
  if (rate == was) return;
  initFramePitch();
  std::fprintf(stderr, "vokari: the audio device now runs at %u Hz\n", rate);
  if (app.recordPath != nullptr && recording()) {
    endRecordingInput();
    std::fprintf(stderr, "vokari: the recording '%s' ends here: it is at %u Hz, the audio device now at %u Hz\n",
                 app.recordPath, was, rate);
  }
}

void resetRateFollower() { follower = RateFollowerState{}; }
