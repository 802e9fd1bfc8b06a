// The frame cycle, deterministically: the offline stream plays the audio thread's role
// (one audioCallback with the next block of real speech, then processFrame), and a twin
// Lpc fed the same frames tells what each cycle must have produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "audio/block_exchange.h"
#include "cycle/frame_cycle.h"
#include "cycle/offline_stream.h"
#include "dsp/dc_blocker.h"
#include "dsp/emphasis.h"
#include "dsp/lpc.h"
#include "tests/support/envelope.h"
#include "tests/support/speech.h"

namespace {

const std::vector<float>& speech() {
  static const std::vector<float> s = loadSpeech("hts1a", 22050);
  return s;
}

// Largest difference relative to the larger magnitude (1e-30 floor).
double maxRelDiff(const float* a, const float* b, int n) {
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    double scale = std::max({std::fabs(double(a[i])), std::fabs(double(b[i])), 1e-30});
    worst = std::max(worst, std::fabs(double(a[i]) - double(b[i])) / scale);
  }
  return worst;
}

bool allZero(const float* a, int n) {
  return std::all_of(a, a + n, [](float v) { return v == 0.0f; });
}

void startFresh(bool ola) {
  resetAppState();
  resetBlockExchange();
  app.olaEnabled = ola;
  ASSERT_TRUE(initFrameCycle(requestedBlockSize()));
}

struct Config {
  std::string name;
  bool ola;
  bool emphasis;
  float pitchFactor;
  bool impulseTrain;
  int order;
};

