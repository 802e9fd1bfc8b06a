// The plugin in a host of our own (liblilv): each instance gives what vokari-render gives
// with the options its controls name, delayed by the latency it reports, sample for
// sample; whatever the host's block sizes; with notes from the MIDI port at their samples,
// the carrier on the sidechain; two instances in one process, also on two threads at once;
// and run() allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "render/midi_file_events.h"
#include "tests/plugin/lilv_host.h"
#include "tests/midi/midi_measure.h"
#include "tests/plugin/plugin_rig.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/speech.h"
#include "tests/support/test_files.h"

namespace {

using Controls = std::vector<std::pair<std::string, float>>;

// A plugin setting and the vokari-render options that give its sound.
struct Setting {
  const char* name;
  int rate;
  Controls controls;
  std::vector<std::string> renderOptions;  // the period as --block, and what the controls set
};

// Sets the controls in list order and leaves the others as they were. It belongs between blocks,
// and a symbol the plugin lacks throws.
void apply(HostedPlugin& p, const Controls& c) {
  for (const auto& [symbol, value] : c) p.set(symbol, value);
}

// A ramp from -0.3 up to 0.3, then a jump back. At 110 Hz and a rate of 44100 the phase grows by
// about 0.0025 a sample and wraps about every 401 samples; one subtraction is enough while hz
// stays below the rate.
std::vector<float> sawtooth(double hz, int rate, std::size_t n) {
  std::vector<float> s(n);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = static_cast<float>(0.3 * (2.0 * phase - 1.0));
    phase += hz / rate;
    if (phase >= 1.0) phase -= 1.0;
  }
  return s;
}

// The notes of a short tune as a MIDI file (1-ms ticks), and the same messages at the
// samples vokari-render places them.
struct Tune {
  std::string path;
  std::vector<HostMidiEvent> events;
};

Tune writeTune(int rate) {
  Tune t{scratchPath(".mid"), {}};
  // Notes 57 and 64 overlap from 0.31 to 0.74 s, so one voice and three can sound different. Note
  // 64 ends with a note-on of velocity 0, notes 69 (on the second channel) and 72 are never
  // released, and the wheel returns to its centre at 1.20 s.
  writeMidiFile(t.path, 0x01F4,
                {{0.05, {0x90, 57, 100}},
                 {0.31, {0x90, 64, 80}},
                 {0.52, {0xE0, 0x00, 0x50}},
                 {0.74, {0x80, 57, 0}},
                 {0.93, {0x91, 69, 120}},
                 {1.20, {0xE0, 0x00, 0x40}},
                 {1.41, {0x90, 64, 0}},
                 {1.66, {0x90, 60, 64}},
                 {2.10, {0x80, 60, 0}},
                 {2.40, {0x90, 72, 90}}});
  std::vector<TimedMidiMessage> timed;
  std::string error;
  EXPECT_TRUE(loadMidiFileEvents(t.path, rate, timed, error)) << error;
  // The status byte sits lowest in the packed message: 0x90, 57, 100 is 0x643990, which unpacks to
  // 0x90, 0x39, 0x64. Taking the samples from the loader, not from the seconds above, keeps a
  // second rounding of the times out of the comparison.
  for (const TimedMidiMessage& m : timed)
    t.events.push_back({m.sample,
                        {static_cast<std::uint8_t>(m.message & 0xFF), static_cast<std::uint8_t>((m.message >> 8) & 0xFF),
                         static_cast<std::uint8_t>((m.message >> 16) & 0xFF)}});
  return t;
}

// The input plus the latency's worth of silence, so the output's tail comes out.
std::vector<float> padded(std::vector<float> v, int latency) {
  v.resize(v.size() + static_cast<std::size_t>(latency), 0.0f);
  return v;
}

