// The spectrum's history, drawn as the waterfall: one row per picture, newest first.
#pragma once

#include <cstdint>

// waterfallDepth rows of kMaxFrameSize points (x, y), and one flag per row: the row
// holds a spectrum to draw. Null until allocateWaterfall; live until the process ends.
extern float** waterfallRows;
extern bool* waterfallValid;
// One stamp per row (null until allocateWaterfall): a value of its own, never used before
// in the process, each time the row's points are written, so a canvas that keeps the rows
// between pictures knows which to send again.
extern std::uint64_t* waterfallStamps;

// Gives row `row` (< waterfallDepth) a new stamp; whoever writes a row's points calls it.
// GUI thread; allocates nothing.
void touchWaterfallRow(unsigned row);

// Allocates the rows (zero-filled), the flags (false) and the stamps on the first call; a
// later call only zeroes them again. Every row gets a new stamp. GUI thread, set-up time (initGraphics; tests).
void allocateWaterfall();
