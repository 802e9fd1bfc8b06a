#include "display/waterfall.h"

#include <cstring>

#include "state/app_state.h"

float** waterfallRows = nullptr;
bool* waterfallValid = nullptr;

void allocateWaterfall() {
  const unsigned depth = app.waterfallDepth;
  if (!waterfallRows) {
    waterfallRows = new float*[depth];
    // Room for the largest frame: frameSize never exceeds the buffers' capacity.
    for (unsigned r = 0; r < depth; ++r) waterfallRows[r] = new float[2 * kMaxFrameSize];
    waterfallValid = new bool[depth];
  }
  for (unsigned r = 0; r < depth; ++r) {
    std::memset(waterfallRows[r], 0, sizeof(float) * 2 * kMaxFrameSize);
    waterfallValid[r] = false;
  }
}
