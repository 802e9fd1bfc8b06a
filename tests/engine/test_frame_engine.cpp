// The frame engine, deterministically: the test plays the audio thread's role (one
// process() call with the next block of real speech), and a twin Lpc fed the same frames
// tells what each frame must have produced; the engine's snapshots show the frame, its
// residue and its coefficients, and the next block played shows its synthesis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/dc_blocker.h"
#include "dsp/emphasis.h"
#include "dsp/fft.h"
#include "dsp/lpc.h"
#include "engine/frame_engine.h"
#include "tests/engine/engine_driver.h"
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

struct Config {
  std::string name;
  bool ola;
  bool emphasis;
  float pitchFactor;
  bool impulseTrain;
  int order;
};

// Every frame over two seconds of speech, in both modes and with each setting that
// changes the path: the frame assembled from the right blocks (raw tail, zero first half),
// emphasis before the analysis and after the synthesis, the analysed pitch divided by
// pitchFactor for the synthesis only, glottal pulses unless impulseTrain, the cross-fade
// of the previous tail with the new synthesis, the DC blocker on the played block only,
// and each played block the answer to the previous capture.
TEST(FrameEngine, EachFrameIsTheAnalysisAndResynthesisOfItsFrame) {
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
    FrameEngine engine;
    engine_driver::prepare(engine, c.ola);
    EngineSettings s;
    s.emphasis = c.emphasis;
    s.pitchFactor = c.pitchFactor;
    s.impulseTrain = c.impulseTrain;
    s.order = c.order;
    engine.parameters().store(s);
    const int n = engine.frameSize();
    const int frames = engine.blockSize();
    ASSERT_EQ(n, 2048);
    ASSERT_EQ(frames, c.ola ? 1024 : 2048);
    const int h = n / 2;

    std::vector<float> window(n);
    makeHannWindow(window.data(), static_cast<std::uint32_t>(n));
    Lpc* twin = Lpc::create();
    DcBlocker twinDc;  // on the played samples only
    twinDc.setSampleRate(22050.0);
    std::vector<float> prevBlock(frames, 0.0f), tail(h, 0.0f), expected(n, 0.0f);
    std::vector<float> frame(n), coeffs(c.order), residue(n), synth(n);
    std::vector<float> played(frames);
    FrameSnapshot snap;
    const int blocks = 2 * 22050 / frames;
    ASSERT_LE(static_cast<size_t>(blocks * frames), speech().size());
    int pitched = 0;
    for (int k = 0; k < blocks; ++k) {
      SCOPED_TRACE("block " + std::to_string(k));
      const float* block = speech().data() + static_cast<size_t>(k) * frames;
      engine.process(block, nullptr, played.data(), frames);

      // What was played: the previous frame's first block (zeros at first).
      if (k == 0) {
        ASSERT_TRUE(allZero(played.data(), frames));
      } else {
        ASSERT_LE(maxRelDiff(played.data(), expected.data(), frames), 1e-6);
      }

      // The frame: previous raw block + this block (overlap-add), or this block.
      if (c.ola) {
        std::copy(prevBlock.begin(), prevBlock.end(), frame.begin());
        std::copy(block, block + frames, frame.begin() + h);
        std::copy(block, block + frames, prevBlock.begin());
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
      ASSERT_EQ(engine.framesDone(), k + 1);
      ASSERT_EQ(engine.snapshots().newest(), k);
      ASSERT_TRUE(engine.snapshots().read(k, snap));
      ASSERT_EQ(snap.number, k);
      ASSERT_EQ(snap.start, c.ola ? std::int64_t(k - 1) * frames : std::int64_t(k) * frames);
      ASSERT_EQ(snap.frameSize, n);
      ASSERT_EQ(snap.order, c.order);
      ASSERT_EQ(snap.sampleRate, 22050u);
      ASSERT_EQ(snap.overlapAdd, c.ola);
      ASSERT_EQ(maxRelDiff(snap.samples, frame.data(), n), 0.0);

      float gain = 0.0f, pitch = 0.0f;
      twin->analyze(frame.data(), n, coeffs.data(), c.order, gain, pitch, residue.data());
      ASSERT_EQ(maxRelDiff(snap.coefficients, coeffs.data(), c.order), 0.0);
      ASSERT_EQ(maxRelDiff(engine.lastFrame().coefficients, coeffs.data(), c.order), 0.0);
      ASSERT_EQ(maxRelDiff(snap.residue, residue.data(), n), 0.0);
      // The pitch as analysed, not divided.
      ASSERT_EQ(engine.lastFrame().analysedPitch, pitch);
      ASSERT_EQ(engine.lastFrame().pitch, pitch);
      ASSERT_EQ(snap.analysedPitch, pitch);
      ASSERT_EQ(snap.pitch, pitch);
      ASSERT_EQ(snap.gain, gain);
      ASSERT_EQ(engine.lastFrame().number, k);
      ASSERT_EQ(engine.lastFrame().order, c.order);
      if (pitch != 0.0f) ++pitched;

      twin->synthesize(synth.data(), n, coeffs.data(), c.order, gain, pitch / c.pitchFactor,
                       !c.impulseTrain);
      if (c.emphasis) deEmphasis(synth.data(), n, 0.5f);
      expected = synth;
      if (c.ola) {
        for (int i = 0; i < h; ++i)
          expected[i] = static_cast<float>(double(window[h + i]) * tail[i] + double(window[i]) * synth[i]);
        std::copy(synth.begin() + h, synth.end(), tail.begin());
      }
      twinDc.process(expected.data(), frames);
    }
    // The last frame's synthesis, played by one more block.
    std::vector<float> silence(frames, 0.0f);
    engine.process(silence.data(), nullptr, played.data(), frames);
    EXPECT_LE(maxRelDiff(played.data(), expected.data(), frames), 1e-6);
    // Speech has pitched frames, so the pitch factor and the excitation choice were used.
    EXPECT_GT(pitched, blocks / 4);
    delete twin;
  }
}

