// One frame cycle: wait for the audio block, assemble the frame, analyse, resynthesise,
// cross-fade. GUI thread (or a single-threaded driver playing the audio thread's role).
#pragma once

// Runs one cycle and returns the frame's pitch period in samples (as analysed or as MIDI
// set it, before the division by pitchFactor); 0 means unpitched.
float processFrame();

// The gain the last cycle synthesised with (as analysed, or as MIDI scaled it); 0 before
// the first cycle. vokari-render exports it per frame. GUI thread.
extern float lastFrameGain;
