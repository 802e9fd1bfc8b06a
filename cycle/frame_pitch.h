// The accurate pitch tracker on the live frames: the centre of each analysed frame, in the
// order they come, for the F0 readout and (with --pitch-tracker) the resynthesis.
#pragma once

// Readies the tracker for frames of app.frameSize at app.sampleRate, one every half frame
// (overlap-add) or frame (direct), with app.voicingThreshold. The pitch floor rises above
// 75 Hz when three of its periods would not fit the frame. False (and the tracker off)
// when it cannot run so. GUI thread, set-up time; allocates.
bool initFramePitch();
// Switches the tracker off and frees it (tests).
void releaseFramePitch();

// The pitch in Hz (0 unvoiced) of frame[0 .. n-1], through the tracker's path over the
// frames so far; 0 while the tracker is off. GUI thread; allocates nothing.
float trackFramePitch(const float* frame, int n);
