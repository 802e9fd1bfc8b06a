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

// A batch renders several files on threads at once: the handlers only set the flag from
// now on, and the two calls above change nothing (each file's render polls the flag
// between blocks; files not yet named are never named). Main thread, before the threads.
void interruptForBatch();

// Whether SIGINT or SIGTERM came since interruptSetsFlag. Any thread; one load.
bool renderInterrupted();
