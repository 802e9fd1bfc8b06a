// The spectrum's history, drawn as the waterfall: one row per picture, newest first.
#pragma once

// waterfallDepth rows of kMaxFrameSize points (x, y), and one flag per row: the row
// holds a spectrum to draw. Null until allocateWaterfall; live until the process ends.
extern float** waterfallRows;
extern bool* waterfallValid;

// Allocates the rows (zero-filled) and the flags (false) on the first call; a later call
// only zeroes them again. GUI thread, set-up time (initGraphics; tests).
void allocateWaterfall();
