// What to do when the device's sample rate changes while the stream runs (PipeWire's JACK
// graph may change it under a running vokari: `pw-metadata -n settings 0 clock.force-rate
// 44100`): without --srate the new rate is adopted, with --srate a rate other than the one
// asked for is refused once and vokari stays silent. The stream supervisor
// (app/stream_supervisor.h) acts on the answer.
#pragma once

// What to do about the device's rate, for the plain state below (no device needed).
enum class RateAction {
  None,     // the rate is the one the engine runs at (or unknown)
  Adopt,    // adopt `rate`: a new rate and no --srate
  Refuse,   // say once that `rate` is not the asked one (vokari stays silent)
  Silent,   // still at a refused rate, already said
};

// The follower's memory between calls: the rate refused last and the device's change count
// at that moment (a rate that went away and came back is reported again).
struct RateFollowerState {
  unsigned refusedRate = 0;
  unsigned refusedAtChange = 0;
};

// Decides what a device at `deviceRate` (0: unknown), after `changes` changes, asks of a
// engine running at `runningRate`; `rateGiven`: --srate was given. Updates `state`.
// Pure; no allocation.
RateAction decideRateAction(RateFollowerState& state, unsigned deviceRate, unsigned changes,
                            unsigned runningRate, bool rateGiven);

