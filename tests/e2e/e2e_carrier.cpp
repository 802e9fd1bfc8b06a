// The external carrier live: vokari --carrier under a private JACK server with two
// capture ports; real speech into 'vokari:inport 0', a 220 Hz sawtooth into
// 'vokari:inport 1' (our own JACK clients), the output recorded: it repeats at 220 Hz and
// follows the speech's envelope. Without a second capture port --carrier is refused at
// the start with one line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/deadlines.h"
#include "tests/support/envelope.h"
#include "tests/support/headless_env.h"
#include "tests/support/jack_player.h"
#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/tone_measure.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;
constexpr int kRate = 22050;

TEST(E2eCarrier, ASawtoothOnTheSecondInputShapedBySpeech) {
  HeadlessEnv env({"--capture", "2"});
  enter(env);
  const std::vector<float> speech = loadSpeech("hts1a", kRate);
  std::vector<float> saw(static_cast<std::size_t>(kRate) * 12);
  for (std::size_t i = 0; i < saw.size(); ++i) {
    const double p = std::fmod(220.0 * static_cast<double>(i) / kRate, 1.0);
    saw[i] = static_cast<float>(0.3 * (2.0 * p - 1.0));
  }
  const std::string sawFile = scratchPath(".saw.f32"), sawRecord = scratchPath(".sawrec.f32");
  writeFloatFile(sawFile, saw);

  RunningProcess vokari({builtProgram("vokari"), "--carrier"}, drawingProgramEnv());
  ASSERT_TRUE(sendKeysToVokari({"h"})) << vokari.errSoFar();  // the window is up
  RunningProcess carrier({builtProgram("tests/jack_play_record"), sawFile, sawRecord,
                          std::to_string(saw.size()), "vokari:inport 1", "vokari:outport 0"});
  // The carrier is connected (the player sends its saw once the graph has settled).
  ProcessResult ports;
  EXPECT_TRUE(waitFor([&] {
    ports = runProcess({"/usr/bin/jack_lsp", "-c"}, 10s, env.env());
    return ports.out.find("\nvokari-test-player:out\n   vokari:inport 1\n") != std::string::npos;
  }, 20s)) << ports.out << carrier.errSoFar();
  const PlayedAndRecorded r = playAndRecordPorts(speech, speech.size(), 30s);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<float>& out = r.recorded;
  ASSERT_EQ(out.size(), speech.size());
  const std::size_t skip = kRate / 2;
  const double f = tone_measure::frequencyByPhase(out.data() + skip, out.size() - skip, 220.0, kRate);
  // In tune over the stretch when every block is on time; a late block shifts its phase.
  EXPECT_NEAR(tone_measure::cents(f, 220.0), 0.0, kHoldsDeadlines ? 2.0 : 50.0);
  const EnergyLag e = bestEnergyLag(blockLogEnergies(speech, 0, 512), blockLogEnergies(out, 0, 512), 12);
  // A sanitizer build's late blocks blur the envelope: its shape only.
  EXPECT_GT(e.correlation, kHoldsDeadlines ? 0.7 : 0.4);
  std::fprintf(stderr, "e2e_carrier: 220 Hz saw on inport 1, speech on inport 0: %.3f cents, envelope r = %.3f at lag %zu blocks of 512\n",
               tone_measure::cents(f, 220.0), e.correlation, e.lag);

  ASSERT_TRUE(sendKeysToVokari({"c"}));
  ASSERT_TRUE(vokari.waitForErr("using the built-in excitation\n", 10s)) << vokari.errSoFar();
  ASSERT_TRUE(sendKeysToVokari({"q"}));
  const ProcessResult v = vokari.finish(15s);
  EXPECT_EQ(v.exitStatus, 0) << v.err;
  carrier.finish(20s);
  for (const auto& p : {sawFile, sawRecord}) std::remove(p.c_str());
}

TEST(E2eCarrier, WithOneCapturePortTheCarrierIsRefusedAtTheStart) {
  HeadlessEnv env({"--capture", "1"});
  enter(env);
  const ProcessResult r = runProcess({builtProgram("vokari"), "--carrier"}, 20s, drawingProgramEnv());
  EXPECT_EQ(r.exitStatus, 253);
  EXPECT_NE(r.err.find("vokari: --carrier needs a second input channel; the capture device has 1\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
