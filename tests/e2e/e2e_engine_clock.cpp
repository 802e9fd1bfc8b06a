// The sound runs on the audio clock, whatever the picture does: vokari keeps playing with
// its window hidden (and does not spin meanwhile), what it records as played is exactly
// what vokari-render --live-timing makes of the input it recorded beside it, and a short
// period at 48 kHz plays every block.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/headless_env.h"
#include "tests/support/jack_player.h"
#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

using namespace std::chrono_literals;

namespace {

// User and system CPU time of process `pid` so far, in seconds.
double cpuSecondsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The fields after the command's closing parenthesis: utime is the 12th, stime the 13th.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0.0;
  for (int i = 1; i <= 13 && rest >> field; ++i)
    if (i >= 12) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double rmsDb(const std::vector<float>& x, std::size_t from, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = from; i < from + count; ++i) sum += double(x[i]) * x[i];
  return 10.0 * std::log10(sum / static_cast<double>(count) + 1e-30);
}

// Channel `c` of a two-channel recording.
std::vector<float> channel(const WavData& d, int c) {
  std::vector<float> out(d.samples.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = d.samples[2 * i + static_cast<std::size_t>(c)];
  return out;
}

std::string xdotool(const std::string& args) {
  std::string out;
  if (FILE* p = popen(("xdotool " + args + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Played channel == vokari-render --live-timing of the input channel, sample for sample.
void expectRecordingIsTheRender(const std::string& recordPath, int rate, int block = 1024,
                                const std::vector<std::string>& extra = {}) {
  const WavData rec = readWav(recordPath);
  ASSERT_EQ(rec.channels, 2);
  ASSERT_EQ(rec.rate, rate);
  const std::vector<float> played = channel(rec, 0), input = channel(rec, 1);
  ASSERT_GT(played.size(), static_cast<std::size_t>(rate));
  const std::string inPath = scratchPath(".wav"), outPath = scratchPath(".wav");
  writeWav(inPath, input, rate);
  std::vector<std::string> argv = {builtProgram("vokari-render"), "--quiet", "--live-timing",
                                   "--block=" + std::to_string(block)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(inPath);
  argv.push_back(outPath);
  const ProcessResult r = runProcess(argv, 60s);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const WavData rendered = readWav(outPath);
  ASSERT_GE(rendered.samples.size(), played.size());
  std::size_t differing = 0, first = played.size();
  for (std::size_t i = 0; i < played.size(); ++i)
    if (std::memcmp(&played[i], &rendered.samples[i], sizeof(float)) != 0) {
      ++differing;
      if (first == played.size()) first = i;
    }
  EXPECT_EQ(differing, 0u) << "first at sample " << first << " of " << played.size();
  std::filesystem::remove(inPath);
  std::filesystem::remove(outPath);
}

TEST(EngineClock, AHiddenWindowKeepsThePlayingAndDrawsNothing) {
  // Speech for the whole run (looped by --play), then vokari with its window shown,
  // hidden for 4 s (what minimising does), shown again.
  std::vector<float> speech = loadSpeech("hts1a", 22050);
  const std::vector<float> more = loadSpeech("kristoff", 22050);
  speech.insert(speech.end(), more.begin(), more.end());
  const std::string speechPath = scratchPath(".wav"), recordPath = scratchPath(".wav");
  writeWav(speechPath, speech, 22050);
  std::vector<std::string> env = drawingProgramEnv();
  RunningProcess vokari({builtProgram("vokari"), "--play=" + speechPath, "--record=" + recordPath}, env);
  ASSERT_TRUE(vokari.waitForErr("'q' - quit\n", 15s)) << vokari.errSoFar();
  std::string window;
  for (int tries = 0; tries < 100 && window.empty(); ++tries) {
    window = xdotool("search --name '^vokari$'");
    if (window.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(window.empty());
  window = window.substr(0, window.find('\n'));
  std::this_thread::sleep_for(2s);
  xdotool("windowunmap " + window);
  std::this_thread::sleep_for(500ms);
  const double before = cpuSecondsOf(vokari.pid());
  std::this_thread::sleep_for(3500ms);
  const double hiddenShare = (cpuSecondsOf(vokari.pid()) - before) / 3.5;
  xdotool("windowmap " + window);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(sendKeysToVokari({"q"}));
  const ProcessResult r = vokari.finish(15s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // No busy loop while nothing can be drawn (it took a whole core before); the figure
  // itself is bench/picture-cpu's.
  EXPECT_LT(hiddenShare, 0.5) << "CPU share of a core while hidden";

  const WavData rec = readWav(recordPath);
  const std::vector<float> played = channel(rec, 0), input = channel(rec, 1);
  ASSERT_GT(played.size(), 22050u * 7);
  // Every half second in which the voice speaks is answered: never digital silence.
  int spoken = 0;
  const std::size_t half = 11025;
  for (std::size_t from = half; from + 2 * half <= played.size(); from += half) {
    if (rmsDb(input, from - half / 2, half) < -40.0) continue;
    ++spoken;
    EXPECT_GT(rmsDb(played, from, half), -80.0) << "silent half second at " << from / 22050.0 << " s";
  }
  EXPECT_GE(spoken, 10);
  expectRecordingIsTheRender(recordPath, 22050);
  std::filesystem::remove(speechPath);
  std::filesystem::remove(recordPath);
}

// Live input under JACK: a client speaks into vokari's input while vokari records.
void speakIntoVokari(const HeadlessEnv& headless, int rate, const std::vector<std::string>& extra,
                     double seconds, const std::string& recordPath) {
  std::vector<float> speech;
  for (const char* name : {"hts1a", "forig", "kristoff", "hts2a", "morig"}) {
    const std::vector<float> s = loadSpeech(name, rate);
    speech.insert(speech.end(), s.begin(), s.end());
  }
  while (speech.size() < static_cast<std::size_t>(seconds * rate)) speech.insert(speech.end(), speech.begin(), speech.end());
  speech.resize(static_cast<std::size_t>(seconds * rate));
  std::vector<std::string> argv = {builtProgram("vokari"), "--record=" + recordPath};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::vector<std::string> env = headless.env();
  for (const std::string& e : drawingProgramEnv()) env.push_back(e);
  RunningProcess vokari(argv, env);
  ASSERT_TRUE(vokari.waitForErr("'q' - quit\n", 15s)) << vokari.errSoFar();
  enter(headless);
  // The client may lose its place on a busy machine (a failure status, its recording
  // incomplete): played again while vokari goes on recording. What is judged is vokari's
  // own recording of its input and output, whole whichever pass of the client fed it.
  PlayedAndRecorded pr;
  for (int attempt = 0; attempt < 3; ++attempt) {
    pr = playAndRecordPorts(speech, speech.size(), std::chrono::seconds(static_cast<int>(seconds) + 30));
    if (pr.exitStatus == 0) break;
  }
  ASSERT_EQ(pr.exitStatus, 0) << pr.err;
  ASSERT_TRUE(sendKeysToVokari({"q"}));
  const ProcessResult r = vokari.finish(15s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

TEST(EngineClock, LiveRecordingUnderJackIsWhatTheRenderPlaysForItsInput) {
  HeadlessEnv headless({});
  const std::string recordPath = scratchPath(".wav");
  speakIntoVokari(headless, 22050, {}, 8.0, recordPath);
  expectRecordingIsTheRender(recordPath, 22050);
  std::filesystem::remove(recordPath);
}

// Short periods at a high rate, the window full screen: with the engine on the audio clock
// no block waits for a picture.
TEST(EngineClock, ShortPeriodsAt48kHzPlayEveryBlock) {
  HeadlessEnv headless({"--rate", "48000", "--period", "128"});
  const std::string recordPath = scratchPath(".wav");
  enter(headless);
  std::thread fullScreen([] {
    std::this_thread::sleep_for(3s);
    sendKeysToVokari({"s"});
  });
  speakIntoVokari(headless, 48000, {}, 12.0, recordPath);
  fullScreen.join();
  const WavData rec = readWav(recordPath);
  const std::vector<float> played = channel(rec, 0), input = channel(rec, 1);
  // A block played answers the input of the block before; count the played blocks that
  // are digital silence although the block they answer had sound.
  std::size_t silent = 0, answered = 0;
  for (std::size_t b = 1; (b + 1) * 128 <= played.size(); ++b) {
    if (rmsDb(input, (b - 1) * 128, 128) < -60.0) continue;
    ++answered;
    bool zero = true;
    for (std::size_t i = b * 128; i < (b + 1) * 128 && zero; ++i) zero = played[i] == 0.0f;
    if (zero) ++silent;
  }
  EXPECT_GT(answered, 1000u);
  EXPECT_EQ(silent, 0u) << "of " << answered << " blocks";
  expectRecordingIsTheRender(recordPath, 48000, 128);
  std::filesystem::remove(recordPath);
}

// With a window apart from the period each block is answered in its own callback: port to
// port the first sound after a burst comes within the period after the burst's (the
// default answers two blocks later), the start-up line says so, 30 s of speech full
// screen play every block, and what vokari played is what vokari-render makes of it.
// The first sound port to port after a burst that starts mid-period, in periods after the
// burst's own (0: the same JACK cycle), and vokari's start-up line.
struct BurstAnswer {
  std::ptrdiff_t periodsLater = -1;
  std::ptrdiff_t samplesAfterOnset = 0;
  std::string err;
  int clientStatus = 0;  // the playing and recording client's exit status
};

BurstAnswer answerToABurst(const HeadlessEnv& headless, std::size_t period, const std::vector<std::string>& extra) {
  BurstAnswer answer;
  std::vector<std::string> env = headless.env();
  for (const std::string& e : drawingProgramEnv()) env.push_back(e);
  std::vector<std::string> argv = {builtProgram("vokari")};
  argv.insert(argv.end(), extra.begin(), extra.end());
  RunningProcess vokari(argv, env);
  EXPECT_TRUE(vokari.waitForErr("'q' - quit\n", 15s)) << vokari.errSoFar();
  // A vowel-like buzz after half a second of silence, starting mid-period.
  const std::size_t onset = 48000 / 2 + period / 3;
  std::vector<float> burst(48000 * 2, 0.0f);
  for (std::size_t t = onset; t < onset + 9600; ++t)
    burst[t] = static_cast<float>(0.3 * std::sin(2 * 3.14159265 * 150.0 * static_cast<double>(t) / 48000.0) *
                                  std::sin(2 * 3.14159265 * 450.0 * static_cast<double>(t) / 48000.0));
  const PlayedAndRecorded pr = playAndRecordPorts(burst, burst.size(), 30s);
  answer.clientStatus = pr.exitStatus;
  EXPECT_TRUE(sendKeysToVokari({"q"}));
  const ProcessResult r = vokari.finish(15s);
  answer.err = r.err + pr.err;
  const auto first = std::find_if(pr.recorded.begin(), pr.recorded.end(), [](float v) { return v != 0.0f; });
  if (first == pr.recorded.end()) return answer;
  const std::size_t firstSound = static_cast<std::size_t>(first - pr.recorded.begin());
  answer.periodsLater = static_cast<std::ptrdiff_t>(firstSound / period) - static_cast<std::ptrdiff_t>(onset / period);
  answer.samplesAfterOnset = static_cast<std::ptrdiff_t>(firstSound) - static_cast<std::ptrdiff_t>(onset);
  return answer;
}

// With a window apart from the period each block is answered in its own callback: port to
// port the first sound after a burst comes in the burst's own period (the frames answer
// later), the start-up line says so,
// 30 s of speech full screen play every block, and what vokari played is what
// vokari-render makes of it.
TEST(EngineClock, AWindowAnswersEachPeriodInItsOwnCallback) {
  struct Case {
    std::size_t period;
    std::vector<std::string> args;
    std::ptrdiff_t periodsLater;  // expected
    std::string line;
  };
  const Case cases[] = {
      {64, {"--window=2048"}, 0, "vokari: JACK at 48000 Hz, blocks of 64 samples, a window of 2048 samples; input to output 0.0 ms\n"},
      {128, {"--window=2048"}, 0, "vokari: JACK at 48000 Hz, blocks of 128 samples, a window of 2048 samples; input to output 0.0 ms\n"},
      {256, {"--window=46ms"}, 0, "vokari: JACK at 48000 Hz, blocks of 256 samples, a window of 2208 samples; input to output 0.0 ms\n"},
      // The frames' first sound comes a period later (the cross-fade's rising half), their
      // voice two (tests/e2e/e2e_audio).
      {128, {}, 1, "vokari: JACK at 48000 Hz, blocks of 128 samples; input to output 5.3 ms\n"},
      {256, {}, 1, "vokari: JACK at 48000 Hz, blocks of 256 samples; input to output 10.7 ms\n"},
      {1024, {"--window=2048"}, 0, "vokari: JACK at 48000 Hz, blocks of 1024 samples, a window of 2048 samples; input to output 0.0 ms\n"},
  };
  for (const Case& c : cases) {
    HeadlessEnv headless({"--rate", "48000", "--period", std::to_string(c.period)});
    enter(headless);
    // The measuring client itself may lose its place in a short period on a busy machine
    // (its run then ends with a failure status, nothing recorded), and a cycle the server
    // lost around the burst can only make the first sound later, never earlier: measured
    // again, up to three times, while the client failed or the answer came later than
    // it should. An answer that is late every time, or early once, fails.
    BurstAnswer a;
    for (int attempt = 0; attempt < 3; ++attempt) {
      a = answerToABurst(headless, c.period, c.args);
      if (a.clientStatus == 0 && a.periodsLater >= 0 && a.periodsLater <= c.periodsLater) break;
      if (a.clientStatus == 0)
        std::printf("[ measured ] period %zu: first sound %td periods after the burst's, measured again\n", c.period,
                    a.periodsLater);
    }
    const std::string label = "period " + std::to_string(c.period) + (c.args.empty() ? " default" : " " + c.args[0]);
    EXPECT_EQ(a.clientStatus, 0) << label << ": " << a.err;
    EXPECT_NE(a.err.find(c.line), std::string::npos) << label << ": " << a.err;
    EXPECT_EQ(a.periodsLater, c.periodsLater) << label << ": " << a.samplesAfterOnset << " samples after the onset";
    std::printf("[ measured ] %s: first sound %td periods after the burst's (%td samples after the onset)\n",
                label.c_str(), a.periodsLater, a.samplesAfterOnset);
  }
  HeadlessEnv headless({"--rate", "48000", "--period", "128"});
  enter(headless);
  const std::string recordPath = scratchPath(".wav");
  std::thread fullScreen([] {
    std::this_thread::sleep_for(3s);
    sendKeysToVokari({"s"});
  });
  speakIntoVokari(headless, 48000, {"--window=2048"}, 30.0, recordPath);
  fullScreen.join();
  const WavData rec = readWav(recordPath);
  const std::vector<float> played = channel(rec, 0), input = channel(rec, 1);
  // A block played answers the input of the same block.
  std::size_t silent = 0, answered = 0;
  for (std::size_t b = 0; (b + 1) * 128 <= played.size(); ++b) {
    if (rmsDb(input, b * 128, 128) < -60.0) continue;
    ++answered;
    bool zero = true;
    for (std::size_t i = b * 128; i < (b + 1) * 128 && zero; ++i) zero = played[i] == 0.0f;
    if (zero) ++silent;
  }
  EXPECT_GT(answered, 5000u);
  EXPECT_EQ(silent, 0u) << "of " << answered << " blocks";
  expectRecordingIsTheRender(recordPath, 48000, 128, {"--window=2048"});
  std::filesystem::remove(recordPath);
}

}  // namespace
