// vokari-render's exports for speech tools, read back by Praat itself: the PitchTier and
// the tab-separated formant table hold exactly the values of the CSV's time, f0_hz and
// formant columns; the CSV's pitch agrees with Praat's own "To Pitch (ac)" of the input;
// the time column is each frame's centre.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

namespace {

constexpr int kRate = 22050;

std::vector<std::vector<double>> readNumbers(const std::string& path) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<double> row;
    char* p = line.data();
    for (;;) {
      char* end = nullptr;
      const double v = std::strtod(p, &end);
      if (end == p) break;
      row.push_back(v);
      p = end;
    }
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

ProcessResult runPraat(const std::string& script) {
  const std::string path = scratchPath(".praat");
  std::ofstream(path) << script;
  ProcessResult r = runProcess({"/usr/bin/praat", "--run", path}, std::chrono::seconds(120));
  std::remove(path.c_str());
  return r;
}

TEST(RenderForPraat, PraatReadsThePitchTierAndTheTableWithTheCsvValues) {
  char pattern[] = "/tmp/vokari-praat-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  std::vector<float> speech = loadSpeech("hts1a", kRate);
  const std::vector<float> more = loadSpeech("forig", kRate);
  speech.insert(speech.end(), more.begin(), more.end());
  const std::string wav = dir + "/speech.wav", csv = dir + "/a.csv", tier = dir + "/p.PitchTier",
                    table = dir + "/f.tsv";
  writeWav(wav, speech, kRate);
  const ProcessResult r = runProcess({builtProgram("vokari-render"), "--quiet", "--analysis=" + csv,
                                      "--pitchtier=" + tier, "--formant-table=" + table, wav, "/dev/null"},
                                     std::chrono::seconds(60));
  ASSERT_EQ(r.exitStatus, 0) << r.err;

  // The CSV's speech columns: the last eight of each row (order 30: columns 34 ... 41).
  const std::vector<std::vector<std::string>> rows = readCsv(csv);
  ASSERT_GT(rows.size(), 50u);
  ASSERT_EQ(rows[0].size(), 4u + 30u + 8u);
  EXPECT_EQ(rows[0][34], "time");
  EXPECT_EQ(rows[0][35], "f0_hz");
  EXPECT_EQ(rows[0][41], "b3");
  std::vector<std::vector<double>> measures;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::vector<double> m;
    for (std::size_t c = 34; c < 42; ++c) m.push_back(std::strtod(rows[i][c].c_str(), nullptr));
    // time: the frame's centre, (start + 1024) / rate with the default frame of 2048.
    EXPECT_NEAR(m[0], (std::stod(rows[i][1]) + 1024.0) / kRate, 1e-8 * std::max(1.0, m[0])) << i;  // 9 digits
    measures.push_back(m);
  }

  // Praat reads the PitchTier: one point per voiced CSV row, same time and value.
  const std::string tierOut = dir + "/tier.txt";
  ProcessResult p = runPraat("tier = Read from file: \"" + tier + "\"\n" +
                             "n = Get number of points\n"
                             "for i to n\n"
                             "  t = Get time from index: i\n"
                             "  v = Get value at index: i\n"
                             "  appendFileLine: \"" + tierOut + "\", t, \" \", v\n"
                             "endfor\n");
  ASSERT_EQ(p.exitStatus, 0) << p.err;
  const auto points = readNumbers(tierOut);
  std::vector<std::vector<double>> voiced;
  for (const auto& m : measures)
    if (m[1] > 0) voiced.push_back(m);
  ASSERT_GT(voiced.size(), 20u);
  ASSERT_EQ(points.size(), voiced.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    ASSERT_EQ(points[i].size(), 2u);
    EXPECT_EQ(points[i][0], voiced[i][0]) << i;
    EXPECT_EQ(points[i][1], voiced[i][1]) << i;
  }

  // Praat reads the table: every row, every column, the CSV's numbers.
  const std::string tableOut = dir + "/table.txt";
  p = runPraat("table = Read Table from tab-separated file: \"" + table + "\"\n" +
               "n = Get number of rows\n"
               "for i to n\n"
               "  line$ = \"\"\n"
               "  for c to 8\n"
               "    label$ = Get column label: c\n"
               "    v = Get value: i, label$\n"
               "    line$ = line$ + string$ (v) + \" \"\n"
               "  endfor\n"
               "  appendFileLine: \"" + tableOut + "\", line$\n"
               "endfor\n"
               "first$ = Get column label: 1\n"
               "last$ = Get column label: 8\n"
               "appendFileLine: \"" + tableOut + ".labels\", first$, \" \", last$\n");
  ASSERT_EQ(p.exitStatus, 0) << p.err;
  const auto cells = readNumbers(tableOut);
  ASSERT_EQ(cells.size(), measures.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    ASSERT_EQ(cells[i].size(), 8u) << i;
    for (int c = 0; c < 8; ++c) EXPECT_EQ(cells[i][static_cast<std::size_t>(c)], measures[i][static_cast<std::size_t>(c)]) << i << " " << c;
  }
  std::ifstream labels(tableOut + ".labels");
  std::string first, last;
  labels >> first >> last;
  EXPECT_EQ(first, "time");
  EXPECT_EQ(last, "b3");

  // The CSV's pitch against Praat's own analysis of the input at the same times.
  const std::string pitchOut = dir + "/pitch.txt";
  std::string script = "sound = Read from file: \"" + wav + "\"\n" +
                       "pitch = To Pitch (ac): 0, 75, 15, \"no\", 0.03, 0.45, 0.01, 0.35, 0.14, 600\n";
  for (const auto& m : measures) {
    char t[64];
    std::snprintf(t, sizeof t, "%.9g", m[0]);
    script += std::string("f = Get value at time: ") + t + ", \"Hertz\", \"linear\"\n" +
              "appendFileLine: \"" + pitchOut + "\", if f = undefined then 0 else f fi\n";
  }
  p = runPraat(script);
  ASSERT_EQ(p.exitStatus, 0) << p.err;
  const auto praat = readNumbers(pitchOut);
  ASSERT_EQ(praat.size(), measures.size());
  int both = 0, close = 0;
  for (std::size_t i = 0; i < praat.size(); ++i) {
    if (praat[i][0] > 0 && measures[i][1] > 0) {
      ++both;
      close += std::fabs(measures[i][1] - praat[i][0]) < 0.05 * praat[i][0];
    }
  }
  std::fprintf(stderr, "CSV f0_hz against Praat at the frames' centres: %d of %d frames both voiced within 5%%\n",
               close, both);
  EXPECT_GT(both, 20);
  EXPECT_GE(close, 0.95 * both);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
