// The frame cycle, the heart of vokari: wait for the audio block, assemble the frame, read
// the MIDI keyboard, analyse, resynthesise, cross-fade. GUI thread (or a single-threaded
// driver playing the audio thread's role, cycle/offline_stream.h).
#pragma once

#include <chrono>

// Longest wait for the audio thread in one cycle. A stream that delivers nothing for so
// long has stopped (the sound server went away or stalled); the display then skips the
// picture and goes back to handling events, so 'q' and the window's close still work.
constexpr std::chrono::milliseconds kBlockWaitLimit{250};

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

// Undoes initFrameCycle: destroys app.lpc and empties the block exchange. For drivers
// without a device and tests (the live program keeps both until the process ends). No
// stream may run.
void releaseFrameCycle();

// Runs one cycle and returns the frame's pitch period in samples (as analysed or as MIDI
// set it, before the division by pitchFactor); 0 means unpitched; kNoFrame when the
// stream delivered no block in time. The first cycle that gives up prints one line,
// "vokari: the audio stream stopped; waiting for it to come back"; the next cycle that
// gets its block ends the stall, so a later stall is reported again. Sets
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
