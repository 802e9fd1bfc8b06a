/*
 * Holds the one canvas pointer the scene draws through, unowned.
 */
#include "display/canvas.h"

namespace {
Canvas* current = nullptr;
}

Canvas* activeCanvas() { return current; }

void setCanvas(Canvas* canvas) { current = canvas; }
