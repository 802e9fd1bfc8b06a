// Files Praat reads: a PitchTier in Praat's text format (one point per voiced instant) and
// a tab-separated table of the instants' time, pitch, formants and bandwidths ("Read Table
// from tab-separated file"; an empty cell is undefined there). Both are written as the
// instants come. Numbers as %.9g, the same text as the analysis CSV's.
#pragma once

#include <cstdio>
#include <vector>

#include "render/speech_measures.h"

// A PitchTier written point by point: the points go to a scratch file until the end, when
// the header (which counts them and gives the time range) and the points are written out.
class PitchTierWriter {
 public:
  PitchTierWriter() = default;
  ~PitchTierWriter();
  PitchTierWriter(const PitchTierWriter&) = delete;
  PitchTierWriter& operator=(const PitchTierWriter&) = delete;
  // Writes to `out` (not owned) at finish(). False when no scratch file can be made.
  bool begin(std::FILE* out);
  // The instant's pitch as a point when it is voiced.
  void add(const SpeechMeasure& m);
  // The tier over 0 ... `duration` seconds (widened to the last point, and to 1 ms when
  // empty). False when a write failed.
  bool finish(double duration);

 private:
  std::FILE* out_ = nullptr;
  std::FILE* points_ = nullptr;
  long count_ = 0;
  double last_ = 0.0;
  bool ok_ = true;
};

// The table's header "time f0_hz f1 b1 f2 b2 f3 b3" (tabs between), and one instant's row
// with empty cells for an unvoiced pitch and a formant not found. False when a write
// failed.
bool writeFormantTableHeader(std::FILE* out);
bool writeFormantTableRow(std::FILE* out, const SpeechMeasure& m);

// The whole of each file at once, for `frames` in memory.
bool writePitchTier(std::FILE* out, const std::vector<SpeechMeasure>& frames, double duration);
bool writeFormantTable(std::FILE* out, const std::vector<SpeechMeasure>& frames);

// The eight values of a frame as the CSV prints them (0 for undefined), separated by `sep`.
bool writeMeasureFields(std::FILE* out, const SpeechMeasure& m, char sep);
