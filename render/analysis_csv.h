// The per-frame analysis as CSV: frame,start,pitch,gain,c1,...,cN, each float printed so
// that it reads back to the same float (%.9g), then what speech tools read:
// time,f0_hz,f1,b1,f2,b2,f3,b3 (s and Hz, %.9g; 0 for an unvoiced pitch or a formant not
// found). The speech measures come later than the frame's analysis: rows wait in a queue
// until they are known.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <vector>

#include "render/speech_measures.h"

class AnalysisCsv {
 public:
  // Writes to `out` (not owned). `order` coefficients per row, 1 ... 100.
  AnalysisCsv(std::FILE* out, int order) : out_(out), order_(order) {}

  void writeHeader();
  void writeRow(std::int64_t frame, std::int64_t start, float pitch, float gain,
                const float* coefficients, const SpeechMeasure& measure);
  // A row whose speech measures (those at `time`, the frame's centre) are not known yet:
  // kept, with a copy of the coefficients, until writeReady can write it.
  void queueRow(std::int64_t frame, std::int64_t start, float pitch, float gain, const float* coefficients,
                double time);
  // Writes the queued rows whose time `reader` can answer, in order (every row when
  // `ended`: no more measures will come).
  void writeReady(MeasureReader& reader, bool ended);
  // True while every write so far has succeeded.
  bool ok() const { return ok_ && !std::ferror(out_); }

 private:
  std::FILE* out_;
  int order_;
  bool ok_ = true;
  struct Row {
    std::int64_t frame, start;
    float pitch, gain;
    double time;
    std::vector<float> coefficients;
  };
  std::deque<Row> queued_;
};