// The cross-fade's two weights are the halves of the periodic Hann window the engine
// builds for its frame: they add up to one at every sample, so a steady synthesis passes
// through at its own level.
TEST(FrameEngine, TheCrossFadeWindowIsThePeriodicHannWindowOfTheFrame) {
  const double pi = std::acos(-1.0);
  for (int n : {2048, 1024, 512}) {
    SCOPED_TRACE(n);
    std::vector<float> w(n);
    makeHannWindow(w.data(), static_cast<std::uint32_t>(n));
    const int h = n / 2;
    for (int i = 0; i < h; ++i) ASSERT_NEAR(double(w[i]) + double(w[h + i]), 1.0, 1e-6) << i;
    for (int i = 0; i < n; i += 7) ASSERT_NEAR(w[i], 0.5 * (1.0 - std::cos(2.0 * pi * i / n)), 1e-6) << i;
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[h], 1.0f);
  }
  // The frame a grant makes: two blocks with overlap-add, one in direct mode.
  FrameEngine engine;
  engine_driver::prepare(engine, true, 22050, {}, 1024);
  EXPECT_EQ(engine.frameSize(), 2048);
  EXPECT_EQ(engine.mode(), FrameMode::OverlapAdd);
  engine_driver::prepare(engine, false, 22050, {}, 512);
  EXPECT_EQ(engine.frameSize(), 512);
  EXPECT_EQ(engine.mode(), FrameMode::Direct);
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
// the period of the output, 1 keeps it; the frame's pitch stays 100 either way.
TEST(FrameEngine, PitchFactorDividesThePeriodOfTheResynthesis) {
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
    FrameEngine engine;
    engine_driver::prepare(engine, false);
    engine.parameters().setImpulseTrain(true);
    engine.parameters().setPitchFactor(factor);
    const int n = engine.frameSize();
    std::vector<float> played(n);
    for (int k = 0; k < 5; ++k) engine.process(voice.data() + k * n, nullptr, played.data(), n);
    const float pitch = engine.lastFrame().analysedPitch;
    EXPECT_NEAR(pitch, 100.0f, 1.0f);
    EXPECT_EQ(engine.lastFrame().pitch, pitch);
    // The fifth frame's synthesis, played by the sixth block.
    engine.process(voice.data() + 5 * n, nullptr, played.data(), n);
    EXPECT_NEAR(periodOf(played.data(), n, 30, 160), pitch / factor, 1.0);
  }
}

// Digital silence in, digital silence out; the first non-silent block is heard one period
// later in direct mode; in overlap-add mode the same period already fades in, and the
// full cross-fade over that block follows one period after it.
TEST(FrameEngine, AnOnsetAfterSilenceIsHeardOneOrTwoPeriodsLater) {
  for (bool ola : {false, true}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    FrameEngine engine;
    engine_driver::prepare(engine, ola);
    const int frames = engine.blockSize();
    const int onsetBlock = 6;
    std::vector<float> input(static_cast<size_t>(frames) * 14, 0.0f);
    std::copy(speech().begin() + 4000, speech().begin() + 4000 + (input.size() - onsetBlock * frames),
              input.begin() + onsetBlock * frames);
    ASSERT_NE(input[onsetBlock * frames], 0.0f);
    std::vector<float> out = engine_driver::run(engine, input);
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
  }
}

