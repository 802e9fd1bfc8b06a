// SIGINT and SIGTERM during a render. While the run opens and measures its files (an open
// of a FIFO may wait for ever for its other end), an interruption ends the process at once
// with "interrupted; nothing written" and status 130: nothing is named on disk yet (the
// pending files have no name until commit). Once the render loop runs, an interruption
// only sets a flag that the loop polls between blocks, so the files are discarded in order.
#pragma once

// Installs the handlers in their first mode: end at once. Main thread.
void interruptEndsRun();

// Switches the handlers to setting the flag. Main thread.
void interruptSetsFlag();

// Whether SIGINT or SIGTERM came since interruptSetsFlag. Any thread; one load.
bool renderInterrupted();
