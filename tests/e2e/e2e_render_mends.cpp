// vokari-render's limiter and notices as a user meets them: a loud chord written to WAV
// and FLAC stays below full scale and the closing line tells the file's own peak and how
// many samples were limited; --no-limit lets it through and says so; options that would
// change nothing say so in one line at start, and only then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_files.h"
#include "tests/support/tone_measure.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;

// Runs the built vokari-render as a child process and judges it by exit status, standard error and
// the peak of the audio it wrote. SetUp fills a fresh temporary directory with a vowel to process
// and a MIDI chord assembled byte by byte, and the tests hand those paths to render. The limiter
// test measures a written file with peakOf and holds the result against the figure that
// reportedPeak parses from the program's own line. The notices test compares the whole of standard
// error instead, so a stray line fails it as surely as a missing one.
class RenderMends : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vokari-mends-XXXXXX";
    dir = mkdtemp(pattern);
    writeWav(path("vowel.wav"), tone_measure::steadyVowel(22050.0, 3.0, -12.0), 22050);
    // Eight notes at velocity 127 from the start, held for 2 s (120 bpm, 480 ticks a beat).
    std::string track = std::string("\x00\xff\x51\x03\x07\xa1\x20", 7);
    const int notes[] = {36, 43, 48, 52, 55, 60, 64, 67};
    for (int n : notes) track += std::string{'\x00', '\x90', static_cast<char>(n), '\x7f'};
    // The delta 8f 00 is a variable-length number: 0x0f * 128 = 1920 ticks, four beats of 480,
    // hence the 2 s. The explicit length keeps the zero byte, at which a plain C string would end.
    track += std::string("\x8f\x00", 2) + std::string{'\x80', static_cast<char>(notes[0]), '\x00'};
    for (int i = 1; i < 8; ++i) track += std::string{'\x00', '\x80', static_cast<char>(notes[i]), '\x00'};
    track += std::string("\x00\xff\x2f\x00", 4);
    std::string file = std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0", 14) + "MTrk";
    const std::size_t len = track.size();
    // The chunk length is big-endian and must be taken after the end-of-track event is appended;
    // here it is 76 bytes, written 00 00 00 4c.
    file += std::string{static_cast<char>(len >> 24), static_cast<char>(len >> 16), static_cast<char>(len >> 8),
                        static_cast<char>(len)};
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // render opens it.
    std::ofstream(path("chord.mid"), std::ios::binary) << file + track;
  }
  void TearDown() override { runProcess({"/bin/rm", "-rf", dir}); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  ProcessResult render(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {builtProgram("vokari-render")};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, 60s);
  }
  static double peakOf(const std::string& file) {
    double peak = 0.0;
    for (float v : readWav(file).samples) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    return peak;
  }
  // The peak (dBFS) the closing line reports, and the text after it.
  static double reportedPeak(const std::string& err, std::string& rest) {
    const std::string head = "vokari-render: output peak ";
    const std::size_t at = err.find(head);
    // NAN compares false with everything, so a missing line fails the caller's EXPECT_NEAR; rest
    // then keeps its old text.
    if (at == std::string::npos) return NAN;
    char* end = nullptr;
    const double db = std::strtod(err.c_str() + at + head.size(), &end);
    // strtod leaves end just past the number, so rest runs from there to the end of the same line.
    rest = err.substr(static_cast<std::size_t>(end - err.c_str()), err.find('\n', at) - static_cast<std::size_t>(end - err.c_str()));
    return db;
  }
  std::string dir;
};

TEST_F(RenderMends, ALoudChordStaysBelowFullScaleAndTheLineTellsThePeak) {
  const std::vector<std::string> chord = {"--excitation=instrument", "--voices=8", "--midi=" + path("chord.mid"),
                                          path("vowel.wav")};
  for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = chord;
    args.insert(args.begin(), jobs);
    args.push_back(path("limited.wav"));
    ProcessResult r = render(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const double peak = peakOf(path("limited.wav"));
    EXPECT_LT(peak, 1.0);
    std::string rest;
    // The line gives dBFS and peakOf a linear value, hence 20 log10; 0.006 leaves room for a
    // figure rounded to two decimals, which is off by at most 0.005.
    EXPECT_NEAR(reportedPeak(r.err, rest), 20.0 * std::log10(peak), 0.006) << r.err;
    EXPECT_EQ(rest.rfind(" dBFS, ", 0), 0u) << rest;
    EXPECT_GT(std::atol(rest.c_str() + 7), 0) << rest;  // samples limited

    // OUTPUT is the last argument, so replacing the back redirects the second run and keeps
    // everything else the same.
    args.back() = path("free.wav");
    args.insert(args.begin(), "--no-limit");
    ProcessResult free = render(args);
    ASSERT_EQ(free.exitStatus, 0) << free.err;
    const double freePeak = peakOf(path("free.wav"));
    // Without this the limited check could pass on a chord that was too quiet to need limiting.
    EXPECT_GT(freePeak, 1.0);  // what the limiter kept out
    EXPECT_NEAR(reportedPeak(free.err, rest), 20.0 * std::log10(freePeak), 0.006) << free.err;
    EXPECT_EQ(rest, " dBFS, not limited");
  }
  // FLAC holds whole numbers up to full scale: limited, nothing reaches it.
  std::vector<std::string> args = chord;
  args.push_back(path("limited.flac"));
  ASSERT_EQ(render(args).exitStatus, 0);
  const WavData flac = readWav(path("limited.flac"));
  int atFullScale = 0;
  // The largest positive integer sample falls just short of 1.0 (32767 / 32768 = 0.99997 at 16
  // bits), so a test for 1.0 itself would miss it.
  for (float v : flac.samples) atFullScale += std::fabs(v) >= 0.9999f;
  EXPECT_EQ(atFullScale, 0);
  // A silent file would also have no sample at full scale; this rules it out.
  EXPECT_GT(peakOf(path("limited.flac")), 0.5);
}

TEST_F(RenderMends, OptionsThatChangeNothingSaySoInOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // after "vokari-render: "
  };
  const std::string impulse = "--impulse changes nothing with --excitation=instrument (its pulses are its own)";
  const std::string voices = "--voices changes nothing without --midi (only MIDI notes are played in voices)";
  const std::string carried = "--voices changes nothing with --carrier (the carrier sets the pitch)";
  const std::string notes =
      "the MIDI file's notes and velocities change nothing with --carrier (the carrier sets the pitch, the voice "
      "the level)";
  const std::string carrier = "--carrier=" + path("vowel.wav");
  const std::string midi = "--midi=" + path("chord.mid");
  // The lines are expected in the order listed: the one about notes precedes the one about
  // --voices although --voices is given first. The last three cases use the same options where
  // they do have an effect, and expect silence.
  const Case cases[] = {
      {{"--impulse", "--excitation=instrument"}, {impulse}},
      {{"--voices=4"}, {voices}},
      {{"--voices=4", carrier, midi}, {notes, carried}},
      {{"--impulse", carrier}, {"--impulse changes nothing with --carrier (the carrier replaces the pulses)"}},
      {{"--impulse"}, {}},
      {{"--voices=4", midi}, {}},
      {{"--excitation=instrument", midi, "--voices=3"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--quiet");
    args.push_back(path("vowel.wav"));
    args.push_back(path("out.wav"));
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    ProcessResult r = render(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::string expected;
    for (const std::string& l : c.lines) expected += "vokari-render: " + l + "\n";
    // The notices must come through even under --quiet, and nothing else may.
    EXPECT_EQ(r.err, expected);
  }
}

}  // namespace
