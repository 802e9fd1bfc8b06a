// Following the device's sample rate while the stream runs (PipeWire's JACK graph may
// change it under a running vokari: `pw-metadata -n settings 0 clock.force-rate 44100`).
// Without --srate the new rate is adopted: the frame cycle's set-up runs again for it
// (STK's rate, the block exchange, the window, the synthesis' filters, the accurate
// tracker) and one line says "vokari: the audio device now runs at N Hz". With --srate a
// rate other than the one asked for is not adopted: vokari plays silence and says so once,
// naming both rates, and plays again when the device is back at the asked rate. A --record
// file keeps its rate: at an adopted change it ends there, with one line.
// GUI thread: the frame cycle calls followRateChange when a cycle got no block (the device
// plays silence meanwhile, audio/audio_device.h: runAudioAt).
#pragma once

// What to do about the device's rate, for the plain state below (no device needed).
enum class RateAction {
  None,     // the rate is the one the frame cycle runs at (or unknown)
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
// frame cycle running at `runningRate`; `rateGiven`: --srate was given. Updates `state`.
// Pure; no allocation.
RateAction decideRateAction(RateFollowerState& state, unsigned deviceRate, unsigned changes,
                            unsigned runningRate, bool rateGiven);

// Looks at the open device's rate and acts (adopts with its line, or refuses with its line
// once). True when the device's rate is not the one the frame cycle ran at when called
// (the cycle's missing block is explained: no stall line). Allocates (the set-up) only on an
// adoption. GUI thread, while the stream runs.
bool followRateChange();

// After the frame cycle's set-up ran at a new app.sampleRate (adopted here, or when a lost
// stream was reopened on a server at another rate): readies the accurate tracker for it,
// says "vokari: the audio device now runs at N Hz" and ends a --record file at its old
// rate `was`, with one line. Nothing when the rate is `was`. GUI thread; allocates (the
// tracker).
void followedRate(unsigned was);

// Forgets the follower's state (for tests and drivers without a device).
void resetRateFollower();
