// vokari-render's exports for speech tools, read back by Praat itself: the formant table
// has an instant every --time-step, the PitchTier a point at each of its voiced instants
// with the same values, Praat reads the table's numbers (empty cells undefined); the
// table's pitch agrees with Praat's own "To Pitch (ac)" at the same times; the CSV's
// time column is each frame's centre and its measures the table's read there.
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

  // The table as written: tab-separated, an empty cell undefined (0 here).
  std::vector<std::vector<double>> tableRows;
  {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "time\tf0_hz\tf1\tb1\tf2\tb2\tf3\tb3");
    while (std::getline(in, line)) {
      std::vector<double> row;
      std::size_t at = 0;
      for (int c = 0; c < 8; ++c) {
        const std::size_t tab = line.find('\t', at);
        const std::string cell = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
        row.push_back(cell.empty() ? 0.0 : std::stod(cell));
        at = tab == std::string::npos ? line.size() : tab + 1;
      }
      tableRows.push_back(row);
    }
  }
  // An instant every 10 ms from 0 through the input's end.
  const double seconds = static_cast<double>(speech.size()) / kRate;
  ASSERT_EQ(tableRows.size(), static_cast<std::size_t>(std::floor(seconds / 0.01 + 1e-9)) + 1);
  for (std::size_t i = 0; i < tableRows.size(); ++i) EXPECT_NEAR(tableRows[i][0], 0.01 * i, 1e-9) << i;

  // Praat reads the PitchTier: one point per voiced instant, same time and value.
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
  for (const auto& m : tableRows)
    if (m[1] > 0) voiced.push_back(m);
  ASSERT_GT(voiced.size(), 150u);
  ASSERT_EQ(points.size(), voiced.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    ASSERT_EQ(points[i].size(), 2u);
    EXPECT_EQ(points[i][0], voiced[i][0]) << i;
    EXPECT_EQ(points[i][1], voiced[i][1]) << i;
  }

  // Praat reads the table: every row, every column, the numbers written (undefined where
  // a cell is empty: unvoiced, no formant).
  const std::string tableOut = dir + "/table.txt";
  p = runPraat("table = Read Table from tab-separated file: \"" + table + "\"\n" +
               "n = Get number of rows\n"
               "for i to n\n"
               "  line$ = \"\"\n"
               "  for c to 8\n"
               "    label$ = Get column label: c\n"
               "    v = Get value: i, label$\n"
               "    if v = undefined\n      v = 0\n    endif\n"
               "    line$ = line$ + string$ (v) + \" \"\n"
               "  endfor\n"
               "  appendFileLine: \"" + tableOut + "\", line$\n"
               "endfor\n");
  ASSERT_EQ(p.exitStatus, 0) << p.err;
  const auto cells = readNumbers(tableOut);
  ASSERT_EQ(cells.size(), tableRows.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    ASSERT_EQ(cells[i].size(), 8u) << i;
    for (int c = 0; c < 8; ++c) EXPECT_EQ(cells[i][static_cast<std::size_t>(c)], tableRows[i][static_cast<std::size_t>(c)]) << i << " " << c;
  }

  // Each CSV row holds the table read at the row's time as Praat reads a track: the
  // nearest instant undefined, undefined; the other one undefined, the nearest's; else the
  // straight line between them.
  for (const auto& m : measures) {
    const double real = m[0] / 0.01;
    const long left = static_cast<long>(std::floor(real));
    double phase = real - left;
    long near = left, far = left + 1;
    if (phase >= 0.5) std::swap(near, far), phase = 1 - phase;
    ASSERT_LT(static_cast<std::size_t>(near), tableRows.size());
    const auto& a = tableRows[static_cast<std::size_t>(near)];
    const auto* b = static_cast<std::size_t>(far) < tableRows.size() ? &tableRows[static_cast<std::size_t>(far)] : nullptr;
    for (int c : {1, 2, 4, 6}) {
      const double expected = a[c] > 0 ? (b && (*b)[c] > 0 ? a[c] + phase * ((*b)[c] - a[c]) : a[c]) : 0.0;
      EXPECT_NEAR(m[static_cast<std::size_t>(c)], expected, 1e-6 * std::max(1.0, expected)) << m[0] << " column " << c;
    }
  }

  // The table's pitch and the CSV's against Praat's own analysis of the input at the same
  // times.
  auto praatPitchAt = [&](const std::vector<std::vector<double>>& rows) {
    const std::string pitchOut = dir + "/pitch.txt";
    std::remove(pitchOut.c_str());
    std::string script = "sound = Read from file: \"" + wav + "\"\n" +
                         "pitch = To Pitch (ac): 0, 75, 15, \"no\", 0.03, 0.45, 0.01, 0.35, 0.14, 600\n";
    for (const auto& m : rows) {
      char t[64];
      std::snprintf(t, sizeof t, "%.9g", m[0]);
      script += std::string("f = Get value at time: ") + t + ", \"Hertz\", \"linear\"\n" +
                "appendFileLine: \"" + pitchOut + "\", if f = undefined then 0 else f fi\n";
    }
    const ProcessResult q = runPraat(script);
    EXPECT_EQ(q.exitStatus, 0) << q.err;
    const auto praat = readNumbers(pitchOut);
    EXPECT_EQ(praat.size(), rows.size());
    int both = 0, close = 0;
    for (std::size_t i = 0; i < praat.size() && i < rows.size(); ++i) {
      if (praat[i][0] > 0 && rows[i][1] > 0) {
        ++both;
        close += std::fabs(rows[i][1] - praat[i][0]) < 0.05 * praat[i][0];
      }
    }
    return std::make_pair(both, close);
  };
  const auto [tableBoth, tableClose] = praatPitchAt(tableRows);
  const auto [csvBoth, csvClose] = praatPitchAt(measures);
  std::fprintf(stderr,
               "against Praat at the same times: the table %d of %d instants both voiced within 5%%, the CSV %d of "
               "%d frames\n",
               tableClose, tableBoth, csvClose, csvBoth);
  EXPECT_GT(tableBoth, 150);
  EXPECT_GE(tableClose, 0.98 * tableBoth);
  EXPECT_GT(csvBoth, 20);
  EXPECT_GE(csvClose, 0.95 * csvBoth);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
