/*
 * Writes speech measures as text: separated fields, a PitchTier and a formant table. The PitchTier
 * header states the number of points and the end time before the points themselves, so
 * PitchTierWriter gathers the points in a temporary file and finish copies them behind the header.
 * Its calls go begin, add for each frame, finish; a write failure on the way is remembered and
 * shows in finish's result.
 */
#include "render/praat_files.h"

bool writeMeasureFields(std::FILE* out, const SpeechMeasure& m, char sep) {
  return std::fprintf(out, "%.9g%c%.9g%c%.9g%c%.9g%c%.9g%c%.9g%c%.9g%c%.9g", m.time, sep, m.f0, sep,
                      m.formant[0], sep, m.bandwidth[0], sep, m.formant[1], sep, m.bandwidth[1], sep,
                      m.formant[2], sep, m.bandwidth[2]) > 0;
}

PitchTierWriter::~PitchTierWriter() {
  if (points_) std::fclose(points_);
}

bool PitchTierWriter::begin(std::FILE* out) {
  out_ = out;
  count_ = 0;
  last_ = 0.0;
  ok_ = true;
  if (points_) std::fclose(points_);
  points_ = std::tmpfile();
  return points_ != nullptr;
}

// Frames without a positive pitch, NaN included, leave no point and do not raise the count.
void PitchTierWriter::add(const SpeechMeasure& m) {
  if (!points_ || !(m.f0 > 0.0)) return;
  ++count_;
  last_ = m.time;
  ok_ = std::fprintf(points_, "points [%ld]:\n    number = %.9g\n    value = %.9g\n", count_, m.time, m.f0) > 0 && ok_;
}

bool PitchTierWriter::finish(double duration) {
  if (!points_ || !out_) return false;
  // The tier must reach its last point: a duration of 1.0 with a point at 1.2 gives 1.2. With both
  // at 0 it becomes 0.001, so the range is never empty.
  double xmax = duration > last_ ? duration : last_;
  if (!(xmax > 0.0)) xmax = 1e-3;
  // The error flag is read here because rewind below clears it.
  bool ok = ok_ && std::fflush(points_) == 0 && !std::ferror(points_);
  ok = std::fprintf(out_,
                    "File type = \"ooTextFile\"\nObject class = \"PitchTier\"\n\n"
                    "xmin = 0\nxmax = %.9g\npoints: size = %ld\n",
                    xmax, count_) > 0 && ok;
  std::rewind(points_);
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, points_)) > 0;)
    ok = std::fwrite(buffer, 1, n, out_) == n && ok;
  ok = !std::ferror(points_) && ok;
  std::fclose(points_);
  points_ = nullptr;
  return ok;
}

bool writePitchTier(std::FILE* out, const std::vector<SpeechMeasure>& frames, double duration) {
  PitchTierWriter tier;
  if (!tier.begin(out)) return false;
  for (const SpeechMeasure& m : frames) tier.add(m);
  return tier.finish(duration);
}

bool writeFormantTableHeader(std::FILE* out) { return std::fputs("time\tf0_hz\tf1\tb1\tf2\tb2\tf3\tb3\n", out) >= 0; }

bool writeFormantTableRow(std::FILE* out, const SpeechMeasure& m) {
  // Cells start as empty strings, so a missing pitch or formant leaves its column blank but keeps
  // its tabs. Formant k fills cells 2 + 2k and 3 + 2k: k = 1 goes to 4 and 5.
  char cells[8][32] = {};
  std::snprintf(cells[0], sizeof cells[0], "%.9g", m.time);
  if (m.f0 > 0.0) std::snprintf(cells[1], sizeof cells[1], "%.9g", m.f0);
  for (int k = 0; k < 3; ++k) {
    if (!(m.formant[k] > 0.0)) continue;
    std::snprintf(cells[2 + 2 * k], sizeof cells[0], "%.9g", m.formant[k]);
    std::snprintf(cells[3 + 2 * k], sizeof cells[0], "%.9g", m.bandwidth[k]);
  }
  return std::fprintf(out, "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", cells[0], cells[1], cells[2], cells[3], cells[4],
                      cells[5], cells[6], cells[7]) > 0;
}

bool writeFormantTable(std::FILE* out, const std::vector<SpeechMeasure>& frames) {
  bool ok = writeFormantTableHeader(out);
  for (const SpeechMeasure& m : frames) ok = writeFormantTableRow(out, m) && ok;
  return ok;
}