// Every cycle over two seconds of speech, in both modes and with each setting that
// changes the path: the frame assembled from the right blocks (raw tail, zero first half),
// emphasis before the analysis and after the synthesis, the analysed pitch divided by
// pitchFactor for the synthesis only, glottal pulses unless impulseTrain, the cross-fade
// of the previous tail with the new synthesis, the DC blocker on the played block only,
// and each played block the answer to the previous capture.
TEST(FrameCycle, EachCycleIsTheAnalysisAndResynthesisOfItsFrame) {
  const std::vector<Config> configs = {
      {"overlap-add", true, false, 1.0f, false, 30},
      {"overlap-add, emphasis", true, true, 1.0f, false, 30},
      {"overlap-add, pitch factor 2, impulses", true, false, 2.0f, true, 30},
      {"overlap-add, order 100, pitch factor 0.5", true, false, 0.5f, false, 100},
      {"direct", false, false, 1.0f, false, 30},
      {"direct, emphasis, impulses", false, true, 1.0f, true, 12},
      {"direct, pitch factor 1.5", false, false, 1.5f, false, 30},
  };
  for (const auto& c : configs) {
    SCOPED_TRACE(c.name);
    startFresh(c.ola);
    app.emphasisEnabled = c.emphasis;
    app.pitchFactor = c.pitchFactor;
    app.impulseTrain = c.impulseTrain;
    app.lpcOrder = c.order;
    const int n = app.frameSize;
    const int frames = static_cast<int>(adoptedBlockSize());
    ASSERT_EQ(n, c.ola ? 2048 : 2048);
    ASSERT_EQ(frames, c.ola ? 1024 : 2048);
    const int h = n / 2;

    Lpc* twin = Lpc::create();
    DcBlocker twinDc;  // on the played samples only
    twinDc.setSampleRate(22050.0);
    std::vector<float> prevBlock(frames, 0.0f), tail(h, 0.0f), lastOut(n, 0.0f);
    std::vector<float> frame(n), coeffs(c.order), residue(n), synth(n), expected(n);
    std::vector<float> played(frames);
    const int blocks = 2 * 22050 / frames;
    ASSERT_LE(static_cast<size_t>(blocks * frames), speech().size());
    int pitched = 0;
    for (int k = 0; k < blocks; ++k) {
      SCOPED_TRACE("block " + std::to_string(k));
      const float* block = speech().data() + static_cast<size_t>(k) * frames;
      const float pitchOut = runOfflineBlock(block, played.data());

      // What the callback played: the previous cycle's first block (zeros at first).
      ASSERT_EQ(std::vector<float>(played), std::vector<float>(lastOut.begin(), lastOut.begin() + frames));

      // The frame: previous raw block + this block (overlap-add), or this block.
      if (c.ola) {
        std::copy(prevBlock.begin(), prevBlock.end(), frame.begin());
        std::copy(block, block + frames, frame.begin() + h);
      } else {
        std::copy(block, block + n, frame.begin());
      }
      if (c.ola && k == 0) {
        ASSERT_TRUE(allZero(frame.data(), h));
      }
      if (c.emphasis) {
        std::vector<float> raw = frame;
        preEmphasis(frame.data(), n, 0.5f);
        for (int i = 1; i < n; i += 37) ASSERT_NEAR(frame[i], raw[i] - 0.5 * raw[i - 1], 1e-6);
      }
      ASSERT_EQ(maxRelDiff(app.frameBuffer, frame.data(), n), 0.0);

      float gain = 0.0f, pitch = 0.0f;
      twin->analyze(frame.data(), n, coeffs.data(), c.order, gain, pitch, residue.data());
      ASSERT_EQ(maxRelDiff(app.coefficients, coeffs.data(), c.order), 0.0);
      ASSERT_EQ(maxRelDiff(app.residueBuffer, residue.data(), n), 0.0);
      ASSERT_EQ(pitchOut, pitch);  // returned as analysed, not divided
      if (pitch != 0.0f) ++pitched;

      twin->synthesize(synth.data(), n, coeffs.data(), c.order, gain, pitch / c.pitchFactor,
                       !c.impulseTrain);
      if (c.emphasis) deEmphasis(synth.data(), n, 0.5f);
      expected = synth;
      if (c.ola) {
        for (int i = 0; i < h; ++i)
          expected[i] = static_cast<float>(double(app.hannWindow[h + i]) * tail[i] +
                                           double(app.hannWindow[i]) * synth[i]);
        std::copy(synth.begin() + h, synth.end(), tail.begin());
        // Tail: second half of the synthesis, then this block raw.
        ASSERT_EQ(maxRelDiff(app.overlapTail, tail.data(), h), 0.0);
        ASSERT_EQ(std::vector<float>(app.overlapTail + h, app.overlapTail + n),
                  std::vector<float>(block, block + frames));
        std::copy(block, block + frames, prevBlock.begin());
      } else {
        ASSERT_TRUE(allZero(app.overlapTail, kMaxFrameSize));
      }
      twinDc.process(expected.data(), frames);
      ASSERT_LE(maxRelDiff(app.outputBlock, expected.data(), n), 1e-6);
      std::copy(app.outputBlock, app.outputBlock + n, lastOut.begin());
    }
    // Speech has pitched frames, so the pitch factor and the excitation choice were used.
    EXPECT_GT(pitched, blocks / 4);
    delete twin;
    delete app.lpc;
    app.lpc = nullptr;
  }
}

// The cross-fade's two weights are the halves of the periodic Hann window: they add up to
// one at every sample, so a steady synthesis passes through at its own level.
TEST(FrameCycle, CrossFadeWeightsAddUpToOne) {
  startFresh(true);
  const int h = app.frameSize / 2;
  for (int i = 0; i < h; ++i)
    ASSERT_NEAR(double(app.hannWindow[i]) + double(app.hannWindow[h + i]), 1.0, 1e-6) << i;
  EXPECT_EQ(app.hannWindow[0], 0.0f);
  releaseFrameCycle();
}

