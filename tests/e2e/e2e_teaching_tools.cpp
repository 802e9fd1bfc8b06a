// The teaching view's tools on the real window, with a file playing (--play) and no sound
// server: frozen, 'a' (the spectrogram) and 'n' (the vowel chart) each change the picture,
// 'z' writes a PNG that is not blank and a CSV line; tesseract reads the readouts, and the
// time it reads names a row of vokari-render's formant table of the same file, whose F1
// the F1 read matches within 2 %; the
// pointer on the peak of a -6 dB full-scale 1 kHz sine reads about 1000 Hz and -6 dB.
// VOKARI_SCREENSHOT_DIR keeps the pictures (the docs' ones).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/screen_image.h"
#include "tests/support/headless_env.h"
#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kRate = 22050;

struct Scratch {
  std::string dir;
  Scratch() {
    char pattern[] = "/tmp/vokari-tools-XXXXXX";
    dir = mkdtemp(pattern);
  }
  ~Scratch() { fs::remove_all(dir); }
};

void keep(const std::string& name) {
  if (const char* dir = std::getenv("VOKARI_SCREENSHOT_DIR")) saveWindowPng(std::string(dir) + "/" + name + ".png");
}

int differentPixels(const ScreenImage& a, const ScreenImage& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  for (std::size_t i = 0; i < a.rgb.size(); i += 3)
    n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
  return n;
}

ScreenImage screenAfter(std::chrono::milliseconds settle) {
  std::this_thread::sleep_for(settle);
  return grabScreen();
}

// What tesseract reads in the window's rectangle (window pixels), the light text on black
// made dark on white, three times as large and sharpened to two levels; `line`: one line
// of text.
std::string readText(const std::string& dir, int x, int y, int width, int height, bool line = false) {
  const std::string shot = dir + "/window.png", crop = dir + "/crop.png";
  if (!saveWindowPng(shot)) return "";
  const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                               std::to_string(y);
  const ProcessResult c =
      runProcess({"/usr/bin/convert", shot, "-crop", geometry, "+repage", "-colorspace", "Gray", "-negate", "-resize",
                  "300%", "-threshold", "60%", "-bordercolor", "white", "-border", "20", crop},
                 20s);
  if (c.exitStatus != 0) return "";
  const ProcessResult r =
      runProcess({"/usr/bin/tesseract", crop, "-", "--psm", line ? "7" : "6"}, 60s, {"OMP_THREAD_LIMIT=1"});
  std::string text = r.out;
  // Dashes OCR may read as long ones.
  for (const std::string dash : {"\u2014", "\u2013"})
    for (std::size_t at; (at = text.find(dash)) != std::string::npos;) text.replace(at, dash.size(), "-");
  return text;
}

bool findNumber(const std::string& text, const std::string& pattern, double& value) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return false;
  value = std::stod(m[1].str());
  return true;
}

// The formant table's rows: time, f0, f1, b1, f2, b2, f3, b3; an empty cell as -1.
std::vector<std::vector<double>> readTable(const std::string& path) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::stringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) row.push_back(cell.empty() ? -1.0 : std::stod(cell));
    while (row.size() < 8) row.push_back(-1.0);
    rows.push_back(row);
  }
  return rows;
}

// Speech at the stream's rate, 12 s, peaks at 0.9.
std::vector<float> speech() {
  std::vector<float> all;
  for (const char* name : {"hts1a", "kristoff", "hts2a", "forig", "morig"}) {
    const std::vector<float> part = loadSpeech(name, kRate);
    all.insert(all.end(), part.begin(), part.end());
  }
  float peak = 0;
  for (float x : all) peak = std::max(peak, std::fabs(x));
  for (float& x : all) x *= 0.9f / peak;
  all.resize(std::min(all.size(), std::size_t(kRate) * 12));
  return all;
}

// The pixels of a PNG file (ImageMagick), or none.
ScreenImage readPng(const std::string& path) {
  ScreenImage image;
  const ProcessResult r = runProcess({"/usr/bin/convert", path, "-depth", "8", "ppm:-"}, 20s);
  std::istringstream header(r.out);
  std::string magic;
  int max = 0;
  header >> magic >> image.width >> image.height >> max;
  if (r.exitStatus != 0 || magic != "P6") return ScreenImage();
  const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
  image.rgb.assign(r.out.begin() + long(start), r.out.end());
  return image;
}