// Over running speech the output's block energies follow the input's one period later in
// direct mode and two periods later in overlap-add mode (the played block is the
// cross-fade over the block before the one just taken).
TEST(FrameEngine, TheOutputFollowsTheInputOneOrTwoPeriodsLater) {
  for (bool ola : {false, true}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    FrameEngine engine;
    engine_driver::prepare(engine, ola);
    const size_t frames = static_cast<size_t>(engine.blockSize());
    std::vector<float> out = engine_driver::run(engine, speech());
    EnergyLag lag = bestEnergyLag(blockLogEnergies(speech(), 0, frames), blockLogEnergies(out, 0, frames), 4);
    EXPECT_EQ(lag.lag, ola ? 2u : 1u);
    EXPECT_GT(lag.correlation, 0.8);
  }
}

// A driver that runs the played samples' DC blocker itself (vokari-render's output thread)
// gets exactly the engine's own played samples: the engine leaves the blocker out (the raw
// output differs), the driver's blocker over every block from the second on makes up for
// it bit for bit.
TEST(FrameEngine, ADeferredDcBlockerRunByTheDriverPlaysTheSameSamples) {
  for (bool ola : {false, true}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    FrameEngine own;
    engine_driver::prepare(own, ola);
    const std::vector<float> ownOut = engine_driver::run(own, speech());

    FrameEngine deferred;
    engine_driver::prepare(deferred, ola);
    deferred.setPlayedDcDeferred(true);
    std::vector<float> raw = engine_driver::run(deferred, speech());
    const int block = deferred.blockSize();
    ASSERT_EQ(raw.size(), ownOut.size());
    EXPECT_NE(raw, ownOut) << "the engine still ran the blocker";
    DcBlocker dc;
    dc.setSampleRate(22050.0);
    for (std::size_t at = static_cast<std::size_t>(block); at < raw.size(); at += static_cast<std::size_t>(block))
      dc.process(raw.data() + at, block);
    EXPECT_EQ(raw, ownOut);
  }
}

// reset() is a fresh start: the frame's history, the cross-fade, the synthesis' filters,
// phases and noise, the level matcher, the DC blocker and the frame numbers all begin
// again, so the same input plays the same samples as a new engine's; a new prepare()
// likewise. The engine stops in the middle of loud speech, so a filter or a phase kept
// from before would show at once, and the words include unvoiced frames (noise).
TEST(FrameEngine, ResetAndPrepareAnewPlayAsANewEngine) {
  for (bool ola : {true, false}) {
    const std::vector<float> words(speech().begin(), speech().begin() + 22528);
    // 30 blocks of 1024, 15 of 2048: ends mid-word.
    const std::vector<float> before(speech().begin() + 20000, speech().begin() + 20000 + 30720);
    FrameEngine fresh;
    engine_driver::prepare(fresh, ola);
    fresh.parameters().setMatchLevel(true);
    const std::vector<float> first = engine_driver::run(fresh, words);
    int unvoiced = 0;
    for (std::int64_t k = 0; k <= fresh.snapshots().newest(); ++k) {
      FrameSnapshot snap;
      ASSERT_TRUE(fresh.snapshots().read(k, snap));
      unvoiced += snap.analysedPitch == 0.0f;
    }
    ASSERT_GT(unvoiced, 0);
    for (bool viaReset : {true, false}) {
      SCOPED_TRACE(std::string(ola ? "overlap-add" : "direct") + (viaReset ? ", reset()" : ", prepare()"));
      FrameEngine used;
      engine_driver::prepare(used, ola);
      used.parameters().setMatchLevel(true);
      engine_driver::run(used, before);
      ASSERT_GT(used.framesDone(), 0);
      if (viaReset)
        used.reset();
      else
        engine_driver::prepare(used, ola);
      EXPECT_EQ(used.framesDone(), 0);
      EXPECT_EQ(used.snapshots().newest(), -1);
      const std::vector<float> again = engine_driver::run(used, words);
      std::size_t i = 0;
      while (i < again.size() && again[i] == first[i]) ++i;
      EXPECT_EQ(i, again.size()) << "first difference at sample " << i << " (block " << i / used.blockSize()
                                 << ")";
      FrameSnapshot snap;
      ASSERT_TRUE(used.snapshots().read(0, snap));
      EXPECT_EQ(snap.number, 0);
    }
  }
}