// The set-up builds the periodic Hann window of the frame the grant makes: 2048 points
// for overlap-add blocks of 1024, 512 points for a direct block of 512.
TEST(FrameCycle, SetUpBuildsTheWindowOfTheAdoptedFrame) {
  const double pi = std::acos(-1.0);
  resetAppState();
  resetBlockExchange();
  ASSERT_TRUE(initFrameCycle(1024));
  ASSERT_EQ(app.frameSize, 2048);
  for (int i = 0; i < 2048; i += 97)
    EXPECT_NEAR(app.hannWindow[i], 0.5 * (1.0 - std::cos(2.0 * pi * i / 2048.0)), 1e-6) << i;
  EXPECT_FLOAT_EQ(app.hannWindow[1024], 1.0f);
  ASSERT_NE(app.lpc, nullptr);
  releaseFrameCycle();
  EXPECT_EQ(app.lpc, nullptr);
  EXPECT_EQ(adoptedBlockSize(), 0u);

  app.olaEnabled = false;
  ASSERT_TRUE(initFrameCycle(512));
  EXPECT_EQ(app.frameSize, 512);
  EXPECT_FLOAT_EQ(app.hannWindow[256], 1.0f);
  EXPECT_FLOAT_EQ(app.hannWindow[0], 0.0f);
  releaseFrameCycle();
}

// Period of x: the shortest lag in [lo, hi] whose normalised autocorrelation comes within
// 10 % of the largest there (multiples of the period correlate about as well).
int periodOf(const float* x, int n, int lo, int hi) {
  std::vector<double> r(hi + 1, 0.0);
  double best = 0.0;
  for (int lag = lo; lag <= hi; ++lag) {
    double s = 0.0, e = 0.0;
    for (int i = lag; i < n; ++i) {
      s += double(x[i]) * x[i - lag];
      e += double(x[i - lag]) * x[i - lag];
    }
    r[lag] = e > 0 ? s / e : 0.0;
    best = std::max(best, r[lag]);
  }
  for (int lag = lo; lag <= hi; ++lag)
    if (r[lag] >= 0.9 * best && (lag == hi || r[lag] >= r[lag + 1])) return lag;
  return 0;
}

// A voice with a period of 100 samples, resynthesised with impulses: pitch factor 2 halves
// the period of the output, 1 keeps it; the returned pitch stays 100 either way.
TEST(FrameCycle, PitchFactorDividesThePeriodOfTheResynthesis) {
  // Pulses every 100 samples through a damped resonator: a steady pitched "vowel".
  std::vector<float> voice(22050);
  double y1 = 0.0, y2 = 0.0;
  for (size_t i = 0; i < voice.size(); ++i) {
    double x = (i % 100 == 0) ? 0.3 : 0.0;
    double y = x + 1.6 * y1 - 0.8 * y2;
    y2 = y1;
    y1 = y;
    voice[i] = static_cast<float>(y);
  }
  for (float factor : {2.0f, 1.0f}) {
    SCOPED_TRACE(factor);
    startFresh(false);
    app.impulseTrain = true;
    app.pitchFactor = factor;
    const int n = app.frameSize;
    std::vector<float> played(n);
    float pitch = 0.0f;
    for (int k = 0; k < 5; ++k) pitch = runOfflineBlock(voice.data() + k * n, played.data());
    EXPECT_NEAR(pitch, 100.0f, 1.0f);
    EXPECT_NEAR(periodOf(app.outputBlock, n, 30, 160), pitch / factor, 1.0);
    delete app.lpc;
    app.lpc = nullptr;
  }
}

