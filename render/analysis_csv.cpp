/*
 * Prints one CSV line per frame, either at once through writeRow() or later through queueRow() and
 * writeReady(). A failed print clears ok_, which stays false, so a caller may check once at the
 * end.
 */
#include "render/analysis_csv.h"

#include <cinttypes>

#include "render/praat_files.h"

void AnalysisCsv::writeHeader() {
  if (std::fputs("frame,start,pitch,gain", out_) < 0) ok_ = false;
  for (int i = 1; i <= order_; ++i)
    if (std::fprintf(out_, ",c%d", i) < 0) ok_ = false;
  if (std::fputs(",time,f0_hz,f1,b1,f2,b2,f3,b3", out_) < 0) ok_ = false;
  if (std::fputc('\n', out_) == EOF) ok_ = false;
}

void AnalysisCsv::writeRow(std::int64_t frame, std::int64_t start, float pitch, float gain,
                           const float* coefficients, const SpeechMeasure& measure) {
  if (std::fprintf(out_, "%" PRId64 ",%" PRId64 ",%.9g,%.9g", frame, start,
                   static_cast<double>(pitch), static_cast<double>(gain)) < 0)
    ok_ = false;
  for (int i = 0; i < order_; ++i)
    if (std::fprintf(out_, ",%.9g", static_cast<double>(coefficients[i])) < 0) ok_ = false;
  if (std::fputc(',', out_) == EOF || !writeMeasureFields(out_, measure, ',')) ok_ = false;
  if (std::fputc('\n', out_) == EOF) ok_ = false;
}

void AnalysisCsv::queueRow(std::int64_t frame, std::int64_t start, float pitch, float gain,
                           const float* coefficients, double time) {
  // The coefficients are copied because the row can outlive the caller's array.
  queued_.push_back(Row{frame, start, pitch, gain, time, std::vector<float>(coefficients, coefficients + order_)});
}

void AnalysisCsv::writeReady(MeasureReader& reader, bool ended) {
  // Stops at the first row that is not ready, even if later ones are, which keeps the lines in
  // frame order.
  while (!queued_.empty() && reader.ready(queued_.front().time, ended)) {
    const Row& r = queued_.front();
    // `r` refers into the queue, so the row is popped only after it is written.
    writeRow(r.frame, r.start, r.pitch, r.gain, r.coefficients.data(), reader.at(r.time));
    queued_.pop_front();
  }
}
