#include "frame_cycle.h"
// placeholder until the frame cycle lands
float processFrame() { return 0.0f; }