// Passes only if the plugin's output, from sample latency on, covers the whole render and equals
// it throughout. The ASSERT on an empty render ends just this helper; the calling test goes on.
void expectSampleExact(const std::vector<float>& plugin, const std::vector<float>& render, int latency,
                       const std::string& what) {
  ASSERT_FALSE(render.empty()) << what;
  const Alignment a = align(plugin, render, latency);
  // align stops at the end of the shorter stream, so an output cut short has to fail here. For N
  // samples of speech padded by 256 the plugin returns N + 256, which leaves N to compare.
  EXPECT_EQ(a.compared, static_cast<std::int64_t>(render.size())) << what;
  EXPECT_EQ(a.equal, a.compared) << what << ": largest difference " << a.maxDifference << " (render's peak "
                                 << a.renderPeak << "), correlation " << a.correlation;
  EXPECT_GT(a.renderPeak, 1e-3) << what << ": the render is silent, nothing was compared";
}

// One LilvHost is opened before the first test and deleted after the last. Each test makes its own
// HostedPlugin instances from it as locals, so they start from the defaults and are gone before
// the host is.
class PluginHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host_ = new LilvHost(builtBundles(), kPluginUri); }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  static LilvHost* host_;
};
LilvHost* PluginHost::host_ = nullptr;

TEST_F(PluginHost, TwoInstancesAtDifferentSettingsEachMatchTheirRender) {
  const Setting settings[] = {
      {"the defaults at 22050 Hz", 22050, {}, {"--window=46ms", "--block=128"}},
      {"instrument, order 16, pitch 1.5, emphasis, -6 dB, impulses at 44100 Hz",
       44100,
       {{"order", 16}, {"pitch_factor", 1.5f}, {"excitation", 1}, {"emphasis", 1}, {"gain", -6}, {"impulses", 1},
        {"match_level", 1}, {"formant_shift", 2.5f}},
       {"--window=46ms", "--block=256", "--order=16", "--pitch-factor=1.5", "--excitation=instrument", "--emphasis", "--gain=-6",
        "--impulse", "--match-level", "--formant-shift=2.5"}},
  };
  HostedPlugin a(*host_, settings[0].rate), b(*host_, settings[1].rate, false, false);
  apply(a, settings[0].controls);
  apply(b, settings[1].controls);
  const std::vector<float> speechA = loadSpeech("hts1a", settings[0].rate);
  const std::vector<float> speechB = loadSpeech("hts2a", settings[1].rate);
  // Both instances step on together in blocks of their own sizes, so anything shared
  // between them would show in both outputs.
  const int latencyA = 128, latencyB = 256;
  // Each latency is the period at that rate and the --block of its render: 22050 / 192 is about
  // 115, so 128; 44100 / 192 is about 230, so 256.
  const std::vector<float> inA = padded(speechA, latencyA), inB = padded(speechB, latencyB);
  std::vector<float> outA(inA.size()), outB(inB.size());
  std::size_t atA = 0, atB = 0;
  // In each turn a advances by 100 samples and b by 37, neither a divisor of its period. When one
  // input runs out the other goes on alone, and the last block of each is cut to what is left.
  while (atA < inA.size() || atB < inB.size()) {
    if (atA < inA.size()) {
      const int n = static_cast<int>(std::min<std::size_t>(100, inA.size() - atA));
      a.runBlock(inA.data() + atA, nullptr, outA.data() + atA, n);
      atA += static_cast<std::size_t>(n);
    }
    if (atB < inB.size()) {
      const int n = static_cast<int>(std::min<std::size_t>(37, inB.size() - atB));
      b.runBlock(inB.data() + atB, nullptr, outB.data() + atB, n);
      atB += static_cast<std::size_t>(n);
    }
  }
  EXPECT_EQ(a.latency(), static_cast<float>(latencyA));
  EXPECT_EQ(b.latency(), static_cast<float>(latencyB));
  expectSampleExact(outA, renderWith(speechA, settings[0].rate, settings[0].renderOptions), latencyA, settings[0].name);
  expectSampleExact(outB, renderWith(speechB, settings[1].rate, settings[1].renderOptions), latencyB, settings[1].name);
  // Before the first period's answer the output is silence.
  for (int i = 0; i < 128; ++i) ASSERT_EQ(outA[static_cast<std::size_t>(i)], 0.0f) << i;
}

