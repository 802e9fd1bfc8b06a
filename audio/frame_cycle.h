// One frame cycle: wait for the audio block, assemble the frame, analyse, resynthesise,
// cross-fade. GUI thread (or a single-threaded driver playing the audio thread's role).
#pragma once

#include <chrono>

// Longest wait for the audio thread in one cycle. A stream that delivers nothing for so
// long has stopped (the sound server went away or stalled); the display then skips the
// picture and goes back to handling events, so 'q' and the window's close still work.
constexpr std::chrono::milliseconds kBlockWaitLimit{250};

// What processFrame returns when no block came within kBlockWaitLimit. The frame's
// buffers, outputBlock and overlapTail are as they were, and the picture is not drawn.
constexpr float kNoFrame = -1.0f;

// Runs one cycle and returns the frame's pitch period in samples (as analysed or as MIDI
// set it, before the division by pitchFactor); 0 means unpitched; kNoFrame when the
// stream delivered no block in time. The first cycle that gives up prints one line,
// "vokari: the audio stream stopped; waiting for it to come back"; the next cycle that
// gets its block ends the stall, so a later stall is reported again.
float processFrame();

// The gain the last cycle synthesised with (as analysed, or as MIDI scaled it); 0 before
// the first cycle. vokari-render exports it per frame. GUI thread.
extern float lastFrameGain;
