// Analyses made ahead on worker threads give the frame engine exactly the numbers of its
// own analysis: the same output sample for sample, the same coefficients frame by frame,
// with every result taken from the workers; a frame that is not the one analysed is
// analysed by the engine itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/emphasis.h"
#include "dsp/lpc.h"
#include "engine/analysis_ahead.h"
#include "engine/frame_engine.h"
#include "tests/engine/engine_driver.h"
#include "tests/support/speech.h"

namespace {

struct Played {
  std::vector<float> played;
  std::vector<float> coefficients;  // order values a frame
  std::vector<float> pitches, gains;
};

struct Setting {
  const char* name;
  bool ola, emphasis;
  int order;
  int workers;
};

// Plays `input` through a frame engine; with `workers` > 0 the analyses come ahead from
// an AnalysisAhead fed each frame as the engine will assemble it (or, with `spoil`, one
// frame in ten changed), and `used` tells how many the engine took from it.
Played play(const std::vector<float>& input, const Setting& s, bool spoil, long* used) {
  FrameEngine engine;
  engine_driver::prepare(engine, s.ola);
  engine.parameters().setEmphasis(s.emphasis);
  engine.parameters().setOrder(s.order);
  const int block = engine.blockSize();
  const int n = engine.frameSize();
  const int blocks = static_cast<int>(input.size()) / block;
  AnalysisAhead ahead;
  const int ring = 6;
  if (s.workers > 0) {
    EXPECT_TRUE(ahead.start(s.workers, n, s.order, s.emphasis, ring));
    engine.setAnalysisSource(&ahead);
  }
  std::vector<float> frame(n, 0.0f);
  int pushed = 0;
  auto pushNext = [&] {
    const float* b = input.data() + static_cast<std::size_t>(pushed) * block;
    if (s.ola) {
      std::memmove(frame.data(), frame.data() + block, sizeof(float) * block);
      std::memcpy(frame.data() + block, b, sizeof(float) * block);
    } else {
      std::memcpy(frame.data(), b, sizeof(float) * block);
    }
    std::vector<float> sent = frame;
    if (spoil && pushed % 10 == 3) sent[n / 2] += 1e-3f;
    EXPECT_TRUE(ahead.push(sent.data()));
    ++pushed;
  };
  Played r;
  std::vector<float> out(block);
  for (int b = 0; b < blocks; ++b) {
    while (s.workers > 0 && pushed < blocks && pushed - b < ring) pushNext();
    engine.process(input.data() + static_cast<std::size_t>(b) * block, nullptr, out.data(), block);
    const FrameResult& f = engine.lastFrame();
    EXPECT_EQ(f.order, s.order);
    r.played.insert(r.played.end(), out.begin(), out.end());
    r.coefficients.insert(r.coefficients.end(), f.coefficients, f.coefficients + s.order);
    r.pitches.push_back(f.pitch);
    r.gains.push_back(f.gain);
  }
  engine.setAnalysisSource(nullptr);
  if (used) *used = ahead.used();
  ahead.stop();
  return r;
}

class AnalysisAheadTest : public ::testing::TestWithParam<Setting> {};

TEST_P(AnalysisAheadTest, GivesTheEngineItsOwnNumbers) {
  const Setting s = GetParam();
  std::vector<float> input = loadSpeech("hts1a", 22050);
  const std::vector<float> more = loadSpeech("forig", 22050);
  input.insert(input.end(), more.begin(), more.end());
  const Played inline_ = play(input, Setting{s.name, s.ola, s.emphasis, s.order, 0}, false, nullptr);
  long used = 0;
  const Played ahead = play(input, s, false, &used);
  const long frames = static_cast<long>(inline_.pitches.size());
  ASSERT_GT(frames, 40);
  EXPECT_EQ(used, frames) << "every analysis came from the workers";
  ASSERT_EQ(ahead.played.size(), inline_.played.size());
  EXPECT_EQ(std::memcmp(ahead.played.data(), inline_.played.data(), ahead.played.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(ahead.coefficients.data(), inline_.coefficients.data(),
                        ahead.coefficients.size() * sizeof(float)), 0);
  EXPECT_EQ(ahead.pitches, inline_.pitches);
  EXPECT_EQ(ahead.gains, inline_.gains);
  // Some frames must be voiced and some not, or the comparison saw one path only.
  int voiced = 0;
  for (float p : inline_.pitches) voiced += p != 0.0f;
  EXPECT_GT(voiced, 5);
  EXPECT_LT(voiced, frames - 5);
}

TEST_P(AnalysisAheadTest, AFrameThatWasNotAnalysedIsAnalysedByTheEngine) {
  const Setting s = GetParam();
  const std::vector<float> input = loadSpeech("hts1a", 22050);
  const Played inline_ = play(input, Setting{s.name, s.ola, s.emphasis, s.order, 0}, false, nullptr);
  long used = 0;
  const Played spoiled = play(input, s, true, &used);
  const long frames = static_cast<long>(inline_.pitches.size());
  EXPECT_EQ(used, frames - (frames + 6) / 10) << "the changed frames were not used";
  EXPECT_EQ(std::memcmp(spoiled.played.data(), inline_.played.data(), spoiled.played.size() * sizeof(float)), 0);
  EXPECT_EQ(spoiled.pitches, inline_.pitches);
}

INSTANTIATE_TEST_SUITE_P(Settings, AnalysisAheadTest,
                         ::testing::Values(Setting{"ola30", true, false, 30, 3},
                                           Setting{"olaEmphasis100", true, true, 100, 2},
                                           Setting{"direct10", false, false, 10, 4},
                                           Setting{"directEmphasis1", false, true, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames taken as soon as they are pushed (the engine's thread then often analyses them
// itself, or helps with the next while a worker finishes this one) or a few at a time:
// whoever made an analysis, take() hands out Lpc::analyze's numbers for that frame, with
// the engine's pre-emphasis, and every one counts as used.
TEST(AnalysisAhead, GivesTheSameNumbersWhicheverThreadAnalysedTheFrame) {
  const std::vector<float> speech = loadSpeech("hts1a", 22050);
  const int n = 1024, order = 20;
  const int frames = static_cast<int>(speech.size()) / (n / 2) - 2;
  ASSERT_GT(frames, 50);
  for (bool emphasis : {false, true}) {
    // The reference: one Lpc, frame by frame.
    Lpc* lpc = Lpc::create();
    std::vector<std::vector<float>> coefficients(frames), residues(frames);
    std::vector<float> gains(frames), pitches(frames);
    for (int f = 0; f < frames; ++f) {
      std::vector<float> x(speech.begin() + f * (n / 2), speech.begin() + f * (n / 2) + n);
      if (emphasis) preEmphasis(x.data(), n, 0.5f);
      coefficients[f].resize(order);
      residues[f].resize(n);
      lpc->analyze(x.data(), n, coefficients[f].data(), order, gains[f], pitches[f], residues[f].data());
    }
    delete lpc;
    for (int workers : {1, 2}) {
      for (int batch : {1, 3, 8}) {
        SCOPED_TRACE("emphasis " + std::to_string(emphasis) + ", workers " + std::to_string(workers) +
                     ", batch " + std::to_string(batch));
        AnalysisAhead a;
        ASSERT_TRUE(a.start(workers, n, order, emphasis, 8));
        int pushed = 0, taken = 0, mismatches = 0;
        std::vector<float> x(n), c(order), r(n), emphasised(n);
        while (taken < frames) {
          while (pushed < frames && pushed - taken < batch) {
            ASSERT_TRUE(a.push(speech.data() + pushed * (n / 2)));
            ++pushed;
          }
          // The frame as the engine offers it: after its own pre-emphasis.
          std::copy(speech.begin() + taken * (n / 2), speech.begin() + taken * (n / 2) + n, emphasised.begin());
          if (emphasis) preEmphasis(emphasised.data(), n, 0.5f);
          float gain = 0, pitch = 0;
          ASSERT_TRUE(a.take(emphasised.data(), n, order, c.data(), gain, pitch, r.data())) << taken;
          mismatches += c != coefficients[taken] || r != residues[taken] || gain != gains[taken] ||
                        pitch != pitches[taken];
          ++taken;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(a.used(), frames);
        a.stop();
      }
    }
  }
}

TEST(AnalysisAhead, RefusesBadSettingsAndAFullRing) {
  AnalysisAhead a;
  EXPECT_FALSE(a.start(0, 2048, 30, false, 4));
  EXPECT_FALSE(a.start(2, 2048, 0, false, 4));
  EXPECT_FALSE(a.start(2, 2048, 2048, false, 4));
  EXPECT_FALSE(a.start(2, 2048, 30, false, 0));
  ASSERT_TRUE(a.start(2, 64, 4, false, 2));
  std::vector<float> f(64, 0.25f);
  EXPECT_TRUE(a.push(f.data()));
  EXPECT_TRUE(a.push(f.data()));
  EXPECT_FALSE(a.push(f.data()));
  EXPECT_EQ(a.pending(), 2);
  float c[4], r[64], gain = 0, pitch = 0;
  EXPECT_FALSE(a.take(f.data(), 64, 5, c, gain, pitch, r)) << "another order";
  EXPECT_TRUE(a.take(f.data(), 64, 4, c, gain, pitch, r));
  EXPECT_TRUE(a.push(f.data()));
  a.stop();
  EXPECT_FALSE(a.take(f.data(), 64, 4, c, gain, pitch, r));
}

}  // namespace
