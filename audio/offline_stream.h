// The live program's audio path without a device: a caller on one thread plays the audio
// thread's role, handing each captured block to audioCallback and letting processFrame
// answer it, exactly as the stream and the display do (for vokari-render and the tests).
#pragma once

#include <vector>

// Sets STK's sample rate from app.sampleRate, adopts `blockSize` as if a device had
// granted it (adoptBlockSize: refused with its "vokari: " line -> false), and creates
// app.lpc if there is none. Pass requestedBlockSize() for what a device would be asked.
// Call after the settings (olaEnabled, frameSize, sampleRate) are in place and before the
// first runOfflineBlock; may be called again to start over (after resetAppState and
// resetBlockExchange). No stream may run.
bool initOfflineStream(unsigned blockSize);

// Samples per audio period: the block size adopted by initOfflineStream.
unsigned offlineBlockSize();

// One audio period: audioCallback with the offlineBlockSize() samples of `captured`, what
// it plays written to `played` (may be the same array); then one frame cycle and the
// display's clear of frameReady. Returns processFrame's pitch (0 = unpitched). The block
// played answers the previous period's capture, as on a device. Allocates nothing.
float runOfflineBlock(const float* captured, float* played);

// Plays all of `input` (padded with zeros to whole periods) and returns what was played,
// one sample per input sample of the padded length. Convenience over runOfflineBlock.
std::vector<float> runOffline(const std::vector<float>& input);
