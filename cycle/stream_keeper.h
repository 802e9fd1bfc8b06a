// Keeping the live stream going when the sound server changes under it: a new period is
// adopted while the stream runs, and a stream whose server went away (killed, restarted)
// is reopened about once a second until the server answers again. The frame cycle calls
// these when a cycle got no block (processFrame's give-up path); GUI thread.
#pragma once

#include <chrono>

// Time between two attempts to reopen a lost stream.
constexpr std::chrono::milliseconds kReopenInterval{1000};

// When the stream's callback has refused a period that is not the adopted block size
// (refusedBlockSize), adopts it: the frame cycle's set-up for the new size
// (initFrameCycle) and one line, "vokari: the audio device now gives blocks of N samples".
// A size outside the mode's range gets adoptBlockSize's line, once per size, and stays
// refused. True when a new size was adopted. Allocates (the pool's slots) only then.
bool followBlockSizeChange();

// When the device reports its stream lost (audioStreamLost) and kReopenInterval has passed
// since the last attempt: reopens it quietly, adopts the grant and restarts it (no line:
// the frame cycle says so when blocks come back). Returns at once otherwise. True when a
// reopened stream was started by this call.
bool keepStreamAlive();

// Forgets the keeper's state (for tests and drivers without a device).
void resetStreamKeeper();
