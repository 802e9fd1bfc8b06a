#include "render/praat_files.h"

bool writeMeasureFields(std::FILE* out, const SpeechMeasure& m, char sep) {
  return std::fprintf(out, "%.9g%c%.9g%c%.9g%c%.9g%c%.9g%c%.9g%c%.9g%c%.9g", m.time, sep, m.f0, sep,
                      m.formant[0], sep, m.bandwidth[0], sep, m.formant[1], sep, m.bandwidth[1], sep,
                      m.formant[2], sep, m.bandwidth[2]) > 0;
}

bool writePitchTier(std::FILE* out, const std::vector<SpeechMeasure>& frames, double duration) {
  long voiced = 0;
  // The range covers every point (the last frame's centre may lie past the end).
  double xmax = duration;
  for (const SpeechMeasure& m : frames) {
    voiced += m.f0 > 0.0;
    if (m.time > xmax) xmax = m.time;
  }
  if (!(xmax > 0.0)) xmax = 1e-3;
  bool ok = std::fprintf(out,
                         "File type = \"ooTextFile\"\nObject class = \"PitchTier\"\n\n"
                         "xmin = 0\nxmax = %.9g\npoints: size = %ld\n",
                         xmax, voiced) > 0;
  long index = 0;
  for (const SpeechMeasure& m : frames) {
    if (!(m.f0 > 0.0)) continue;
    ok = std::fprintf(out, "points [%ld]:\n    number = %.9g\n    value = %.9g\n", ++index, m.time, m.f0) > 0 && ok;
  }
  return ok;
}

bool writeFormantTable(std::FILE* out, const std::vector<SpeechMeasure>& frames) {
  bool ok = std::fputs("time\tf0_hz\tf1\tb1\tf2\tb2\tf3\tb3\n", out) >= 0;
  for (const SpeechMeasure& m : frames) {
    ok = writeMeasureFields(out, m, '\t') && ok;
    ok = std::fputc('\n', out) != EOF && ok;
  }
  return ok;
}
