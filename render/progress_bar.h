// The progress bar vokari-render draws on standard error for long inputs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A bar is drawn only for inputs longer than this, only on a terminal, never with --quiet.
constexpr double kProgressMinSeconds = 5.0;

bool progressWanted(double inputSeconds, bool stderrIsTerminal, bool quiet);

// "\rvokari-render: [#####...............]  25%": the line drawn for `done` of `total`.
std::string progressLine(std::int64_t done, std::int64_t total);

class ProgressBar {
 public:
  // Draws nothing at all unless `enabled`. `out` is not owned.
  ProgressBar(std::FILE* out, std::int64_t total, bool enabled)
      : out_(out), total_(total), enabled_(enabled) {}
  // Redraws when the percentage has changed.
  void update(std::int64_t done);
  // Clears the bar's line, so the summary starts on a clean line.
  void finish();

 private:
  std::FILE* out_;
  std::int64_t total_;
  bool enabled_;
  int shownPercent_ = -1;
};
