/*
 * Presets the renderer's thread count, keeping a value already in the environment.
 */
#include "display/renderer_threads.h"

#include <cstdlib>

bool chooseRendererThreads() {
  if (std::getenv("LP_NUM_THREADS") != nullptr) return false;
  return setenv("LP_NUM_THREADS", kRendererThreads, 0) == 0;
}