TEST_F(PluginHost, NotesFromTheMidiPortSoundAsTheRenderOfTheirFile) {
  constexpr int kRate = 48000, kLatency = 256;
  const Tune tune = writeTune(kRate);
  const std::vector<float> speech = loadSpeech("kristoff", kRate);
  struct Case {
    const char* name;
    Controls controls;
    std::vector<std::string> options;
  } cases[] = {
      {"classic", {{"keyboard", 1}}, {"--window=46ms", "--block=256"}},
      {"instrument with three voices and consonants off",
       {{"keyboard", 1}, {"excitation", 1}, {"voices", 3}, {"consonants", 2}},
       {"--window=46ms", "--block=256", "--excitation=instrument", "--voices=3", "--consonants=off"}},
      // The synth hears each note at its sample, with the keyboard toggle off.
      {"the supersaw synth, formants down 4 semitones",
       {{"synth", 4}, {"formant_shift", -4}},
       {"--window=46ms", "--block=256", "--synth=supersaw", "--formant-shift=-4"}},
      {"the pulse synth with the keyboard on", {{"synth", 3}, {"keyboard", 1}}, {"--window=46ms", "--block=256", "--synth=pulse"}},
  };
  // The outputs are kept because the chord check after the loop compares with outputs[1], the
  // three-voice case; reordering the cases would change what that index means.
  std::vector<float> outputs[std::size(cases)];
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    HostedPlugin p(*host_, kRate);
    apply(p, c.controls);
    outputs[i] = p.process(padded(speech, kLatency), {}, tune.events, {512});
    expectSampleExact(outputs[i], renderWith(speech, kRate, c.options, {}, tune.path), kLatency, c.name);
  }
  // The window plays chords: the tune's overlapping notes with three voices sound
  // otherwise than with one (which plays the last note held).
  HostedPlugin single(*host_, kRate);
  // These are the controls of outputs[1] except for voices, so a difference comes from the number
  // of voices.
  apply(single, {{"keyboard", 1}, {"excitation", 1}, {"voices", 1}, {"consonants", 2}});
  EXPECT_NE(single.process(padded(speech, kLatency), {}, tune.events, {512}), outputs[1]);
  std::remove(tune.path.c_str());
}

TEST_F(PluginHost, TheCarrierOnTheSidechainSoundsAsTheRenderWithItsFile) {
  constexpr int kRate = 44100, kLatency = 256;
  const std::vector<float> speech = loadSpeech("hts1a", kRate);
  // The carrier runs 256 samples past the speech to cover the padding; the file for the render
  // drops that stretch again.
  const std::vector<float> carrier = sawtooth(110.0, kRate, speech.size() + kLatency);
  HostedPlugin p(*host_, kRate);
  p.set("excitation", 2);
  // Blocks of 333 are no multiple of the period of 256, so the host's block borders wander through
  // the plugin's periods. The render options below name no carrier because renderWith adds
  // --carrier itself.
  const std::vector<float> out = p.process(padded(speech, kLatency), carrier, {}, {333});
  std::vector<float> carrierFile(carrier.begin(), carrier.begin() + static_cast<std::ptrdiff_t>(speech.size()));
  expectSampleExact(out, renderWith(speech, kRate, {"--window=46ms", "--block=256"}, carrierFile), kLatency, "carrier");
}

// Block patterns: every size the table names, then a mixture.
std::vector<std::vector<int>> blockPatterns() {
  std::vector<std::vector<int>> patterns{{1}, {2}, {3}, {64}, {100}, {256}, {1000}, {4096}};
  std::mt19937 random(26);
  std::uniform_int_distribution<int> size(1, 4096), small(1, 40);
  std::vector<int> mixture;
  // Every third size, starting with the first, may be anything up to kMaxBlock; the two after it
  // stay at 40 or less, so tiny blocks sit between large ones. process starts the list again when
  // the signal is longer than its sum.
  for (int i = 0; i < 400; ++i) mixture.push_back(i % 3 == 0 ? size(random) : small(random));
  patterns.push_back(mixture);
  return patterns;
}

