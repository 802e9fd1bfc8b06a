// The live program's audio path without a device: a caller on one thread plays the audio
// thread's role, handing each captured block to audioCallback and letting processFrame
// answer it, exactly as the stream and the display do (for vokari-render and the tests).
// Set up with initFrameCycle (cycle/frame_cycle.h) first; pass requestedBlockSize() for
// what a device would be asked.
#pragma once

#include <vector>

// One audio period: audioCallback with the adoptedBlockSize() samples of `captured`, what
// it plays written to `played` (may be the same array); then one frame cycle and the
// display's publishOutputBlock(). Returns processFrame's pitch (0 = unpitched). The block
// played answers the previous period's capture, as on a device. Allocates nothing.
float runOfflineBlock(const float* captured, float* played);

// Plays all of `input` (padded with zeros to whole periods) and returns what was played,
// one sample per input sample of the padded length. Convenience over runOfflineBlock.
std::vector<float> runOffline(const std::vector<float>& input);
