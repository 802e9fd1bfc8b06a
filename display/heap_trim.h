// Gives the memory the allocator holds free back to the system. The GL driver (Mesa's
// llvmpipe) allocates and frees several megabytes per picture across its threads' heaps;
// glibc keeps what was freed, so without a trim the resident size creeps up while the
// live heap stays the same.
#pragma once

// How often the window's timer trims: every 2 s.
constexpr unsigned kHeapTrimMilliseconds = 2000;

// Returns the free memory of every heap to the system (glibc's malloc_trim). Any thread;
// takes each heap's lock briefly; allocates nothing. Cost: about a millisecond.
void trimHeap();
