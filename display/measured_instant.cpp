/*
 * Places an analysis window inside a frame of a looping file. It starts from the centred window
 * and replaces it with the grid's one only after each check has passed, so an early return leaves
 * the centred result.
 */
#include "display/measured_instant.h"

#include <algorithm>
#include <cmath>

#include "dsp/speech_settings.h"

MeasuredInstant measuredInstant(std::int64_t start, int frameSize, unsigned rate, int length,
                                std::int64_t fileLength, double timeStep) {
  MeasuredInstant m;
  m.offset = std::max(0, (frameSize - length) / 2);
  if (fileLength <= 0 || rate == 0) return m;
  // C++'s % keeps the dividend's sign: in a file of 1000 samples, start -100 gives -100, then 900.
  const std::int64_t first = ((start % fileLength) + fileLength) % fileLength;
  const std::int64_t centre = first + frameSize / 2;
  m.fileSeconds = static_cast<double>(centre % fileLength) / rate;
  if (!(timeStep > 0.0) || length < 1 || length > frameSize) return m;
  const long index = std::lround(static_cast<double>(centre) / rate / timeStep);
  const std::int64_t windowStart = instantWindowStart(index, timeStep, static_cast<int>(rate), length);
  // Near the file's ends vokari-render reads silence beyond them, the loop the file again.
  if (windowStart < 0 || windowStart + length > fileLength) return m;
  const std::int64_t offset = windowStart - first;
  if (offset < 0 || offset + length > frameSize) return m;
  m.offset = static_cast<int>(offset);
  m.fileSeconds = static_cast<double>(index) * timeStep;
  m.onGrid = true;
  return m;
}