// A vowel at `hz`: pulses through two resonators (formants near 600 and 1300 Hz at 48 kHz).
std::vector<float> vowel(double hz, int rate, std::size_t n) {
  std::vector<float> v(n);
  double a1 = 0, a2 = 0, b1 = 0, b2 = 0, phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    phase += hz / rate;
    // One sample of 1 each time the phase wraps, else 0: at 120 Hz and a rate of 48000 the phase
    // grows by 0.0025, a pulse about every 400 samples.
    const double x = phase >= 1.0 ? 1.0 : 0.0;
    if (phase >= 1.0) phase -= 1.0;
    // Both filters ring out because their poles lie inside the unit circle, at radii of about 0.98
    // and 0.95. The first one's gain at 0 Hz is 1 / (1 - 1.95 + 0.96) = 100, which the factor 0.01
    // below takes back.
    const double a = x + 1.95 * a1 - 0.96 * a2;
    a2 = a1;
    a1 = a;
    const double b = a + 1.6 * b1 - 0.9 * b2;
    b2 = b1;
    b1 = b;
    v[i] = static_cast<float>(0.01 * b);
  }
  return v;
}

// The normalised autocorrelation of `x` at `lag`.
double correlationAt(const float* x, std::size_t n, int lag) {
  // e0 and e1 are the energies of the earlier and the later stretch, each n - lag samples long, so
  // the result lies between -1 and 1 and is near 1 when the signal repeats after lag samples.
  // Silence gives 0, as does a lag of n or more, where the loop never runs.
  double s = 0.0, e0 = 0.0, e1 = 0.0;
  for (std::size_t i = static_cast<std::size_t>(lag); i < n; ++i) {
    s += double(x[i]) * x[i - lag];
    e0 += double(x[i - lag]) * x[i - lag];
    e1 += double(x[i]) * x[i];
  }
  return e0 > 0 && e1 > 0 ? s / std::sqrt(e0 * e1) : 0.0;
}

TEST_F(PluginHost, ASpokenPitchComesOutAtItsPeriodWithTheDefaults) {
  // Low and middle voices, whose periods (400 and 240 samples at 48 kHz) are longer than
  // the plugin's period: the window holds several of them.
  constexpr int kRate = 48000;
  for (const double hz : {120.0, 200.0}) {
    const std::vector<float> in = vowel(hz, kRate, kRate);
    HostedPlugin p(*host_, kRate);
    const std::vector<float> out = p.process(in, {}, {}, {128});
    // Measures the half second from 0.25 s on, samples 12000 to 35999, well after the 46 ms window
    // has first filled.
    const std::size_t from = kRate / 4, n = kRate / 2;
    const int period = midi_measure::periodOf(out.data() + from, n, 60, 700);
    const std::string what = std::to_string(hz) + " Hz";
    EXPECT_NEAR(period, kRate / hz, kRate / hz * 0.02) << what;
    // Pulses, not the noise an unpitched frame makes.
    const double r = correlationAt(out.data() + from, n, static_cast<int>(std::lround(kRate / hz)));
    std::printf("[ measured ] %s: period %d samples, correlation %.3f there\n", what.c_str(), period, r);
    EXPECT_GT(r, 0.6) << what;
    EXPECT_GT(midi_measure::rms(out.data() + from, n), 1e-3) << what;
  }
}

