// Where the readouts measure a frame, and the time they show for it. With a file playing,
// the instant is the one of the time grid (multiples of the time step from the file's
// start: the rows of vokari-render's formant table and PitchTier) nearest the frame's
// centre, its analysis window placed on the frame's samples as vokari-render places it on
// the file's: the time shown names a row of that table, and the formants are measured on
// the very samples that row's are. Without a file, or where that window does not lie
// inside the frame and inside one pass of the file, the frame's centre.
#pragma once

#include <cstdint>

struct MeasuredInstant {
  int offset = 0;             // the analysis' first sample in the frame
  double fileSeconds = -1.0;  // the instant's time in the file, -1 without a file
  bool onGrid = false;        // an instant of the time grid (else the frame's centre)
};

// The instant of a frame of `frameSize` samples starting at input sample `start` (the
// played file's sample start modulo `fileLength`: it plays in a loop), at `rate`, for an
// analysis that reads `length` samples (1 ... frameSize); `fileLength` samples at `rate`,
// 0 without a file; `timeStep` > 0 s. The centre's time is (first + frameSize / 2) / rate,
// folded into the file. Allocates nothing; any thread.
MeasuredInstant measuredInstant(std::int64_t start, int frameSize, unsigned rate, int length,
                                std::int64_t fileLength, double timeStep);
