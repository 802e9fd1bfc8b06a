// Freeze and scrub: the picture holds one frame of the last 10 s while the sound goes on,
// and steps back and forth through them; every view (waveforms, spectrum and waterfall,
// tract, readouts) shows the chosen frame, the predictor re-fitted to it at the order in
// force. GUI thread throughout.
#pragma once

// Seconds of analysed frames the history (the engine's snapshot ring) keeps.
constexpr double kHistorySeconds = 10.0;

// Readies the analyser of the frozen view (for every order up front). Set-up time.
void initFreeze();

// Frees what initFreeze made (tests).
void releaseFreeze();

// Space: freezes on the newest frame, or unfreezes (the waterfall is then rebuilt from the
// newest frames, so the live history goes on where it is). Nothing without a history.
void toggleFreeze();
// ',' and '.': while frozen, one frame older (steps < 0) or newer, within the history.
void stepFrozen(int steps);

// Puts the frozen frame (from the engine's snapshot ring, through frameFeed) in place of
// the live one in shownFrame, with its coefficients and residue from the predictor
// re-fitted at app.lpcOrder, and the older rows of the waterfall from the frames before
// it; returns its pitch period (the frame analysis' detector, 0 unpitched). Allocates
// nothing.
float showFrozenFrame();

// Pitch of the frame on show (the accurate tracker's, Hz, 0 unvoiced), and how many
// seconds before the frame that was newest when the picture froze it lies (0 when live),
// so a frozen picture stays the same while the sound goes on.
float shownF0();
double shownSecondsBack();