TEST_F(PluginHost, EveryHostRateRunsWithItsWindowAndReportsOnePeriod) {
  // The window is 46 ms where that lies within 128 ... 8192 samples, else the nearer
  // bound; the period the smallest power of two covering 1/192 s within 64 ... 1024.
  struct Case {
    double rate;
    // Rate / 192 taken up to a power of two: 22050 gives about 115 and so 128, 96000 gives 500 and
    // so 512. At 1000 Hz the 5.2 is lifted to the bound of 64; at 384000 Hz the 2000 is held at
    // 1024.
    int period;
  } cases[] = {{1000, 64}, {2000, 64}, {8000, 64}, {22050, 128}, {96000, 512}, {176400, 1024}, {192000, 1024},
               {384000, 1024}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.rate) + " Hz";
    const int rate = static_cast<int>(c.rate);
    HostedPlugin p(*host_, c.rate);
    // Half a second at 1000 Hz is only 500 samples, less than one host block; the extra 4096 make
    // it 4596, more than four blocks and many windows of 128.
    const std::vector<float> in = vowel(110.0, rate, static_cast<std::size_t>(rate / 2 + 4096));
    const std::vector<float> out = p.process(in, {}, {}, {1000});
    EXPECT_EQ(p.latency(), static_cast<float>(c.period)) << what;
    bool finite = true;
    for (float v : out) finite = finite && std::isfinite(v);
    EXPECT_TRUE(finite) << what;
    if (c.rate >= 8000) {
      EXPECT_GT(midi_measure::rms(out.data() + out.size() / 2, out.size() / 2), 1e-4) << what;
    }
  }
}

// Where the host cuts its blocks must not matter, so events sit at awkward places: 255 and 256 on
// either side of a period's border, 4095 on the last sample of a full 4096 block, 9000 and 9001
// side by side, and two messages on sample 20000, the release of 62 before the new note.
TEST_F(PluginHost, EveryHostBlockSizeGivesTheSameOutput) {
  constexpr int kRate = 48000;
  const std::vector<float> speech = loadSpeech("hts1a", kRate);
  const std::vector<float> carrier = sawtooth(220.0, kRate, speech.size());
  // Notes, the wheel and all-notes-off, some at a period's first sample.
  std::vector<HostMidiEvent> events{{0, {0x90, 60, 90}},     {255, {0x90, 64, 70}},  {256, {0xE0, 0x10, 0x48}},
                                    {4095, {0x90, 67, 100}}, {9000, {0xB0, 123, 0}}, {9001, {0x90, 62, 110}},
                                    {20000, {0x80, 62, 0}},  {20000, {0x90, 55, 1}}, {30001, {0xE0, 0x7F, 0x7F}}};
  struct Case {
    const char* name;
    Controls controls;
    bool withCarrier;
  } cases[] = {
      {"instrument, three voices from the keyboard", {{"keyboard", 1}, {"excitation", 1}, {"voices", 3}}, false},
      {"the carrier under the keyboard's wheel", {{"keyboard", 1}, {"excitation", 2}}, true},
      {"the square synth, formants up 5 semitones", {{"synth", 2}, {"formant_shift", 5}}, false},
  };
  for (const Case& c : cases) {
    std::vector<float> first;
    for (const std::vector<int>& pattern : blockPatterns()) {
      HostedPlugin p(*host_, kRate);
      apply(p, c.controls);
      const std::vector<float> out = p.process(speech, c.withCarrier ? carrier : std::vector<float>{}, events, pattern);
      // The first pattern, blocks of one sample, gives the reference that the others must equal,
      // so checking its energy once is enough to rule out comparing silence with silence.
      if (first.empty()) {
        first = out;
        double energy = 0.0;
        for (float v : out) energy += static_cast<double>(v) * v;
        EXPECT_GT(energy, 1e-3) << c.name << ": silent, nothing compared";
        continue;
      }
      std::size_t differing = 0, firstAt = out.size();
      for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] != first[i]) {
          ++differing;
          firstAt = std::min(firstAt, i);
        }
      EXPECT_EQ(differing, 0u) << c.name << ", blocks of " << pattern.front()
                               << (pattern.size() > 1 ? " and others" : "") << ": first at sample " << firstAt;
    }
  }
}

