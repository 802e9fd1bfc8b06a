// The engine with a window apart from the period: each block answered in the call that
// brings it, the voice's pitch found in the newest window and held without flicker, the
// level following the input's, nothing allocated per block, and the bounds refused with
// their lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/frame_engine.h"
#include "midi/midi_in_port.h"
#include "tests/midi/fake_midi_service.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/speech.h"

namespace {

// Drives a FrameEngine at 48 kHz, handing it consecutive blocks of a synthetic vowel or recorded
// speech and judging either the samples it returns or the analysedPitch of its last frame. A test
// prepares its engine first, since window and block size are fixed there, and then calls process
// with exactly that block size. The two tests that play a keyboard work through the one fake MIDI
// service, so they reset it before opening a port and again after closing it.
constexpr unsigned kRate = 48000;

// A window of 0 samples leaves the length to windowSeconds, which the refusal test relies on for
// its cases given in seconds.
EngineConfig windowConfig(int window) {
  EngineConfig c;
  c.windowSamples = window;
  c.snapshotSeconds = 1.0;
  return c;
}

// A steady vowel as a known all-pole process: a pulse every `period` samples through two
// resonances (600 and 1100 Hz).
std::vector<float> vowel(double period, int n) {
  std::vector<float> x(static_cast<std::size_t>(n));
  double y1 = 0, y2 = 0, z1 = 0, z2 = 0, phase = 0;
  // Turns a resonance into a two-pole recursion: the bandwidth sets the pole radius and the
  // frequency its angle. For 600 Hz and 80 Hz wide, r is about 0.9948, so a1 is about 1.983 and a2
  // about -0.990. A positive bandwidth keeps r below 1, so the ringing dies away.
  auto coeff = [](double hz, double bw, double& a1, double& a2) {
    const double r = std::exp(-3.14159265 * bw / kRate);
    a1 = 2 * r * std::cos(2 * 3.14159265 * hz / kRate);
    a2 = -r * r;
  };
  double a1, a2, b1, b2;
  coeff(600, 80, a1, a2);
  coeff(1100, 90, b1, b2);
  for (int t = 0; t < n; ++t) {
    double e = 0.0;
    if ((phase += 1.0) >= period) {
      // Subtracting the period instead of zeroing the phase carries the fraction over, so a
      // fractional period is right on average. With a period of 320 the first pulse falls on
      // sample 319, and everything before it is zero.
      phase -= period;
      e = 1.0;
    }
    const double y = e + a1 * y1 + a2 * y2;
    // The older value must be saved before y1 is overwritten. The first resonance's output y then
    // feeds the second one.
    y2 = y1;
    y1 = y;
    const double z = y + b1 * z1 + b2 * z2;
    z2 = z1;
    z1 = z;
    x[static_cast<std::size_t>(t)] = static_cast<float>(0.01 * z);
  }
  return x;
}

// Needs n above zero, because an empty stretch would divide zero by zero.
double rms(const float* x, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += double(x[i]) * x[i];
  return std::sqrt(s / n);
}

TEST(WindowEngine, AnOnsetIsAnsweredInItsOwnBlockAndSilenceStaysSilent) {
  for (int block : {16, 64, 128, 256}) {
    FrameEngine engine;
    std::string error;
    ASSERT_TRUE(engine.prepare(kRate, static_cast<unsigned>(block), FrameMode::OverlapAdd, windowConfig(2048), error))
        << error;
    EXPECT_EQ(engine.window(), 2048);
    const std::vector<float> v = vowel(320.0, 48000);
    std::vector<float> in(static_cast<std::size_t>(block)), out(static_cast<std::size_t>(block));
    // For blocks of 128 this is block 31, samples 3968 to 4095, with the burst starting at sample
    // 4000. The vowel's last pulse was at 3839, so the burst cuts in while the resonances still
    // ring and its first samples are not silent.
    const int onsetBlock = 4000 / block;
    for (int b = 0; b < 12000 / block; ++b) {
      for (int i = 0; i < block; ++i) {
        const int t = b * block + i;
        // The burst starts a quarter into its block.
        in[static_cast<std::size_t>(i)] = b > onsetBlock || (b == onsetBlock && i >= block / 4) ? v[static_cast<std::size_t>(t)] : 0.0f;
      }
      engine.process(in.data(), nullptr, out.data(), block);
      const double level = rms(out.data(), block);
      if (b < onsetBlock) {
        EXPECT_EQ(level, 0.0) << "block " << block << ": sound before the onset, in block " << b;
      } else if (b == onsetBlock) {
        EXPECT_GT(level, 0.0) << "block " << block << ": the onset's own block is silent";
      }
    }
  }
}

TEST(WindowEngine, ASteadyVowelIsVoicedAtItsPeriodInEveryBlock) {
  FrameEngine engine;
  std::string error;
  ASSERT_TRUE(engine.prepare(kRate, 128, FrameMode::OverlapAdd, windowConfig(2048), error)) << error;
  for (double period : {160.0, 320.0, 480.0}) {
    // One engine serves all three periods, so the previous vowel's window and held decision must
    // be cleared first.
    engine.reset();
    const std::vector<float> v = vowel(period, 48000);
    std::vector<float> out(128);
    int unvoiced = 0, off = 0, blocks = 0;
    for (int b = 0; (b + 1) * 128 <= 48000; ++b) {
      engine.process(v.data() + b * 128, nullptr, out.data(), 128);
      // Skips 32 blocks, twice the window length, which leaves 343 of the 375 blocks to be judged.
      if (b * 128 < 4096) continue;  // the window fills, the decision holds
      ++blocks;
      const float p = engine.lastFrame().analysedPitch;
      // A pitch of zero means unvoiced. At a period of 160 the tolerance is 1.6 samples, so an
      // octave error (80 or 320) counts as off.
      if (p == 0.0f) ++unvoiced;
      else if (std::fabs(p - period) > 0.01 * period) ++off;
    }
    EXPECT_EQ(unvoiced, 0) << "period " << period << ", of " << blocks;
    EXPECT_EQ(off, 0) << "period " << period;
  }
}

TEST(WindowEngine, SpeechKeepsItsLevelAndVoicingDecisionsHold) {
  const std::vector<float> speech = loadSpeech("hts1a", static_cast<int>(kRate));
  FrameEngine engine;
  std::string error;
  ASSERT_TRUE(engine.prepare(kRate, 128, FrameMode::OverlapAdd, windowConfig(2048), error)) << error;
  std::vector<float> out(speech.size(), 0.0f);
  std::vector<bool> voiced;
  const std::size_t blocks = speech.size() / 128;
  for (std::size_t b = 0; b < blocks; ++b) {
    engine.process(speech.data() + b * 128, nullptr, out.data() + b * 128, 128);
    voiced.push_back(engine.lastFrame().analysedPitch != 0.0f);
  }
  const int n = static_cast<int>(blocks * 128);
  // Both levels cover the same whole blocks; the remainder of the recording that fills no block
  // was never played. The 3 dB allowed is a factor of about 1.41 either way.
  const double ratioDb = 20.0 * std::log10(rms(out.data(), n) / rms(speech.data(), n));
  EXPECT_NEAR(ratioDb, 0.0, 3.0);
  // Every stretch of one decision, but the first, lasts at least the hold (12 ms: five
  // blocks of 128 at 48 kHz).
  std::size_t runStart = 0, shortest = voiced.size(), changes = 0;
  // Runs one step past the end to close the last run, testing the size first so that voiced[b] is
  // not read there. The last run is left out of the minimum too, as the recording's end cuts it
  // short. Decisions 0 0 1 1 1 1 1 0 give two changes and a shortest run of 5.
  for (std::size_t b = 1; b <= voiced.size(); ++b) {
    if (b == voiced.size() || voiced[b] != voiced[b - 1]) {
      if (runStart > 0 && b < voiced.size()) shortest = std::min(shortest, b - runStart);
      if (b < voiced.size()) ++changes;
      runStart = b;
    }
  }
  // Without enough changes, shortest would keep its starting value and the check below would pass
  // without testing anything.
  EXPECT_GT(changes, 4u) << "speech has voiced and unvoiced stretches";
  EXPECT_GE(shortest, 5u);
}

// The output's period between 40 and 600 samples: the shortest lag whose normalised
// autocorrelation comes within 10 % of the strongest (a multiple of the period correlates
// as well as the period).
int strongestPeriod(const std::vector<float>& x, std::size_t from, std::size_t n) {
  std::vector<double> rs(601, 0.0);
  for (int k = 40; k <= 600; ++k) {
    // Dividing by the energies of both overlapping stretches keeps long lags, which have fewer
    // products to sum, comparable with short ones.
    double c = 0, a = 0, b = 0;
    for (std::size_t t = from; t + static_cast<std::size_t>(k) < from + n; ++t) {
      c += double(x[t]) * x[t + static_cast<std::size_t>(k)];
      a += double(x[t]) * x[t];
      b += double(x[t + static_cast<std::size_t>(k)]) * x[t + static_cast<std::size_t>(k)];
    }
    rs[static_cast<std::size_t>(k)] = a > 0 && b > 0 ? c / std::sqrt(a * b) : 0.0;
  }
  const double top = *std::max_element(rs.begin(), rs.end());
  // Starts at 41 and stops at 599 so that both neighbours of k were computed. For a period of
  // 109.1 the lags near 109, 218 and 327 all score high, and the ascending search takes 109.
  for (int k = 41; k < 600; ++k)
    if (rs[static_cast<std::size_t>(k)] >= 0.9 * top && rs[static_cast<std::size_t>(k)] >= rs[static_cast<std::size_t>(k - 1)] &&
        rs[static_cast<std::size_t>(k)] >= rs[static_cast<std::size_t>(k + 1)])
      return k;
  return 0;
}

TEST(WindowEngine, AKeyboardNoteSetsThePitchAndItsReleaseSilencesTheVoice) {
  fake_midi::reset();
  FrameEngine engine;
  std::string error;
  ASSERT_TRUE(engine.prepare(kRate, 128, FrameMode::OverlapAdd, windowConfig(2048), error)) << error;
  MidiInPort port;
  ASSERT_TRUE(port.open(0));
  engine.parameters().setMidiPort(&port);
  engine.parameters().setMidiPitch(true);
  engine.parameters().setInstrument(true);  // exact periods: the note's own
  const std::vector<float> v = vowel(320.0, 96000);
  std::vector<float> out(v.size(), 0.0f);
  std::size_t at = 0;
  // Position `at` carries on between calls, so input and output stay continuous across the key
  // events. The 340 blocks played in all use 43520 of the 96000 samples.
  auto run = [&](int blocks) {
    for (int b = 0; b < blocks; ++b, at += 128) engine.process(v.data() + at, nullptr, out.data() + at, 128);
  };
  ASSERT_TRUE(fake_midi::deliver(MIM_DATA, 0x90 | 69u << 8 | 100u << 16));  // A4, 440 Hz
  run(300);
  const double period = kRate / 440.0;  // 109.1 samples
  // The vowel's own period is 320 samples, so a result near 109 can only come from the key. The
  // lag found is a whole number, hence the tolerance.
  EXPECT_NEAR(strongestPeriod(out, at - 9600, 9600), period, 1.5);
  const double held = rms(out.data() + at - 9600, 9600);
  EXPECT_GT(held, 0.0);
  ASSERT_TRUE(fake_midi::deliver(MIM_DATA, 0x80 | 69u << 8));
  run(40);  // the release's period fades the excitation out; the filter's ringing decays
  // Measures the last 10 of the 40 blocks, so the fade has 30 blocks (80 ms) to fall 60 dB below
  // the held level.
  EXPECT_LT(rms(out.data() + at - 128 * 10, 128 * 10), 1e-3 * held);
  port.close();
  fake_midi::reset();
}

TEST(WindowEngine, ProcessAllocatesNothingWhateverItPlays) {
  FrameEngine engine;
  std::string error;
  ASSERT_TRUE(engine.prepare(kRate, 128, FrameMode::OverlapAdd, windowConfig(2048), error)) << error;
  const std::vector<float> v = vowel(300.0, 48000);
  std::vector<float> out(128);
  // Counted only once the engine, the vowel and the output buffer exist, so that their own
  // allocations stay out of the comparison.
  const long long before = allocationCount();
  for (int settings = 0; settings < 4; ++settings) {
    EngineSettings s;
    // The two low bits of the counter give all four combinations of instrument and emphasis, while
    // the order climbs through 10, 30, 50 and 70.
    s.instrument = settings & 1;
    s.emphasis = settings & 2;
    s.order = 10 + 20 * settings;
    engine.parameters().store(s);
    for (int b = 0; b < 90; ++b) engine.process(v.data() + b * 128, nullptr, out.data(), 128);
  }
  EXPECT_EQ(allocationCount(), before);
  // Chords from the keyboard with the player's settings: every note with its own pulses,
  // the shift, the gate and the sibilance.
  fake_midi::reset();
  MidiInPort port;
  ASSERT_TRUE(port.open(0));
  // A fresh baseline, since opening the port may allocate and only the playing is under test.
  const long long opened = allocationCount();
  for (int settings = 0; settings < 4; ++settings) {
    EngineSettings s;
    s.instrument = settings & 1;
    s.emphasis = settings & 2;
    s.midiPitch = true;
    s.midiPort = &port;
    s.voices = 8;
    engine.parameters().store(s);
    PlayingSettings p;
    p.formantShift = settings & 1 ? 4.0f : -4.0f;
    p.gateDb = -50.0f;
    p.sibilanceDb = -6.0f;
    engine.playing().store(p);
    for (int b = 0; b < 90; ++b) {
      // Presses ten notes a round, 48, 51 and so on up to 75, which is two more than the eight
      // voices set above.
      if (b % 9 == 0) fake_midi::deliver(MIM_DATA, 0x90 | static_cast<unsigned>(48 + b / 3) << 8 | 90u << 16);
      if (b % 9 == 4) fake_midi::deliver(MIM_DATA, 0x80 | static_cast<unsigned>(48 + b / 3 - 3) << 8);
      engine.process(v.data() + b * 128, nullptr, out.data(), 128);
    }
  }
  EXPECT_EQ(allocationCount(), opened);
  // Shows that snapshots were being published, so their cost is included in the counts.
  EXPECT_GT(engine.snapshots().newest(), 10);
  port.close();
  fake_midi::reset();
}

TEST(WindowEngine, PrepareRefusesWhatTheWindowCannotServe) {
  struct Case {
    int samples;
    double seconds;
    unsigned block;
    const char* line;  // empty: accepted
    int window;
  };
  // Accepted cases sit on the limits, with blocks of 16 and of the full window; 15 lies just
  // under. Lengths in seconds are converted at 48 kHz: 0.046 s gives 2208 samples, and 0.2 s gives
  // 9600, above the 8192 allowed.
  const Case cases[] = {
      {2048, 0.0, 16, "", 2048},
      {2048, 0.0, 2048, "", 2048},
      {0, 0.046, 128, "", 2208},
      {4096, 0.0, 2048, "", 4096},
      {2048, 0.0, 15,
       "vokari: the audio device grants blocks of 15 samples; a window of 2048 samples needs blocks of 16 to 2048 samples", 0},
      {512, 0.0, 1024,
       "vokari: the audio device grants blocks of 1024 samples; a window of 512 samples needs blocks of 16 to 512 samples", 0},
      {100, 0.0, 64, "vokari: a window of 100 samples at 48000 Hz cannot be served (128 to 8192 samples)", 0},
      {0, 0.2, 64, "vokari: a window of 9600 samples at 48000 Hz cannot be served (128 to 8192 samples)", 0},
  };
  for (const Case& c : cases) {
    FrameEngine engine;
    EngineConfig config = windowConfig(c.samples);
    config.windowSeconds = c.seconds;
    std::string error;
    const bool ok = engine.prepare(kRate, c.block, FrameMode::Direct, config, error);
    EXPECT_EQ(ok, std::string(c.line).empty()) << c.samples << " " << c.block;
    if (ok) {
      EXPECT_EQ(engine.window(), c.window);
      EXPECT_EQ(engine.blockSize(), static_cast<int>(c.block));
    } else {
      // Compares the whole line, so any change to the engine's wording or to the limits it prints
      // must be made in the table too.
      EXPECT_EQ(error, c.line);
    }
  }
}

}  // namespace
