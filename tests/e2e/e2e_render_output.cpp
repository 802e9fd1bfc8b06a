// What vokari-render writes: the same bytes every time, a pitch column that finds the
// period of pulse trains and of a sung vowel, coefficients equal to Lpc::analyze on the
// same frame, channels mixed by their mean, and a MIDI file's notes and bend setting the
// period at the blocks they fall in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/frame_engine.h"
#include "dsp/emphasis.h"
#include "dsp/lpc.h"
#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/test_files.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 22050;

struct Frame {
  long frame = 0;
  long start = 0;
  float pitch = 0;
  float gain = 0;
  std::vector<float> coefficients;
};

std::vector<Frame> readFrames(const std::string& csv, int order) {
  const auto rows = readCsv(csv);
  std::vector<Frame> frames;
  EXPECT_FALSE(rows.empty());
  if (rows.empty()) return frames;
  // frame, start, pitch, gain, the coefficients, then time, f0_hz and three formants with
  // their bandwidths.
  EXPECT_EQ(rows[0].size(), static_cast<std::size_t>(4 + order + 8));
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& r = rows[i];
    EXPECT_EQ(r.size(), static_cast<std::size_t>(4 + order + 8)) << "row " << i;
    if (r.size() != static_cast<std::size_t>(4 + order + 8)) continue;
    Frame f;
    f.frame = std::stol(r[0]);
    f.start = std::stol(r[1]);
    f.pitch = std::strtof(r[2].c_str(), nullptr);
    f.gain = std::strtof(r[3].c_str(), nullptr);
    for (int c = 0; c < order; ++c) f.coefficients.push_back(std::strtof(r[4 + c].c_str(), nullptr));
    frames.push_back(f);
  }
  return frames;
}

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vokari-render-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override { runProcess({"/bin/rm", "-rf", dir}); }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // Renders `input` with `args`; the output's samples (and the CSV when asked for).
  std::vector<float> render(const std::string& input, std::vector<std::string> args,
                            const std::string& output = "out.wav") {
    std::vector<std::string> argv = {builtProgram("vokari-render"), "--quiet"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(input);
    argv.push_back(path(output));
    ProcessResult r = runProcess(argv, 120s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (r.exitStatus != 0) return {};
    WavData d = readWav(path(output));
    EXPECT_EQ(d.channels, 1);
    return d.samples;
  }

  std::string dir;
};

// A pulse every `period` samples.
std::vector<float> pulseTrain(int period, int n, float height = 0.8f) {
  std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
  for (int t = 0; t < n; t += period) x[static_cast<std::size_t>(t)] = height;
  return x;
}

// A sung /a/: Rosenberg glottal pulses at a fixed period through three formant
// resonators (700, 1220, 2600 Hz).
std::vector<float> sungVowel(int period, int n) {
  std::vector<double> source(static_cast<std::size_t>(n), 0.0);
  const int open = period * 2 / 5, closing = period / 6;
  for (int t = 0; t < n; ++t) {
    const int k = t % period;
    double g = 0.0;
    if (k < open) g = 0.5 * (1.0 - std::cos(M_PI * k / open));
    else if (k < open + closing) g = std::cos(M_PI * (k - open) / (2.0 * closing));
    source[static_cast<std::size_t>(t)] = g;
  }
  // Differentiated flow, as the lips radiate it.
  for (int t = n - 1; t > 0; --t) source[static_cast<std::size_t>(t)] -= source[static_cast<std::size_t>(t - 1)];
  const double formants[3][2] = {{700, 130}, {1220, 70}, {2600, 160}};
  for (const auto& f : formants) {
    const double r = std::exp(-M_PI * f[1] / kRate), theta = 2 * M_PI * f[0] / kRate;
    const double a1 = 2 * r * std::cos(theta), a2 = -r * r;
    double y1 = 0, y2 = 0;
    for (auto& s : source) {
      const double y = (1 - r) * s + a1 * y1 + a2 * y2;
      y2 = y1;
      y1 = y;
      s = y;
    }
  }
  double peak = 0;
  for (double s : source) peak = std::max(peak, std::abs(s));
  std::vector<float> x;
  for (double s : source) x.push_back(static_cast<float>(0.5 * s / peak));
  return x;
}

TEST_F(Render, SameInputAndOptionsGiveTheSameBytes) {
  std::vector<float> speech = loadSpeech("hts1a", kRate);
  writeWav(path("speech.wav"), speech, kRate);
  const std::vector<std::vector<std::string>> optionSets = {
      {},
      {"--order=40", "--emphasis", "--impulse", "--pitch-factor=1.3", "--direct", "--block=700"},
  };
  for (const auto& options : optionSets) {
    std::vector<std::string> a = options, b = options;
    a.push_back("--analysis=" + path("a.csv"));
    b.push_back("--analysis=" + path("b.csv"));
    render(path("speech.wav"), a, "a.wav");
    render(path("speech.wav"), b, "b.wav");
    const std::string wav = fileBytes(path("a.wav"));
    EXPECT_GT(wav.size(), speech.size() * 4);
    EXPECT_TRUE(wav == fileBytes(path("b.wav")));
    const std::string csv = fileBytes(path("a.csv"));
    EXPECT_GT(csv.size(), 1000u);
    EXPECT_TRUE(csv == fileBytes(path("b.csv")));
  }
}

TEST_F(Render, OutputIsWhatTheFrameEnginePlaysForTheSameBlocks) {
  const std::vector<float> speech = loadSpeech("morig", kRate);
  writeWav(path("speech.wav"), speech, kRate);
  struct Case {
    std::vector<std::string> options;
    bool ola;
    int block, order;
    float pitchFactor;
    bool impulse, emphasis;
  };
  const Case cases[] = {
      {{}, true, 1024, 30, 1.0f, false, false},
      {{"--block=256", "--order=100", "--pitch-factor=0.75", "--emphasis"}, true, 256, 100, 0.75f, false, true},
      {{"--direct"}, false, 2048, 30, 1.0f, false, false},
      {{"--direct", "--block=700", "--order=9", "--impulse", "--pitch-factor=2"}, false, 700, 9, 2.0f, true, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> live = c.options;
    live.push_back("--live-timing");
    const std::vector<float> rendered = render(path("speech.wav"), live);
    // By default the same samples, moved forward by the delay and cut to the input's
    // length (the tail flushed with silence).
    const std::vector<float> aligned = render(path("speech.wav"), c.options, "aligned.wav");
    ASSERT_EQ(aligned.size(), speech.size());
    const std::size_t delay = (c.ola ? 2u : 1u) * static_cast<std::size_t>(c.block);

    // A frame engine, in this process, with the same settings and blocks.
    FrameEngine engine;
    std::string error;
    ASSERT_TRUE(engine.prepare(kRate, static_cast<unsigned>(c.block),
                               c.ola ? FrameMode::OverlapAdd : FrameMode::Direct, EngineConfig{}, error))
        << error;
    EngineSettings settings;
    settings.order = c.order;
    settings.pitchFactor = c.pitchFactor;
    settings.impulseTrain = c.impulse;
    settings.emphasis = c.emphasis;
    engine.parameters().store(settings);
    const std::size_t padded = (speech.size() + c.block - 1) / c.block * c.block;
    std::vector<float> input(speech), driven(padded);
    input.resize(padded, 0.0f);
    for (std::size_t k = 0; k < padded; k += static_cast<std::size_t>(c.block))
      engine.process(input.data() + k, nullptr, driven.data() + k, c.block);

    const std::size_t blocks = (speech.size() + c.block - 1) / c.block;
    ASSERT_EQ(rendered.size(), blocks * c.block);
    ASSERT_EQ(driven.size(), rendered.size());
    std::size_t firstDifference = rendered.size();
    for (std::size_t i = 0; i < rendered.size() && firstDifference == rendered.size(); ++i)
      if (std::memcmp(&rendered[i], &driven[i], sizeof(float)) != 0) firstDifference = i;
    EXPECT_EQ(firstDifference, rendered.size()) << "options " << ::testing::PrintToString(c.options);
    // Live blocks reach as far as the input's last sample plus the delay only when the
    // delay fits in the padding; the aligned render flushed them.
    for (std::size_t i = 0; i < aligned.size() && i + delay < rendered.size(); ++i)
      ASSERT_EQ(std::memcmp(&aligned[i], &rendered[i + delay], sizeof(float)), 0)
          << "sample " << i << " options " << ::testing::PrintToString(c.options);
    // The program's latency: the first played block answers no capture yet.
    for (int i = 0; i < c.block; ++i) ASSERT_EQ(rendered[static_cast<std::size_t>(i)], 0.0f);
    double energy = 0;
    for (float v : rendered) energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 1.0);
  }
}

TEST_F(Render, PitchColumnFindsThePeriodOfPulseTrains) {
  struct Case {
    int period;
    std::vector<std::string> options;
    float expected;  // for every frame that lies wholly inside the signal
  };
  const Case cases[] = {
      {50, {}, 50.0f},
      {147, {}, 147.0f},
      {400, {}, 400.0f},
      {512, {}, 512.0f},                       // the longest period a 2048 frame accepts
      {600, {}, 0.0f},                         // longer than a quarter frame: unpitched
      {200, {"--direct", "--block=1024"}, 200.0f},
      {300, {"--direct", "--block=1024"}, 0.0f},  // beyond 1024 / 4
      {90, {"--block=512"}, 90.0f},
  };
  const int n = 6 * 2048;
  for (const auto& c : cases) {
    writeWav(path("pulses.wav"), pulseTrain(c.period, n), kRate);
    std::vector<std::string> args = c.options;
    args.push_back("--analysis=" + path("p.csv"));
    render(path("pulses.wav"), args);
    const auto frames = readFrames(path("p.csv"), 30);
    ASSERT_FALSE(frames.empty());
    const bool direct = !c.options.empty() && c.options[0] == "--direct";
    const int frameSize = direct ? 1024 : (c.options.empty() ? 2048 : 1024);
    int checked = 0;
    for (const auto& f : frames) {
      if (f.start < 0 || f.start + frameSize > n) continue;
      EXPECT_EQ(f.pitch, c.expected) << "period " << c.period << " frame " << f.frame;
      ++checked;
    }
    EXPECT_GE(checked, 4) << c.period;
  }
}

TEST_F(Render, PitchColumnFindsTheNoteOfASyntheticVowel) {
  for (int period : {147, 100}) {  // 150 Hz and 220.5 Hz
    const int n = 3 * kRate;
    writeWav(path("vowel.wav"), sungVowel(period, n), kRate);
    render(path("vowel.wav"), {"--analysis=" + path("v.csv")});
    const auto frames = readFrames(path("v.csv"), 30);
    int inside = 0, onPitch = 0;
    for (const auto& f : frames) {
      if (f.start < 0 || f.start + 2048 > n) continue;
      ++inside;
      if (std::abs(f.pitch - static_cast<float>(period)) <= 1.0f) ++onPitch;
    }
    EXPECT_GE(inside, 60);
    EXPECT_EQ(onPitch, inside) << "period " << period;
  }
}

// The period of x over [start, start + window) by the cumulative mean normalised
// difference (a different estimator from the program's autocorrelation peak), with
// sub-sample interpolation.
double differencePeriod(const std::vector<float>& x, std::size_t start, int window, int maxLag) {
  std::vector<double> cmnd(static_cast<std::size_t>(maxLag) + 2, 1.0);
  double running = 0.0;
  for (int tau = 1; tau <= maxLag + 1; ++tau) {
    double d = 0.0;
    for (int i = 0; i < window; ++i) {
      const double q = static_cast<double>(x[start + static_cast<std::size_t>(i)]) -
                       x[start + static_cast<std::size_t>(i + tau)];
      d += q * q;
    }
    running += d;
    cmnd[static_cast<std::size_t>(tau)] = d * tau / running;
  }
  int tau = 20;
  while (tau < maxLag && cmnd[static_cast<std::size_t>(tau)] >= 0.1) ++tau;
  while (tau < maxLag && cmnd[static_cast<std::size_t>(tau) + 1] < cmnd[static_cast<std::size_t>(tau)]) ++tau;
  const double a = cmnd[static_cast<std::size_t>(tau) - 1], b = cmnd[static_cast<std::size_t>(tau)],
               c = cmnd[static_cast<std::size_t>(tau) + 1];
  const double curvature = a - 2 * b + c;
  return tau + (curvature > 0 ? 0.5 * (a - c) / curvature : 0.0);
}

TEST_F(Render, PitchColumnFollowsASustainedSungVowel) {
  // espeak-ng holding one vowel at a flat pitch: a real voice's harmonics, jitter-free.
  const std::vector<float> voice = speakSsml(
      "<speak><prosody range=\"0%\">aaaaaaaaaaaaaaaaaaaaaaah</prosody></speak>", kRate, "en+Alex", 50);
  writeWav(path("sung.wav"), voice, kRate);
  render(path("sung.wav"), {"--analysis=" + path("s.csv")});
  // The steady stretch: inside the part above 1% of the peak, onset and fall left out.
  float peak = 0.0f;
  for (float v : voice) peak = std::max(peak, std::fabs(v));
  std::size_t first = 0, last = voice.size() - 1;
  while (first < last && std::fabs(voice[first]) < 0.01f * peak) ++first;
  while (last > first && std::fabs(voice[last]) < 0.01f * peak) --last;
  ASSERT_GT(last - first, 16000u);
  const std::size_t from = first + (last - first) / 5, to = last - (last - first) / 4;
  const double period = differencePeriod(voice, from, 4096, 600);
  ASSERT_GT(period, 60.0);
  ASSERT_LT(period, 500.0);
  int checked = 0;
  for (const auto& f : readFrames(path("s.csv"), 30)) {
    if (f.start < static_cast<long>(from) || f.start + 2048 > static_cast<long>(to)) continue;
    EXPECT_NEAR(f.pitch, period, 1.0) << "frame " << f.frame;
    ++checked;
  }
  EXPECT_GE(checked, 8);
}

TEST_F(Render, CoefficientsGainAndPitchEqualLpcAnalyzeOnTheSameFrame) {
  const std::vector<float> speech = loadSpeech("hts2a", kRate);
  writeWav(path("speech.wav"), speech, kRate);
  struct Case {
    std::vector<std::string> options;
    int order, block;
    bool direct, emphasis;
  };
  const Case cases[] = {
      {{"--order=30"}, 30, 1024, false, false},
      {{"--order=12", "--emphasis"}, 12, 1024, false, true},
      {{"--order=100", "--direct"}, 100, 2048, true, false},
      {{"--order=7", "--direct", "--block=333", "--emphasis"}, 7, 333, true, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("--analysis=" + path("c.csv"));
    render(path("speech.wav"), args);
    const auto frames = readFrames(path("c.csv"), c.order);
    const long blocks = (static_cast<long>(speech.size()) + c.block - 1) / c.block;
    ASSERT_EQ(static_cast<long>(frames.size()), blocks);
    const int n = c.direct ? c.block : 2 * c.block;
    Lpc* lpc = Lpc::create();
    std::vector<float> frame(static_cast<std::size_t>(n)), coefficients(static_cast<std::size_t>(c.order));
    std::vector<float> residue(static_cast<std::size_t>(n));
    int mismatches = 0;
    for (const auto& f : frames) {
      ASSERT_EQ(f.start, c.direct ? f.frame * c.block : (f.frame - 1) * c.block);
      // The frame from the input itself: silence before the start and after the end.
      for (int i = 0; i < n; ++i) {
        const long at = f.start + i;
        frame[static_cast<std::size_t>(i)] =
            at >= 0 && at < static_cast<long>(speech.size()) ? speech[static_cast<std::size_t>(at)] : 0.0f;
      }
      if (c.emphasis) preEmphasis(frame.data(), n, 0.5f);
      float gain = -1, pitch = -1;
      lpc->analyze(frame.data(), n, coefficients.data(), c.order, gain, pitch, residue.data());
      bool same = gain == f.gain && pitch == f.pitch;
      for (int k = 0; k < c.order; ++k)
        same = same && coefficients[static_cast<std::size_t>(k)] == f.coefficients[static_cast<std::size_t>(k)];
      if (!same && ++mismatches <= 3)
        ADD_FAILURE() << c.options[0] << " frame " << f.frame << ": gain " << gain << " vs " << f.gain
                      << ", pitch " << pitch << " vs " << f.pitch << ", c1 " << coefficients[0]
                      << " vs " << f.coefficients[0];
    }
    EXPECT_EQ(mismatches, 0) << c.options[0];
    delete lpc;
  }
}

TEST_F(Render, ChannelsAreMixedToTheirMean) {
  // Left a vowel, right a pulse train; the mono file holds their mean.
  const int n = 2 * kRate;
  const std::vector<float> left = sungVowel(120, n), right = pulseTrain(77, n, 0.3f);
  std::vector<float> stereo, mean;
  for (int t = 0; t < n; ++t) {
    stereo.push_back(left[static_cast<std::size_t>(t)]);
    stereo.push_back(right[static_cast<std::size_t>(t)]);
    mean.push_back(static_cast<float>((static_cast<double>(left[static_cast<std::size_t>(t)]) +
                                       right[static_cast<std::size_t>(t)]) / 2));
  }
  writeWav(path("stereo.wav"), stereo, kRate, 2);
  writeWav(path("mono.wav"), mean, kRate);
  const std::vector<float> fromStereo = render(path("stereo.wav"), {}, "s.wav");
  const std::vector<float> fromMono = render(path("mono.wav"), {}, "m.wav");
  ASSERT_EQ(fromStereo.size(), fromMono.size());
  EXPECT_TRUE(fromStereo == fromMono);
  double energy = 0;
  for (float s : fromStereo) energy += static_cast<double>(s) * s;
  EXPECT_GT(energy, 1.0);
}

// --- MIDI ---

using Bytes = std::vector<std::uint8_t>;

// The equal-tempered period in whole samples, bent by `bend` steps of 1/128.
float notePeriod(int note, float bend) {
  const float frequency = static_cast<float>(std::round(440.0 * std::pow(2.0, (note - 69) / 12.0) * 100) / 100);
  const double base = std::trunc(static_cast<double>(static_cast<float>(kRate)) / frequency);
  return static_cast<float>(base / std::pow(static_cast<double>(1.0653f), bend * 0.171875));
}

// The lag of the highest autocorrelation of x within [lo, hi].
int strongestLag(const float* x, int n, int lo, int hi) {
  int best = 0;
  double bestR = -1e300;
  for (int k = lo; k <= hi; ++k) {
    double r = 0;
    for (int i = 0; i + k < n; ++i) r += static_cast<double>(x[i]) * x[i + k];
    if (r > bestR) bestR = r, best = k;
  }
  return best;
}

TEST_F(Render, MidiNotesAndBendSetThePeriodAtTheirBlocks) {
  const int block = 1024, n = 5 * kRate;
  writeWav(path("vowel.wav"), sungVowel(147, n), kRate);
  // Note 57 (220 Hz), then note 69 (440 Hz) held over it, a bend up half the wheel, the
  // release of 69 (57 is still held: the voice goes back to it, legato), then of 57:
  // silence.
  struct Event {
    double seconds;
    Bytes bytes;
  };
  const std::vector<Event> events = {
      {0.30, {0x90, 57, 100}}, {1.00, {0x91, 69, 64}}, {2.00, {0xE0, 0x00, 0x60}},
      {2.70, {0x91, 69, 0}},   {3.50, {0x90, 57, 0}},
  };
  std::vector<std::pair<double, Bytes>> timed;
  for (const auto& e : events) timed.push_back({e.seconds, e.bytes});
  // A time-code division (25 frames x 40 ticks: 1000 ticks a second) places every message
  // at an exact time.
  writeMidiFile(path("tune.mid"), 0xE728, timed);

  const std::vector<float> out =
      render(path("vowel.wav"), {"--direct", "--block=1024", "--impulse", "--midi=" + path("tune.mid"),
                                 "--analysis=" + path("m.csv"), "--live-timing"});
  const auto frames = readFrames(path("m.csv"), 30);
  render(path("vowel.wav"), {"--direct", "--block=1024", "--impulse", "--analysis=" + path("plain.csv")},
         "plain.wav");
  const auto plain = readFrames(path("plain.csv"), 30);
  ASSERT_EQ(frames.size(), plain.size());
  ASSERT_EQ(out.size(), frames.size() * block);

  // Frame f answers block f: it has seen every message timed before the block's end (the
  // wheel moves to its new place over a block from its message's sample on).
  auto blockOf = [&](double seconds) { return static_cast<long>(std::floor(seconds * kRate)) / block; };
  for (const auto& f : frames) {
    int note = -1, velocity = 0;
    float bend = 0;
    if (f.frame >= blockOf(0.30)) note = 57, velocity = 100;
    if (f.frame >= blockOf(1.00)) note = 69, velocity = 64;
    if (f.frame >= blockOf(2.00)) bend = 32;
    if (f.frame >= blockOf(2.70)) note = 57, velocity = 100;
    if (f.frame >= blockOf(3.50)) note = -1, velocity = 0;
    const float period = note < 0 ? 0.0f : notePeriod(note, bend);
    if (f.frame != blockOf(2.00)) {
      EXPECT_NEAR(f.pitch, period, 1e-4f * f.pitch) << "frame " << f.frame;
    }
    const float scaled = static_cast<float>(velocity) * plain[static_cast<std::size_t>(f.frame)].gain * 0.015625f;
    EXPECT_NEAR(f.gain, scaled, 1e-6f * scaled) << "frame " << f.frame;
    // The coefficients still come from the voice.
    EXPECT_EQ(f.coefficients, plain[static_cast<std::size_t>(f.frame)].coefficients) << f.frame;
  }

  // The played block after frame f repeats at that frame's period: its pulses start on
  // whole samples, spaced by the period on average, so the block repeats at the whole
  // multiple of the period nearest a whole number of samples. A new period starts with
  // the next pulse, so blocks are skipped until the previous period has surely run out:
  // three blocks.
  int checked = 0;
  for (std::size_t f = 3; f + 1 < frames.size(); ++f) {
    if (frames[f].gain == 0.0f) continue;
    bool steady = true;
    for (std::size_t g = f - 3; g < f; ++g) steady = steady && frames[g].pitch == frames[f].pitch;
    if (!steady) continue;
    const double period = frames[f].pitch;
    const int lag = strongestLag(&out[(f + 1) * block], block, 20, 400);
    const double periods = std::max(1.0, std::round(lag / period));
    EXPECT_LE(std::fabs(lag - periods * period), 0.5 + 1e-3) << "block " << f + 1 << ", period " << period;
    ++checked;
  }
  EXPECT_GE(checked, 50);  // most of the 68 sounding blocks
  // After the last release (20 ms) only the filter's ringing is left, and it dies away.
  double before = 0, after = 0;
  const long silent = blockOf(3.50) + 4;
  for (int i = 0; i < block; ++i) {
    before += std::pow(out[static_cast<std::size_t>((silent - 10) * block + i)], 2);
    after += std::pow(out[static_cast<std::size_t>(silent * block + i)], 2);
  }
  EXPECT_LT(after, 1e-6 * before);
}

}  // namespace