TEST_F(PluginHost, AllNotesOffReleasesEveryHeldNote) {
  constexpr int kRate = 48000;
  const std::vector<float> speech = loadSpeech("hts1a", kRate);
  // The notes are held on channels 1 and 2 while the all-notes-off comes on channel 4, so
  // controller 123 is expected to release notes of other channels too. The comparison run releases
  // the same two notes one by one, also at sample 30000.
  const std::vector<HostMidiEvent> held{{1000, {0x90, 60, 100}}, {1500, {0x91, 64, 90}}};
  std::vector<HostMidiEvent> panic = held, released = held;
  panic.push_back({30000, {0xB3, 123, 0}});
  released.push_back({30000, {0x90, 60, 0}});
  released.push_back({30000, {0x81, 64, 0}});
  // The classic excitation keeps the last note's pitch at velocity 0; the instrument's
  // voices fall silent one by one.
  const std::pair<float, float> cases[] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 2.0f}};
  for (const auto& [excitation, voices] : cases) {
    HostedPlugin a(*host_, kRate), b(*host_, kRate);
    for (HostedPlugin* p : {&a, &b}) apply(*p, {{"keyboard", 1}, {"excitation", excitation}, {"voices", voices}});
    const std::vector<float> byPanic = a.process(speech, {}, panic, {480});
    const std::vector<float> byRelease = b.process(speech, {}, released, {480});
    const std::string what = "excitation " + std::to_string(excitation) + ", " + std::to_string(voices) + " voices";
    EXPECT_EQ(byPanic, byRelease) << what;
    // And the sound dies away (the engine's answer comes after the latency and a
    // cross-fade; the notes' release of 20 ms; the filters ring out, the instrument's
    // matched cross-fade a period longer).
    double after = 0.0, before = 0.0;
    const std::size_t release = kRate / 50;
    // The search begins at 30000 + 256 + 1024 + 960 = 32240, 960 samples being 20 ms at 48 kHz.
    // The fixed bounds need speech of at least 40000 samples, since process returns as many as it
    // is given.
    for (std::size_t i = 30000 + 256 + 1024 + release; i < 40000; ++i) after = std::max(after, std::fabs(static_cast<double>(byPanic[i])));
    for (std::size_t i = 10000; i < 29000; ++i) before = std::max(before, std::fabs(static_cast<double>(byPanic[i])));
    EXPECT_GT(before, 0.01) << what;
    EXPECT_LT(after, before * 0.01) << what;
  }
}

TEST_F(PluginHost, ControlsOutsideTheirRangesAreHeldAtTheEdges) {
  constexpr int kRate = 32000;
  const std::vector<float> speech = loadSpeech("hts1a", kRate);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each pair is a wild setting and the one it must sound like. Values past a range go to its
  // nearer end, stepped controls round to a whole number (12.4 to 12, 1.4 to 1), and NaN counts as
  // the default, hence the empty lists.
  const std::pair<Controls, Controls> cases[] = {
      {{{"order", 1000}, {"gain", 200}, {"voices", -3}}, {{"order", 100}, {"gain", 60}, {"voices", 1}}},
      {{{"order", nan}, {"pitch_factor", nan}, {"excitation", nan}}, {}},
      {{{"pitch_factor", 100}, {"excitation", 7}}, {{"pitch_factor", 4}, {"excitation", 2}}},
      {{{"order", 12.4f}, {"pitch_factor", -1}}, {{"order", 12}, {"pitch_factor", 0.25f}}},
      {{{"synth", 9}, {"formant_shift", 40}}, {{"synth", 4}, {"formant_shift", 12}}},
      {{{"synth", nan}, {"formant_shift", nan}}, {}},
      {{{"synth", 1.4f}, {"formant_shift", -1e9f}}, {{"synth", 1}, {"formant_shift", -12}}},
  };
  const std::vector<float> carrier = sawtooth(150.0, kRate, speech.size());
  for (const auto& [wild, edge] : cases) {
    HostedPlugin a(*host_, kRate), b(*host_, kRate);
    apply(a, wild);
    apply(b, edge);
    EXPECT_EQ(a.process(speech, carrier, {}, {256}), b.process(speech, carrier, {}, {256}));
  }
}