// A block that does not fit is refused as a device's grant would be, with the line that
// says why, and a refused prepare leaves a running engine as it was.
TEST(FrameEngine, PrepareRefusesABlockThatDoesNotFit) {
  struct Case {
    unsigned rate, block;
    FrameMode mode;
    const char* line;
  };
  const Case cases[] = {
      {22050, 4096, FrameMode::OverlapAdd,
       "vokari: the audio device grants blocks of 4096 samples; overlap-add mode needs blocks of 51 to 1024 samples"},
      {22050, 50, FrameMode::OverlapAdd,
       "vokari: the audio device grants blocks of 50 samples; overlap-add mode needs blocks of 51 to 1024 samples"},
      {22050, 2049, FrameMode::Direct,
       "vokari: the audio device grants blocks of 2049 samples; direct mode needs blocks of 101 to 2048 samples"},
      {22050, 100, FrameMode::Direct,
       "vokari: the audio device grants blocks of 100 samples; direct mode needs blocks of 101 to 2048 samples"},
      {0, 1024, FrameMode::OverlapAdd, "vokari: a sample rate of 0 Hz cannot be served"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FrameEngine engine;
    std::string error;
    EXPECT_FALSE(engine.prepare(c.rate, c.block, c.mode, EngineConfig{}, error));
    EXPECT_EQ(error, c.line);
    EXPECT_FALSE(engine.prepared());
    if (c.rate > 0) {
      EXPECT_FALSE(blockSizeFits(c.block, c.mode));
      EXPECT_EQ(blockSizeRefusal(c.block, c.mode), c.line);
    }
  }
  EXPECT_TRUE(blockSizeFits(51, FrameMode::OverlapAdd));
  EXPECT_TRUE(blockSizeFits(1024, FrameMode::OverlapAdd));
  EXPECT_TRUE(blockSizeFits(101, FrameMode::Direct));
  EXPECT_TRUE(blockSizeFits(2048, FrameMode::Direct));

  // Halfway through the speech a prepare for 4096 is refused: the engine plays on as one
  // that was never asked.
  const std::vector<float> words(speech().begin(), speech().begin() + 20 * 1024);
  FrameEngine reference, asked;
  engine_driver::prepare(reference, true);
  engine_driver::prepare(asked, true);
  const std::vector<float> expected = engine_driver::run(reference, words);
  std::vector<float> out(words.size());
  for (int k = 0; k < 20; ++k) {
    if (k == 10) {
      std::string error;
      ASSERT_FALSE(asked.prepare(44100, 4096, FrameMode::OverlapAdd, EngineConfig{}, error));
      EXPECT_EQ(asked.blockSize(), 1024);
      EXPECT_EQ(asked.sampleRate(), 22050u);
      EXPECT_EQ(asked.framesDone(), 10);
    }
    asked.process(words.data() + k * 1024, nullptr, out.data() + k * 1024, 1024);
  }
  EXPECT_EQ(out, expected);
}

// A block of another size than the prepared one (the server changed its period) plays
// silence, is kept for refusedBlockSize(), and leaves the engine as it was: no frame, no
// snapshot, and the next prepared block goes on as if the odd one never came. A new
// prepare forgets the refused size.
TEST(FrameEngine, ABlockOfAnotherSizePlaysSilenceAndIsReported) {
  for (bool ola : {true, false}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    FrameEngine reference, engine;
    engine_driver::prepare(reference, ola);
    engine_driver::prepare(engine, ola);
    const int b = engine.blockSize();
    EXPECT_EQ(engine.refusedBlockSize(), 0u);
    const int blocks = 12;
    const std::vector<float> words(speech().begin(), speech().begin() + blocks * b);
    const std::vector<float> expected = engine_driver::run(reference, words);
    std::vector<float> out(words.size());
    for (int k = 0; k < blocks; ++k) {
      if (k == 5) {
        for (int odd : {b / 2, b - 1, b + 1, 2 * kMaxFrameSize}) {
          SCOPED_TRACE(odd);
          std::vector<float> in(static_cast<std::size_t>(odd), 0.5f), played(static_cast<std::size_t>(odd), 0.25f);
          engine.process(in.data(), nullptr, played.data(), odd);
          EXPECT_TRUE(allZero(played.data(), odd));
          EXPECT_EQ(engine.refusedBlockSize(), static_cast<unsigned>(odd));
          EXPECT_EQ(engine.framesDone(), 5);
          EXPECT_EQ(engine.snapshots().newest(), 4);
        }
      }
      engine.process(words.data() + k * b, nullptr, out.data() + k * b, b);
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(engine.refusedBlockSize(), static_cast<unsigned>(2 * kMaxFrameSize)) << "kept until prepared anew";
    engine_driver::prepare(engine, ola);
    EXPECT_EQ(engine.refusedBlockSize(), 0u);
  }
}

}  // namespace
