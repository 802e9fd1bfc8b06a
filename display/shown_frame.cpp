/*
 * Rebuilds the shown frame's Hann window only when its positive size differs from windowSize.
 */
#include "display/shown_frame.h"

#include "dsp/fft.h"

ShownFrame shownFrame;

void prepareShownWindow() {
  const int n = shownFrame.frame.frameSize;
  if (n == shownFrame.windowSize || n <= 0) return;
  makeHannWindow(shownFrame.hannWindow, static_cast<std::uint32_t>(n));
  shownFrame.windowSize = n;
}