TEST_F(PluginHost, RunAllocatesNothing) {
  constexpr int kRate = 44100;
  const std::vector<float> speech = loadSpeech("hts1a", kRate);
  const std::vector<float> carrier = sawtooth(100.0, kRate, speech.size());
  HostedPlugin p(*host_, kRate);
  p.set("keyboard", 1);
  std::vector<float> out(speech.size());
  // The same five events go with every block. The last one opens a system-exclusive message, so
  // something other than notes, the wheel and controllers is passed in as well.
  const std::vector<HostMidiEvent> events{{0, {0x90, 60, 90}}, {3, {0xE0, 0x00, 0x30}}, {7, {0x90, 67, 80}},
                                          {9, {0xB0, 123, 0}}, {11, {0xF0, 0x7E, 0x7F}}};
  const int sizes[] = {1, 2, 3, 64, 100, 256, 1000, 4096, 17};
  // Each step changes the controls (between blocks, uncounted), then runs blocks with
  // MIDI in them under the counter.
  const Controls steps[] = {{{"order", 100}, {"excitation", 0}},
                            {{"excitation", 1}, {"voices", 4}, {"emphasis", 1}},
                            {{"excitation", 2}, {"order", 7}, {"match_level", 1}},
                            {{"excitation", 0}, {"impulses", 1}, {"keyboard", 0}, {"gain", 12}},
                            {{"consonants", 1}, {"keyboard", 1}, {"pitch_factor", 2}},
                            {{"synth", 4}, {"formant_shift", -7}},
                            {{"synth", 1}, {"keyboard", 0}, {"formant_shift", 12}},
                            {{"synth", 0}, {"formant_shift", 0}}};
  std::size_t at = 0;
  long long allocations = 0;
  for (int round = 0; round < 3 && at < speech.size(); ++round)
    for (const Controls& step : steps)
      for (int n : sizes) {
        // The break leaves only the loop over sizes: the next step starts again at 1, and its
        // small blocks may still fit.
        if (at + static_cast<std::size_t>(n) > speech.size()) break;
        apply(p, step);
        const long long before = allocationCount();
        p.runBlock(speech.data() + at, carrier.data() + at, out.data() + at, n, events.data(),
                   events.data() + events.size());
        allocations += allocationCount() - before;
        at += static_cast<std::size_t>(n);
      }
  // One pass over sizes is 5539 samples, so seven steps reach at most 38773; getting past 40000
  // shows that the eighth step's controls ran too.
  EXPECT_GT(at, 40000u);
  EXPECT_EQ(allocations, 0);
}

TEST_F(PluginHost, InstancesOnTwoThreadsAtOnceGiveWhatEachGivesAlone) {
  constexpr int kRate = 48000;
  const std::vector<float> speech = loadSpeech("hts2a", kRate);
  const std::vector<float> carrier = sawtooth(130.0, kRate, speech.size());
  const Controls settings[2] = {{{"excitation", 2}, {"order", 20}}, {{"excitation", 1}, {"pitch_factor", 0.8f}}};
  const std::vector<int> blocks[2] = {{64}, {1000, 7}};
  std::vector<float> alone[2], together[2];
  for (int i = 0; i < 2; ++i) {
    // p is destroyed at the end of each turn, so each reference output comes from an instance that
    // has no other beside it.
    HostedPlugin p(*host_, kRate);
    apply(p, settings[i]);
    alone[i] = p.process(speech, carrier, {}, blocks[i]);
  }
  // Both are built and set on this thread before the second one starts. Then each thread works on
  // its own plugin and its own element of together, while speech, carrier and blocks are only
  // read.
  HostedPlugin p0(*host_, kRate), p1(*host_, kRate);
  HostedPlugin* plugins[2] = {&p0, &p1};
  for (int i = 0; i < 2; ++i) apply(*plugins[i], settings[i]);
  std::thread other([&] { together[1] = p1.process(speech, carrier, {}, blocks[1]); });
  together[0] = p0.process(speech, carrier, {}, blocks[0]);
  other.join();
  EXPECT_EQ(together[0], alone[0]);
  EXPECT_EQ(together[1], alone[1]);
}

}  // namespace
