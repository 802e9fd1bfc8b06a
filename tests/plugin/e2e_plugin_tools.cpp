// The installed plugin under the LV2 tools people use: after `cmake --install` of its
// component into a fresh prefix (tests/e2e/e2e_install.sh installs everything), lv2ls lists it with LV2_PATH set, lv2_validate passes on its files, lv2info
// shows its ports and its latency, and lv2apply (one sample per run) on held-out speech
// gives vokari-render's output after the latency, also with the carrier on the second
// channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/plugin/plugin_rig.h"
#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;

// One install serves every test here: SetUpTestSuite fills a temporary prefix once, the tests find
// the bundle through lv2Path(), and TearDownTestSuite deletes it. The prefix and the outcome are
// static because gtest makes a new fixture object for each test.
class InstalledPlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/vokari-lv2-prefix.XXXXXX";
    prefix_ = new std::string(mkdtemp(pattern));
    const ProcessResult r =
        runProcess({"/usr/bin/cmake", "--install", VOKARI_BINARY_DIR, "--prefix", *prefix_, "--component", "lv2"}, 120s);
    // A failed install is only recorded here; the assertion in SetUp then fails each test before
    // its body runs.
    installed_ = r.exitStatus == 0;
    if (!installed_) std::fprintf(stderr, "cmake --install failed:\n%s%s", r.out.c_str(), r.err.c_str());
  }
  static void TearDownTestSuite() {
    runProcess({"/bin/rm", "-rf", *prefix_});
    delete prefix_;
  }
  void SetUp() override { ASSERT_TRUE(installed_); }

  static std::string lv2Path() { return *prefix_ + "/lib/lv2"; }
  // LV2_PATH names just the fresh prefix, and lilv searches it in place of its default
  // directories, so a copy of the plugin installed elsewhere cannot answer for this one.
  static ProcessResult tool(std::vector<std::string> argv) {
    return runProcess(argv, 120s, {"LV2_PATH=" + lv2Path()});
  }

  static std::string* prefix_;
  static bool installed_;
};
std::string* InstalledPlugin::prefix_ = nullptr;
bool InstalledPlugin::installed_ = false;