TEST(TeachingTools, ChartsKeepingAndReadoutsThatMatchTheTable) {
  Scratch s;
  const std::string wav = s.dir + "/speech.wav";
  writeWav(wav, speech(), kRate);
  const std::string table = s.dir + "/table.tsv";
  const ProcessResult rendered =
      runProcess({builtProgram("vokari-render"), "--quiet", "--formant-table=" + table, wav, "/dev/null"}, 60s);
  ASSERT_EQ(rendered.exitStatus, 0) << rendered.err;
  const auto rows = readTable(table);
  ASSERT_GT(rows.size(), 100u);

  NoAudioDeviceEnv none;
  std::vector<std::string> env = none.env();
  for (const auto& e : drawingProgramEnv()) env.push_back(e);
  enter(none.display());
  RunningProcess vokari({builtProgram("vokari"), "--play=" + wav, "--save-dir=" + s.dir}, env);
  ASSERT_TRUE(vokari.waitForErr("playing the file silently at real-time pace\n", 20s)) << vokari.errSoFar();
  ASSERT_TRUE(sendKeysToVokari({"r"}));
  std::this_thread::sleep_for(3s);

  // vokari-render's formant table at a time: the readouts measure the frame at the instant
  // of the table's time grid nearest its centre, on the samples that row's window reads,
  // and show that instant's time; so the row of the time read is the frame's own.
  const auto rowAt = [&](double time) -> const std::vector<double>* {
    for (const auto& r : rows)
      if (std::fabs(r[0] - time) < 0.0006) return &r;
    return nullptr;
  };
  // Frozen on a frame with formants, in the picture and in the table (a pause shows "F1 -",
  // and the table's silence rule reads the whole file's peak, the readouts' the recent
  // past's: back a few frames then). OCR may take the 1 of "F1" for an l, I or i.
  ASSERT_TRUE(sendKeysToVokari({"space"}));
  std::string text;
  double f1 = 0, t = 0;
  for (int tries = 0; tries < 12; ++tries) {
    std::this_thread::sleep_for(400ms);
    text = readText(s.dir, 0, 0, 260, 110);
    if (findNumber(text, R"(F[1lIi|!]\s+(\d+)\s*Hz)", f1) && findNumber(text, R"(t\s+(\d+\.\d+)\s*s)", t) &&
        (rowAt(t) == nullptr || (*rowAt(t))[2] > 0))
      break;
    f1 = 0;
    ASSERT_TRUE(sendKeysToVokari({"comma", "comma", "comma"}));
  }
  std::fprintf(stderr, "tesseract read:\n%s\n", text.c_str());
  ASSERT_GT(f1, 0) << text;
  keep("tools-readouts");
  // The time the freeze and the scrub keys printed last is the one read.
  const std::string err = vokari.errSoFar();
  const std::size_t last = err.rfind("vokari: frozen, ");
  ASSERT_NE(last, std::string::npos) << err;
  const double printed = std::stod(err.substr(last + 16));
  EXPECT_NEAR(t, printed, 0.0006) << text;
  const std::vector<double>* row = rowAt(t);
  ASSERT_NE(row, nullptr) << "no row of the table at " << t << " s";
  const double tableF1 = (*row)[2];
  std::fprintf(stderr, "read F1 %.0f Hz at %.3f s; the table's %.0f Hz\n", f1, t, tableF1);
  EXPECT_NEAR(f1, tableF1, 0.02 * tableF1);

  // 'a' and 'n' each change the frozen picture, and back.
  const ScreenImage frozen = screenAfter(300ms);
  ASSERT_TRUE(sendKeysToVokari({"a"}));
  const ScreenImage withSpectrogram = screenAfter(1500ms);
  keep("tools-spectrogram");
  ASSERT_TRUE(sendKeysToVokari({"n"}));
  const ScreenImage withChart = screenAfter(800ms);
  keep("tools-vowel-chart");
  const int bySpectrogram = differentPixels(frozen, withSpectrogram), byChart = differentPixels(withSpectrogram, withChart);
  std::fprintf(stderr, "pixels changed by 'a' %d, by 'n' %d\n", bySpectrogram, byChart);
  EXPECT_GT(bySpectrogram, 5000);
  EXPECT_GT(byChart, 2000);
  // In the spectrogram's place at the bottom: grey levels of many kinds, not one colour.
  int greys = 0;
  for (int y = 100 + 440; y < 100 + 570; ++y)
    for (int x = 100 + 60; x < 100 + 740; ++x) {
      const std::uint8_t* p = withSpectrogram.at(x, y);
      greys += p[0] == p[1] && p[1] == p[2] && p[0] > 40;
    }
  EXPECT_GT(greys, 3000);

  // 'z': a PNG of the window, not blank, and one line in the CSV, both named.
  ASSERT_TRUE(sendKeysToVokari({"z"}));
  ASSERT_TRUE(vokari.waitForErr("vokari: saved " + s.dir + "/vokari-001.png and a line in " + s.dir +
                                    "/vokari-frames.csv\n",
                                10s))
      << vokari.errSoFar();
  const ScreenImage png = readPng(s.dir + "/vokari-001.png");
  ASSERT_EQ(png.width, 800);
  ASSERT_EQ(png.height, 600);
  int lit = 0;
  for (std::size_t i = 0; i < png.rgb.size(); i += 3) lit += png.rgb[i] + png.rgb[i + 1] + png.rgb[i + 2] > 60;
  EXPECT_GT(lit, 20000);
  // The saved picture is the window as shown.
  EXPECT_LT(differentPixels(png, readPng((saveWindowPng(s.dir + "/now.png"), s.dir + "/now.png"))), 200);
  std::ifstream csv(s.dir + "/vokari-frames.csv");
  std::string header, line, extra;
  std::getline(csv, header);
  std::getline(csv, line);
  EXPECT_FALSE(std::getline(csv, extra));
  EXPECT_EQ(header, "time_s,time_kind,f0_hz,f1_hz,b1_hz,f2_hz,b2_hz,f3_hz,b3_hz,order,gain");
  std::vector<std::string> cells;
  std::stringstream split(line);
  for (std::string c; std::getline(split, c, ',');) cells.push_back(c);
  ASSERT_EQ(cells.size(), 11u) << line;
  EXPECT_NEAR(std::stod(cells[0]), printed, 0.0006);
  EXPECT_EQ(cells[1], "file");
  EXPECT_NEAR(std::stod(cells[3]), f1, 1.0) << line;
  EXPECT_EQ(cells[9], "30");

  ASSERT_TRUE(sendKeysToVokari({"q"}));
  const ProcessResult r = vokari.finish(10s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(TeachingTools, ThePointerOnASinesPeakReadsItsFrequencyAndLevel) {
  Scratch s;
  const std::string wav = s.dir + "/sine.wav";
  std::vector<float> sine(std::size_t(kRate) * 20);
  const double amplitude = std::pow(10.0, -6.0 / 20.0);
  for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = float(amplitude * std::sin(2 * M_PI * 1000.0 * i / kRate));
  writeWav(wav, sine, kRate);
  NoAudioDeviceEnv none;
  std::vector<std::string> env = none.env();
  for (const auto& e : drawingProgramEnv()) env.push_back(e);
  enter(none.display());
  RunningProcess vokari({builtProgram("vokari"), "--play=" + wav}, env);
  ASSERT_TRUE(vokari.waitForErr("playing the file silently at real-time pace\n", 20s)) << vokari.errSoFar();
  ASSERT_TRUE(sendKeysToVokari({"d"}));
  std::this_thread::sleep_for(1500ms);
  // The peak: 1000 Hz along the spectrum's width (bins of 22050 / 2048 Hz, two per 3.6 /
  // 2048), -6 dB up its band (-120 dB at -1.30, 0 dB at -0.62).
  const double x = -1.8 + 1000.0 / (double(kRate) / 2048) * 2 * 3.6 / 2048;
  const double y = -1.30 + (120.0 - 6.0) / 120.0 * 0.68;
  const ScreenPoint at = projectToScreen(x, y, 0.0);
  ASSERT_EQ(runProcess({"/usr/bin/xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y)}, 10s).exitStatus, 0);
  std::this_thread::sleep_for(800ms);
  keep("tools-pointer");
  // The readout stands above and right of the pointer (12 right, 30 up, a line high).
  const std::string text = readText(s.dir, at.x - 100 + 12, at.y - 100 - 30, 160, 21, true);
  std::fprintf(stderr, "tesseract read at the pointer: %s\n", text.c_str());
  double hz = 0, db = 0;
  ASSERT_TRUE(findNumber(text, R"((\d+)\s*Hz)", hz)) << text;
  ASSERT_TRUE(findNumber(text, R"((-?\d+\.\d)\s*dB)", db)) << text;
  EXPECT_NEAR(hz, 1000.0, 20.0);
  EXPECT_NEAR(db, -6.0, 0.5);
  ASSERT_TRUE(sendKeysToVokari({"q"}));
  EXPECT_EQ(vokari.finish(10s).exitStatus, 0);
}

}  // namespace
