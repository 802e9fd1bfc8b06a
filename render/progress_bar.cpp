/*
 * Turns a count of work done into a whole percentage and keeps one terminal line showing it,
 * redrawn in place by a leading carriage return. The last percentage drawn decides both whether an
 * update prints and whether finish() has a line to clear.
 */
#include "render/progress_bar.h"

bool progressWanted(double inputSeconds, bool stderrIsTerminal, bool quiet) {
  return !quiet && stderrIsTerminal && inputSeconds > kProgressMinSeconds;
}

namespace {
int percentOf(std::int64_t done, std::int64_t total) {
  if (total <= 0 || done >= total) return 100;
  return done <= 0 ? 0 : static_cast<int>(done * 100 / total);
}
}  // namespace

std::string progressLine(std::int64_t done, std::int64_t total) {
  constexpr int kWidth = 40;
  const int percent = percentOf(done, total);
  const int filled = percent * kWidth / 100;
  std::string line = "\rvokari-render: [";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kWidth - filled), '.');
  char tail[16];
  std::snprintf(tail, sizeof tail, "] %3d%%", percent);
  return line + tail;
}

void ProgressBar::update(std::int64_t done) {
  if (!enabled_) return;
  const int percent = percentOf(done, total_);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  std::fputs(progressLine(done, total_).c_str(), out_);
  std::fflush(out_);
}

void ProgressBar::finish() {
  if (!enabled_ || shownPercent_ < 0) return;
  // The length counts the carriage return too, so 63 blanks cover the 62 visible characters.
  std::fprintf(out_, "\r%*s\r", static_cast<int>(progressLine(0, 1).size()), "");
  std::fflush(out_);
  shownPercent_ = -1;
}
