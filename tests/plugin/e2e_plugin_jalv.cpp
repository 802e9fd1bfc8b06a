// The plugin live under JACK in jalv: speech played into its voice port comes out of its
// output with no silent block, its loudness following vokari-render's after the reported
// latency; notes from our JACK MIDI keyboard sound at their pitch. The server runs at
// 48 kHz with periods of 512 samples (at 128 the machine's other load makes this
// non-realtime server miss deadlines, which the recording shows as blocks of silence).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/clients/jack_midi_sender.h"
#include "tests/midi/midi_measure.h"
#include "tests/plugin/plugin_rig.h"
#include "tests/support/headless_env.h"
#include "tests/support/jack_player.h"
#include "tests/support/midi_keys.h"
#include "tests/support/process.h"
#include "tests/support/speech.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000, kJackPeriod = 512, kLatency = 256;

// jalv as client `name` with `controls` ("sym=value"), its standard input a FIFO held open
// (jalv ends at the end of its input).
class Jalv {
 public:
  Jalv(const std::string& name, const std::vector<std::string>& controls) : fifo_(scratchPath(".fifo")) {
    mkfifo(fifo_.c_str(), 0600);
    std::string line = "exec /usr/bin/jalv -x -n " + name;
    for (const std::string& c : controls) line += " -c " + c;
    line += std::string(" ") + kPluginUri + " 0<>" + fifo_;
    std::vector<std::string> env = hostProgramEnv();
    env.push_back("LV2_PATH=" + builtBundles());
    process_ = std::make_unique<RunningProcess>(std::vector<std::string>{"/bin/sh", "-c", line}, env);
  }
  ~Jalv() {
    process_.reset();
    std::remove(fifo_.c_str());
  }
  RunningProcess& process() { return *process_; }

 private:
  std::string fifo_;
  std::unique_ptr<RunningProcess> process_;
};

constexpr int kWindow = kRate / 50;

// The correlation of the 20-ms RMS envelopes of `recorded` from `lag` (may be negative)
// on and `render`, over the windows both hold.
double envelopeCorrelation(const std::vector<float>& recorded, const std::vector<float>& render, int lag) {
  std::vector<double> a, b;
  const long n = static_cast<long>(render.size()), m = static_cast<long>(recorded.size());
  for (long i = lag < 0 ? -lag : 0; i + kWindow <= n && lag + i + kWindow <= m; i += kWindow) {
    a.push_back(midi_measure::rms(recorded.data() + lag + i, kWindow));
    b.push_back(midi_measure::rms(render.data() + i, kWindow));
  }
  const double count = static_cast<double>(a.size());
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) ma += a[i] / count, mb += b[i] / count;
  double c = 0, va = 0, vb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    c += (a[i] - ma) * (b[i] - mb);
    va += (a[i] - ma) * (a[i] - ma);
    vb += (b[i] - mb) * (b[i] - mb);
  }
  return va > 0 && vb > 0 ? c / std::sqrt(va * vb) : 0.0;
}

bool waitForPort(const std::string& port, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const ProcessResult r = runProcess({"/usr/bin/jack_lsp"}, 5s);
    if (r.out.find(port + "\n") != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST(PluginInJalv, SpeechComesOutAsTheRenderWithNoSilentBlock) {
  HeadlessEnv env({"--rate", std::to_string(kRate), "--period", std::to_string(kJackPeriod)});
  enter(env);
  Jalv jalv("vokari-fx", {});
  ASSERT_TRUE(waitForPort("vokari-fx:output", 15s)) << jalv.process().errSoFar();
  const std::vector<float> speech = loadSpeech("kristoff", kRate);
  std::vector<float> played = speech;
  played.resize(speech.size() + kLatency, 0.0f);
  const PlayedAndRecorded r = playAndRecordPorts(played, played.size(), 60s, "vokari-fx:voice", "vokari-fx:output");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // Silent blocks: whole JACK periods of zeros once the first answer is out.
  int silent = 0;
  std::vector<std::size_t> where;
  for (std::size_t at = kLatency; at + kJackPeriod <= r.recorded.size(); at += kJackPeriod) {
    bool zeros = true;
    for (int i = 0; i < kJackPeriod && zeros; ++i) zeros = r.recorded[at + static_cast<std::size_t>(i)] == 0.0f;
    silent += zeros;
    if (zeros) where.push_back(at);
  }
  EXPECT_EQ(silent, 0) << "the first at sample " << (where.empty() ? 0 : where.front());
  // Player, plugin and recorder run in one JACK cycle, so the recording is the plugin's
  // output from its first sample. Not sample for sample the render's: the plugin's
  // periods and its noise began when jalv started, not with the playback. Its loudness
  // from one 20-ms window to the next follows the render's at the reported latency, and
  // less well a window away.
  const std::vector<float> render = renderWith(speech, kRate, {"--window=46ms", "--block=256"});
  const double at = envelopeCorrelation(r.recorded, render, kLatency);
  const double early = envelopeCorrelation(r.recorded, render, kLatency - kWindow);
  const double late = envelopeCorrelation(r.recorded, render, kLatency + kWindow);
  std::printf("[ measured ] jalv: loudness against the render's %.3f at the latency, %.3f a window early, %.3f late\n",
              at, early, late);
  EXPECT_GE(at, 0.9);
  EXPECT_GT(at, early);
  EXPECT_GT(at, late);
}

TEST(PluginInJalv, NotesFromTheKeyboardSoundAtTheirPitch) {
  HeadlessEnv env({"--rate", std::to_string(kRate), "--period", std::to_string(kJackPeriod)});
  enter(env);
  Jalv jalv("vokari-keys", {"keyboard=1", "excitation=1"});
  ASSERT_TRUE(waitForPort("vokari-keys:midi_in", 15s)) << jalv.process().errSoFar();
  JackMidiSender keys;
  ASSERT_TRUE(keys.open("keys"));
  const ProcessResult c = runProcess({"/usr/bin/jack_connect", keys.portName(), "vokari-keys:midi_in"}, 10s);
  ASSERT_EQ(c.exitStatus, 0) << c.err;
  const std::vector<float> speech = loadSpeech("hts1a", kRate);
  // The instrument plays exact periods: 48000 / 220 and 48000 / 440 samples.
  const struct {
    std::uint8_t note;
    double period;
  } notes[] = {{57, 48000.0 / 220.0}, {69, 48000.0 / 440.0}};
  for (const auto& n : notes) {
    key(keys, {0x90, n.note, 100});
    const PlayedAndRecorded r = playAndRecordPorts(speech, speech.size(), 60s, "vokari-keys:voice", "vokari-keys:output");
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::size_t skip = kRate / 2;
    ASSERT_GT(r.recorded.size(), skip);
    const float* x = r.recorded.data() + skip;
    const std::size_t count = r.recorded.size() - skip;
    const int period = midi_measure::periodOf(x, count, 40, 400);
    EXPECT_NEAR(period, n.period, 1.5) << "note " << int(n.note);
    EXPECT_GT(midi_measure::rms(x, count), 1e-3) << "note " << int(n.note);
    key(keys, {0x80, n.note, 0});
  }
}

}  // namespace
