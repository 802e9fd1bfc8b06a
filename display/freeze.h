// Freeze and scrub: the picture holds one frame of the last 10 s while the sound goes on,
// and steps back and forth through them; every view (waveforms, spectrum and waterfall,
// tract, readouts) shows the chosen frame, the predictor re-fitted to it at the order in
// force. Freezing copies the ring's frames into the view's own history (FrozenHistory), so
// the frozen picture holds until space is pressed again, however long. GUI thread
// throughout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/frame_snapshots.h"

// Seconds of analysed frames the history (the engine's snapshot ring) keeps.
constexpr double kHistorySeconds = 10.0;

// Readies the analyser of the frozen view (for every order up front) and the history for
// the feed's ring as it is now. Set-up time; allocates.
void initFreeze();

// Frees what initFreeze made (tests).
void releaseFreeze();

// After frameFeed.update(), live: when the feed reads a ring made anew (a new rate or
// period), the history is sized for it (allocates then, and only then). GUI thread.
void followFeed();

// Space: freezes on the newest frame, copying the ring's frames into the history, and
// prints "vokari: frozen, <time>" (frozenTimeText); or unfreezes (the waterfall is then
// rebuilt from the newest frames, so the live history goes on where it is). Nothing
// without a frame. Allocates nothing.
void toggleFreeze();
// ',' and '.': while frozen, `steps` frames older (< 0) or newer, within the history;
// prints the frame's time, and at either end of the history says so:
// "vokari: frozen, 9.98 s back (the oldest frame kept)", "... (the newest frame kept)".
void stepFrozen(int steps);

// Puts the frozen frame (from the history) in place of the live one in shownFrame, with its
// coefficients and residue from the predictor re-fitted at app.lpcOrder, and the older rows
// of the waterfall from the frames before it; returns its pitch period (the frame
// analysis' detector, 0 unpitched). Allocates nothing.
float showFrozenFrame();

// Pitch of the frame on show (the accurate tracker's, Hz, 0 unvoiced), and how many
// seconds before the frame that was newest when the picture froze it lies (0 when live),
// so a frozen picture stays the same while the sound goes on.
float shownF0();
double shownSecondsBack();

// The time of the frame on show in the file --play plays, in seconds from the file's start
// (the loop folded back): the instant its readouts measure (readoutInstant: a row of
// vokari-render's tables, or the frame's centre), or -1 without a file.
double shownFileSeconds();

// The frozen frame's time as the readouts and the messages write it: "12.345 s in the
// file" with --play, else "0.37 s back". Allocates nothing.
void frozenTimeText(char* out, std::size_t size);

// The frames the picture may show now: the history while frozen, the feed's ring live.
// shownNewest() < shownOldest() when there are none. readShown copies frame `number`'s
// header and samples (false when it is not held); shownF0Of and shownPeakOf give its
// tracked pitch (Hz, 0 unvoiced) and recent peak. Allocate nothing.
std::int64_t shownOldest();
std::int64_t shownNewest();
bool readShown(std::int64_t number, FrameSnapshot& out);
float shownF0Of(std::int64_t number);
float shownPeakOf(std::int64_t number);
// The frame on show: the frozen one, or the newest live.
std::int64_t shownNumber();
