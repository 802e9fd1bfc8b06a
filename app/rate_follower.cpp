/*
 * Turns a rate mismatch into one action, remembering the last refusal so it is not repeated.
 */
#include "app/rate_follower.h"

RateAction decideRateAction(RateFollowerState& state, unsigned deviceRate, unsigned changes,
                            unsigned runningRate, bool rateGiven) {
  if (deviceRate == 0 || deviceRate == runningRate) return RateAction::None;
  if (!rateGiven) {
    state = RateFollowerState{};
    return RateAction::Adopt;
  }
  // Both must match: 44100 refused at change 1 is refused again at change 3.
  if (state.refusedRate == deviceRate && state.refusedAtChange == changes) return RateAction::Silent;
  state.refusedRate = deviceRate;
  state.refusedAtChange = changes;
  return RateAction::Refuse;
}