TEST_F(InstalledPlugin, Lv2lsListsIt) {
  const ProcessResult r = tool({"/usr/bin/lv2ls"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find(kPluginUri), std::string::npos) << r.out;
}

TEST_F(InstalledPlugin, Lv2ValidatePassesOnItsFiles) {
  const std::string bundle = lv2Path() + "/vokari.lv2/";
  const ProcessResult r = tool({"/usr/bin/lv2_validate", bundle + "manifest.ttl", bundle + "vokari.ttl"});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  // The count is looked for in both streams and is required besides the zero exit status, so a run
  // that ends without printing a result fails.
  EXPECT_NE((r.out + r.err).find("Found 0 errors"), std::string::npos) << r.out << r.err;
}

TEST_F(InstalledPlugin, Lv2infoShowsThePortsAndTheLatency) {
  const ProcessResult r = tool({"/usr/bin/lv2info", kPluginUri});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string& t = r.out;
  // The number is the port's index, counted from 0, so inserting or moving a port before latency
  // changes this text.
  EXPECT_NE(t.find("Has latency:       yes, reported by port 4"), std::string::npos) << t;
  EXPECT_NE(t.find(prefix_->c_str()), std::string::npos) << "not the installed bundle:\n" << t;
  // The newline after the symbol makes the match exact: without it, voice would also be found in
  // the line for voices.
  for (const char* symbol : {"voice", "carrier", "output", "midi_in", "latency", "order", "pitch_factor", "excitation",
                             "impulses", "voices", "emphasis", "gain", "keyboard", "consonants", "match_level", "synth", "formant_shift"})
    EXPECT_NE(t.find(std::string("Symbol:      ") + symbol + "\n"), std::string::npos) << symbol;
  for (const char* shown : {"#isSideChain", "#connectionOptional", "#reportsLatency", "ext/atom#AtomPort",
                            "= \"classic\"", "= \"instrument\"", "= \"carrier\"", "= \"supersaw\""})
    EXPECT_NE(t.find(shown), std::string::npos) << shown << " in\n" << t;
}

// lv2apply over `in` (its channels the plugin's audio inputs, or one for both) with
// `controls` ("symbol value" pairs); the output's samples.
std::vector<float> lv2apply(const std::vector<std::string>& controls, const std::string& in,
                            const std::vector<std::string>& env) {
  const std::string out = scratchPath(".wav");
  std::vector<std::string> argv{"/usr/bin/lv2apply", "-i", in, "-o", out};
  // Each pair becomes three arguments: order, 24, gain, -3 gives -c order 24 -c gain -3. A symbol
  // left without a value at the end is dropped.
  for (std::size_t i = 0; i + 1 < controls.size(); i += 2) {
    argv.push_back("-c");
    argv.push_back(controls[i]);
    argv.push_back(controls[i + 1]);
  }
  argv.push_back(kPluginUri);
  std::vector<std::string> all = env;
  for (const std::string& e : hostProgramEnv()) all.push_back(e);
  const ProcessResult r = runProcess(argv, 120s, all);
  std::vector<float> samples;
  // This has to be EXPECT, since ASSERT cannot stand in a function that returns a value. After a
  // failure the caller gets an empty vector, which its own size assertion catches.
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  if (r.exitStatus == 0) samples = readWav(out).samples;
  std::remove(out.c_str());
  return samples;
}

TEST_F(InstalledPlugin, Lv2applyOnHeldOutSpeechGivesTheRenderAfterTheLatency) {
  constexpr int kRate = 44100, kLatency = 256;  // one period of 256 at 44.1 kHz
  const std::vector<float> speech = loadSpeech("big_dog", kRate);
  const std::string in = scratchPath(".wav");
  writeWav(in, speech, kRate);
  const std::vector<float> out = lv2apply({"order", "24", "gain", "-3"}, in, {"LV2_PATH=" + lv2Path()});
  std::remove(in.c_str());
  ASSERT_EQ(out.size(), speech.size());
  const std::vector<float> render = renderWith(speech, kRate, {"--window=46ms", "--block=256", "--order=24", "--gain=-3"});
  const Alignment a = align(out, render, kLatency);
  // The output is as long as the speech but starts kLatency samples late, so the render's last 256
  // samples have no counterpart: one second, 44100 samples, leaves 43844 to compare.
  EXPECT_EQ(a.compared, static_cast<std::int64_t>(speech.size()) - kLatency);
  EXPECT_GE(a.correlation, 0.999);
  EXPECT_EQ(a.equal, a.compared) << "largest difference " << a.maxDifference;
  // Two silent signals would agree as well, so the render must also have a real peak.
  EXPECT_GT(a.renderPeak, 0.01);
}

TEST_F(InstalledPlugin, Lv2applyWithTheCarrierOnTheSecondChannel) {
  constexpr int kRate = 48000, kLatency = 256;
  const std::vector<float> speech = loadSpeech("vk5qi", kRate);
  std::vector<float> carrier(speech.size());
  for (std::size_t i = 0; i < carrier.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Two sawtooths, 98 Hz at 0.2 and 147 Hz at 0.1. The cast drops the whole cycles, leaving a
    // phase from 0 to 1 that is stretched to -1 to 1. At i = 240, t is 0.005 s, the phases are
    // 0.49 and 0.735, and the sample is -0.004 + 0.047 = 0.043.
    carrier[i] = static_cast<float>(0.2 * (2.0 * (t * 98.0 - static_cast<long>(t * 98.0)) - 1.0) +
                                    0.1 * (2.0 * (t * 147.0 - static_cast<long>(t * 147.0)) - 1.0));
  }
  std::vector<float> stereo;
  for (std::size_t i = 0; i < speech.size(); ++i) {
    stereo.push_back(speech[i]);
    stereo.push_back(carrier[i]);
  }
  const std::string in = scratchPath(".wav");
  writeWav(in, stereo, kRate, 2);
  const std::vector<float> out = lv2apply({"excitation", "2"}, in, {"LV2_PATH=" + lv2Path()});
  std::remove(in.c_str());
  // The input file holds two samples per frame, but the output must have one channel, so its
  // length is that of speech and not of stereo.
  ASSERT_EQ(out.size(), speech.size());
  const std::vector<float> render = renderWith(speech, kRate, {"--window=46ms", "--block=256"}, carrier);
  const Alignment a = align(out, render, kLatency);
  EXPECT_GE(a.correlation, 0.999);
  EXPECT_EQ(a.equal, a.compared) << "largest difference " << a.maxDifference;
  EXPECT_GT(a.renderPeak, 0.01);
}

}  // namespace
