// The frame cycle, the heart of vokari: wait for the audio block, assemble the frame, read
// the MIDI keyboard, analyse, resynthesise, cross-fade. GUI thread (or a single-threaded
// driver playing the audio thread's role, cycle/offline_stream.h).
#pragma once

#include <chrono>

// Longest wait for the audio thread in one cycle. A stream that delivers nothing for so
// long has stopped (the sound server went away or stalled); the display then skips the
// picture and goes back to handling events, so 'q' and the window's close still work.
constexpr std::chrono::milliseconds kBlockWaitLimit{250};

// How long a starting stream (before its first block, and while it settles) may go
// without a block before the stall line.
constexpr std::chrono::milliseconds kFirstBlockLimit{2000};

// How long after its first block a stream is settling: meanwhile every cycle drops the
// blocks that queued up behind the newest (overlap-add mode), so the slow first pictures
// leave no backlog; a backlog from falling behind later stays.
constexpr std::chrono::milliseconds kSettleTime{3000};

// What processFrame returns when no block came within kBlockWaitLimit. The frame's
// buffers, outputBlock and overlapTail are as they were, and the picture is not drawn.
constexpr float kNoFrame = -1.0f;

// Readies the cycle for blocks of `granted` samples, as a device granted them (or a driver
// without one chooses): STK's sample rate from app.sampleRate, the block exchange
// (adoptBlockSize: a size outside the mode's range is refused with its "vokari: " line ->
// false, nothing else changed), the Hann window for the frame size, and app.lpc when there
// is none. Call after the settings (olaEnabled, frameSize, sampleRate) are in place and
// before the first block; GUI thread, no stream running. Allocates (the predictor).
bool initFrameCycle(unsigned granted);

// Undoes initFrameCycle: destroys app.lpc, empties the block exchange, and forgets any
// stall (and the stream keeper's state). For drivers
// without a device and tests (the live program keeps both until the process ends). No
// stream may run.
void releaseFrameCycle();

// The stream has just been started (or restarted): the next block is its first, and the
// stall line waits for it (or kFirstBlockLimit). GUI thread.
void frameCycleStreamStarted();

// The stream counts as running long since: no start-up allowance for the stall line, no
// settling. For tests and drivers that play the audio thread themselves. GUI thread.
void frameCycleStreamSettled();

// Runs one cycle and returns the frame's pitch period in samples (as analysed or as MIDI
// set it, before the division by pitchFactor); 0 means unpitched; kNoFrame when the
// stream delivered no block in time. The first cycle that gives up prints one line,
// "vokari: the audio stream stopped; waiting for it to come back" (a starting stream only
// after kFirstBlockLimit without a block); the next cycle that gets its block ends the stall
// with "vokari: the audio stream is back", so a later stall is reported again. A cycle
// that gives up also follows a new period and reopens a lost stream (cycle/stream_keeper.h). Sets
// app.lastFrameGain to the gain it synthesised with (as analysed, or as MIDI scaled it).
// The output lies in app.outputBlock until publishOutputBlock() (the display calls it once
// the picture no longer needs the frame's buffers). Allocates nothing.
float processFrame();

// A source of frame analyses made elsewhere (for example ahead of time, on other threads).
// processFrame offers it each frame as analyze() would get it (after any pre-emphasis):
// the source writes `order` coefficients, gain, pitch and `n` residue values and returns
// true, or returns false and processFrame analyses the frame itself. The source must give
// exactly the numbers Lpc::analyze would. Called on the frame cycle's thread; allocates
// nothing there.
using FrameAnalysisSource = bool (*)(void* context, const float* frame, int n, int order,
                                     float* coefficients, float& gain, float& pitch,
                                     float* residue);

// Sets the source (null: none, the default: processFrame analyses every frame). Between
// frames, on the frame cycle's thread.
void setFrameAnalysisSource(FrameAnalysisSource source, void* context);

// Whether processFrame leaves the played samples' DC blocker to its caller (default: no).
// A driver that takes every played block elsewhere in order (vokari-render's output
// thread) runs a DcBlocker at app.sampleRate over them there, from the block that answers
// the first frame on: the same numbers in the same order. Only for drivers whose frames
// never give up (a frame that gives up leaves its block to be played again). Set before
// the first frame; releaseFrameCycle sets it back. Frame cycle's thread.
void setPlayedDcBlockerDeferred(bool deferred);
