/*
 * Keeps the waterfall's rows, flags and stamps as three parallel arrays indexed by row, created
 * together on the first allocateWaterfall. Stamping before that call does nothing.
 */
#include "display/waterfall.h"

#include <cstring>

#include "display/view_state.h"
#include "state/app_state.h"

float** waterfallRows = nullptr;
bool* waterfallValid = nullptr;
std::uint64_t* waterfallStamps = nullptr;

namespace {
// Incremented before use, so the first stamp is 1 and 0 is never given out.
std::uint64_t lastStamp = 0;
}

void touchWaterfallRow(unsigned row) {
  if (waterfallStamps != nullptr && row < view.waterfallDepth) waterfallStamps[row] = ++lastStamp;
}

void allocateWaterfall() {
  // Read again on each call, while the arrays keep their first size: the depth must not grow after
  // the first call.
  const unsigned depth = view.waterfallDepth;
  if (!waterfallRows) {
    waterfallRows = new float*[depth];
    // Room for the largest frame: frameSize never exceeds the buffers' capacity.
    for (unsigned r = 0; r < depth; ++r) waterfallRows[r] = new float[2 * kMaxFrameSize];
    waterfallValid = new bool[depth];
    waterfallStamps = new std::uint64_t[depth];
  }
  for (unsigned r = 0; r < depth; ++r) {
    std::memset(waterfallRows[r], 0, sizeof(float) * 2 * kMaxFrameSize);
    waterfallValid[r] = false;
    touchWaterfallRow(r);
  }
}
