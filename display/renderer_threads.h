// How many threads Mesa's software renderer (llvmpipe) draws with, when the user has not
// said. llvmpipe starts one rasterising thread per core and hands every picture out to all
// of them; vokari's pictures are thousands of short lines, where handing out and waiting
// cost more than the drawing they share: on one thread (LP_NUM_THREADS=0, the drawing
// done by the thread that draws) the same picture takes less than two thirds of the CPU,
// and about as long. A GL driver other than llvmpipe ignores the variable.
#pragma once

// The value set when LP_NUM_THREADS is absent from the environment.
constexpr const char* kRendererThreads = "0";

// Sets LP_NUM_THREADS to kRendererThreads unless the environment already holds it (any
// value, the empty one too: the user's setting always stands). Returns true when it set
// it. Call on the main thread before the GL context exists (before glutInit), while no
// other thread reads the environment; allocates only what setenv does.
bool chooseRendererThreads();