// Digital silence in, digital silence out; the first non-silent block is heard one period
// later in direct mode; in overlap-add mode the same period already fades in, and the
// full cross-fade over that block follows one period after it.
TEST(FrameCycle, AnOnsetAfterSilenceIsHeardOneOrTwoPeriodsLater) {
  for (bool ola : {false, true}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    startFresh(ola);
    const int frames = static_cast<int>(adoptedBlockSize());
    const int onsetBlock = 6;
    std::vector<float> input(static_cast<size_t>(frames) * 14, 0.0f);
    std::copy(speech().begin() + 4000, speech().begin() + 4000 + (input.size() - onsetBlock * frames),
              input.begin() + onsetBlock * frames);
    ASSERT_NE(input[onsetBlock * frames], 0.0f);
    std::vector<float> out = runOffline(input);
    auto firstNonZero = std::find_if(out.begin(), out.end(), [](float v) { return v != 0.0f; });
    ASSERT_NE(firstNonZero, out.end());
    const long onsetOut = firstNonZero - out.begin();
    // At the start of the period after the onset block (in overlap-add mode the
    // cross-fade's rising weight starts from 0, so the first samples may be 0).
    EXPECT_GE(onsetOut, (onsetBlock + 1) * frames);
    EXPECT_LE(onsetOut, (onsetBlock + 1) * frames + (ola ? 8 : 0));
    if (ola) {
      // Block onset+1 carries only the rising half of the first frame over the onset.
      auto energy = [&](int b) {
        double e = 0.0;
        for (int i = 0; i < frames; ++i) e += double(out[b * frames + i]) * out[b * frames + i];
        return e;
      };
      EXPECT_GT(energy(onsetBlock + 2), energy(onsetBlock + 1));
    }
    delete app.lpc;
    app.lpc = nullptr;
  }
}

// Over running speech the output's block energies follow the input's one period later in
// direct mode and two periods later in overlap-add mode (the played block is the
// cross-fade over the block before the one just taken).
TEST(FrameCycle, TheOutputFollowsTheInputOneOrTwoPeriodsLater) {
  for (bool ola : {false, true}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    startFresh(ola);
    const size_t frames = adoptedBlockSize();
    std::vector<float> out = runOffline(speech());
    EnergyLag lag = bestEnergyLag(blockLogEnergies(speech(), 0, frames),
                                  blockLogEnergies(out, 0, frames), 4);
    EXPECT_EQ(lag.lag, ola ? 2u : 1u);
    EXPECT_GT(lag.correlation, 0.8);
    delete app.lpc;
    app.lpc = nullptr;
  }
}

// A driver that runs the played samples' DC blocker itself (vokari-render's output thread)
// gets exactly the frame cycle's own played samples: the cycle leaves the blocker out
// (the raw output differs), the driver's blocker over every block from the second on
// makes up for it bit for bit, and releasing the cycle puts the blocker back.
TEST(FrameCycle, ADeferredDcBlockerRunByTheDriverPlaysTheSameSamples) {
  for (bool ola : {false, true}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    startFresh(ola);
    const std::vector<float> own = runOffline(speech());
    releaseFrameCycle();

    startFresh(ola);
    setPlayedDcBlockerDeferred(true);
    std::vector<float> raw = runOffline(speech());
    const int block = static_cast<int>(adoptedBlockSize());
    releaseFrameCycle();
    ASSERT_EQ(raw.size(), own.size());
    EXPECT_NE(raw, own) << "the cycle still ran the blocker";
    DcBlocker dc;
    dc.setSampleRate(static_cast<double>(app.sampleRate));
    for (std::size_t at = static_cast<std::size_t>(block); at < raw.size(); at += static_cast<std::size_t>(block))
      dc.process(raw.data() + at, block);
    EXPECT_EQ(raw, own);

    startFresh(ola);
    EXPECT_EQ(runOffline(speech()), own) << "releaseFrameCycle keeps the deferral";
    releaseFrameCycle();
  }
}

// The offline stream refuses a block that does not fit, as a device's grant would be.
TEST(FrameCycle, OfflineStreamRefusesABlockThatDoesNotFit) {
  resetAppState();
  resetBlockExchange();
  EXPECT_FALSE(initFrameCycle(4096));
  EXPECT_EQ(app.lpc, nullptr);
  EXPECT_EQ(adoptedBlockSize(), 0u);
}

}  // namespace
