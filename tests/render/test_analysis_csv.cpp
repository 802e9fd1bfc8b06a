// The analysis CSV: its header and rows, and floats that read back exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "render/analysis_csv.h"

namespace {

// Checks the text AnalysisCsv produces by letting it write to a real stream and comparing what
// comes back. The helper hands a callback a writer on an anonymous temporary file, expects no
// error, then returns the whole text for the tests to compare or split. The failed-write test
// opens its own stream instead, because the helper expects success.
std::string written(int order, void (*body)(AnalysisCsv&)) {
  std::FILE* f = std::tmpfile();
  AnalysisCsv csv(f, order);
  body(csv);
  EXPECT_TRUE(csv.ok());
  // A stream last used for writing must be flushed or repositioned before it is read.
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

TEST(AnalysisCsv, HeaderNamesOneColumnPerCoefficient) {
  // The coefficients, then the speech tools' columns.
  EXPECT_EQ(written(3, [](AnalysisCsv& c) { c.writeHeader(); }),
            "frame,start,pitch,gain,c1,c2,c3,time,f0_hz,f1,b1,f2,b2,f3,b3\n");
  const std::string h100 = written(100, [](AnalysisCsv& c) { c.writeHeader(); });
  EXPECT_EQ(h100.rfind("frame,start,pitch,gain,c1,c2,", 0), 0u);
  EXPECT_NE(h100.find(",c99,c100,time,f0_hz,f1,b1,f2,b2,f3,b3\n"), std::string::npos);
}

TEST(AnalysisCsv, RowsHoldIntegersAndFloatsThatReadBackExactly) {
  // A default SpeechMeasure fills the last eight columns with zeros. The time 0.32507936507936508
  // comes out as 0.325079365, nine significant digits.
  EXPECT_EQ(written(2, [](AnalysisCsv& c) {
              const float k[] = {1.5f, -0.25f};
              c.writeRow(0, -1024, 0.0f, 0.0f, k, SpeechMeasure{});
              SpeechMeasure m;
              m.time = 0.32507936507936508;
              m.f0 = 150.25;
              m.formant[0] = 730.5;
              m.bandwidth[0] = 80;
              m.formant[1] = 1090;
              m.bandwidth[1] = 95.125;
              c.writeRow(7, 6144, 147.0f, 3.0f, k, m);
            }),
            "0,-1024,0,0,1.5,-0.25,0,0,0,0,0,0,0,0\n"
            "7,6144,147,3,1.5,-0.25,0.325079365,150.25,730.5,80,1090,95.125,0,0\n");

  // Awkward floats survive the text: each field parses back to the same bits.
  static const std::vector<float> values = {0.1f, 1.0f / 3.0f, -1.17549435e-38f, 1e-45f,
                                            3.40282347e38f, 16777217.0f, -0.0f, 2.718281828f};
  // The helper takes a plain function pointer, so the lambda cannot capture; it reaches `values`
  // only because that vector is static.
  const std::string text = written(static_cast<int>(values.size()), [](AnalysisCsv& c) {
    c.writeRow(3, 1, values[0], values[1], values.data(), SpeechMeasure{});
  });
  std::stringstream row(text);
  std::string field;
  std::vector<std::string> fields;
  while (std::getline(row, field, ',')) fields.push_back(field);
  // Four leading columns, eight coefficients and eight speech columns make 20 fields.
  ASSERT_EQ(fields.size(), 4 + values.size() + 8);
  EXPECT_EQ(std::strtof(fields[2].c_str(), nullptr), values[0]);
  EXPECT_EQ(std::strtof(fields[3].c_str(), nullptr), values[1]);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float back = std::strtof(fields[4 + i].c_str(), nullptr);
    // The sign is compared separately because -0.0f == 0.0f holds, so equality alone would miss a
    // lost minus.
    EXPECT_EQ(std::signbit(back), std::signbit(values[i])) << fields[4 + i];
    EXPECT_EQ(back, values[i]) << fields[4 + i];
  }
}

TEST(AnalysisCsv, ReportsAFailedWrite) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);  // every write reaches the device at once
  AnalysisCsv csv(full, 1);
  csv.writeHeader();
  EXPECT_FALSE(csv.ok());
  std::fclose(full);
}

}  // namespace
