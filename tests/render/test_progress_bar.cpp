// The progress bar: when it is drawn, what it draws, and that it clears its line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "render/progress_bar.h"

namespace {

// Covers the three parts of the progress display: the decision to show it, the text of one line,
// and the sequence ProgressBar writes to a stream. The last is captured by driving a bar over a
// temporary file and reading back its bytes.
TEST(ProgressBar, DrawnOnlyForLongInputsOnATerminalWithoutQuiet) {
  struct Case {
    double seconds;
    bool terminal, quiet, wanted;
  };
  const Case cases[] = {
      {60.0, true, false, true},  {60.0, false, false, false}, {60.0, true, true, false},
      {5.0, true, false, false},  {5.01, true, false, true},   {0.0, true, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(progressWanted(c.seconds, c.terminal, c.quiet), c.wanted)
        << c.seconds << " " << c.terminal << " " << c.quiet;
}

TEST(ProgressBar, LineShowsTheFractionDone) {
  EXPECT_EQ(progressLine(0, 200), "\rvokari-render: [........................................]   0%");
  EXPECT_EQ(progressLine(50, 200), "\rvokari-render: [##########..............................]  25%");
  // A count past the total is held at 100%: 250 of 200 fills all 40 cells and no more.
  EXPECT_EQ(progressLine(250, 200), "\rvokari-render: [########################################] 100%");
  EXPECT_EQ(progressLine(0, 0), progressLine(1, 1));  // an empty input counts as done
}

std::string drawn(bool enabled) {
  std::FILE* f = std::tmpfile();
  ProgressBar bar(f, 1000, enabled);
  for (int done = 0; done <= 1000; done += 1) bar.update(done);
  bar.finish();
  std::rewind(f);
  std::string out;
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<char>(c));
  std::fclose(f);
  return out;
}

TEST(ProgressBar, RedrawsOncePerPercentAndClearsItsLine) {
  const std::string out = drawn(true);
  std::size_t draws = 0;
  for (std::size_t at = out.find("vokari-render: ["); at != std::string::npos;
       at = out.find("vokari-render: [", at + 1))
    ++draws;
  // The 1001 updates cover 0% to 100% inclusive, hence 101 draws rather than 100.
  EXPECT_EQ(draws, 101u);
  // The last thing written blanks the bar and returns to the line's start.
  std::string blank(progressLine(0, 1).size() + 2, ' ');
  // Both ends become carriage returns, leaving size() spaces between. That size counts the bar
  // line's own leading return, so the blanks cover the visible text plus one column.
  blank.front() = blank.back() = '\r';
  ASSERT_GE(out.size(), blank.size());
  EXPECT_EQ(out.substr(out.size() - blank.size()), blank);
  EXPECT_EQ(drawn(false), "");
}

}  // namespace
