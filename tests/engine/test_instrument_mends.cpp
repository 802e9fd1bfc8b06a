// The instrument as a player hears it: noise through the instrument or the carrier keeps
// its power through every hop (the classic excitation keeps its own cross-fade, and its
// dip); a loud chord never passes 0 dBFS while the limiter is on (and does without it); a
// low voice at 44.1 and 48 kHz is pitched; the formants through a sawtooth carrier come
// out as clearly as through a minimal cross-synthesis written here, and no less clearly
// than through mda-lv2's TalkBox.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/frame_engine.h"
#include "midi/midi_in_port.h"
#include "tests/engine/engine_driver.h"
#include "tests/support/process.h"
#include "tests/support/sound_measures.h"
#include "tests/support/speech.h"
#include "tests/support/tone_measure.h"
#include "tests/support/wav_file.h"

namespace {

using sound_measures::hopFlutterDb;

constexpr double kPi = 3.14159265358979323846;

// A steady vowel /a/ at `hz`: a pulse train through five formants, at `rmsDb` dBFS.
std::vector<float> vowelAt(double rate, double hz, double seconds, double rmsDb = -19.9) {
  const std::size_t n = static_cast<std::size_t>(rate * seconds);
  std::vector<double> x(n, 0.0);
  const double period = rate / hz;
  for (double t = 0.0; t < static_cast<double>(n); t += period) x[static_cast<std::size_t>(t)] = 1.0;
  const double formants[5][2] = {{730, 90}, {1090, 110}, {2440, 170}, {3400, 250}, {4000, 300}};
  for (const auto& f : formants) {
    const double r = std::exp(-kPi * f[1] / rate), w = 2.0 * kPi * f[0] / rate;
    double y1 = 0.0, y2 = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
      const double y = x[t] + 2.0 * r * std::cos(w) * y1 - r * r * y2;
      y2 = y1;
      y1 = y;
      x[t] = y;
    }
  }
  double mean = 0.0, ms = 0.0;
  for (double v : x) mean += v / static_cast<double>(n);
  for (double& v : x) v -= mean;
  for (double v : x) ms += v * v / static_cast<double>(n);
  std::vector<float> out(n);
  for (std::size_t t = 0; t < n; ++t) out[t] = static_cast<float>(x[t] * std::pow(10.0, rmsDb / 20.0) / std::sqrt(ms));
  return out;
}

std::vector<float> whiteNoise(std::size_t n, double rms, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> g(0.0, rms);
  std::vector<float> x(n);
  for (float& v : x) v = static_cast<float>(g(random));
  return x;
}

std::vector<float> sawtooth(std::size_t n, double hz, double rate, double amplitude) {
  std::vector<float> x(n);
  double phase = 0.0;
  for (float& v : x) {
    v = static_cast<float>(amplitude * (2.0 * phase - 1.0));
    phase += hz / rate;
    if (phase >= 1.0) phase -= 1.0;
  }
  return x;
}

// `voice` (and `carrier`, looped, when given) through `engine` block by block, then blocks
// of silence until the voice's last block is out; what was played, moved back by the
// engine's delay (two blocks with overlap-add, one direct) to line up with the voice.
std::vector<float> play(FrameEngine& engine, const std::vector<float>& voice, const std::vector<float>* carrier,
                        std::vector<float>* pitches = nullptr) {
  const std::size_t b = static_cast<std::size_t>(engine.blockSize());
  const std::size_t delayBlocks = engine.mode() == FrameMode::OverlapAdd ? 2 : 1;
  const std::size_t blocks = voice.size() / b;
  std::vector<float> in(voice.begin(), voice.begin() + static_cast<std::ptrdiff_t>(blocks * b));
  in.resize((blocks + delayBlocks) * b, 0.0f);
  std::vector<float> carried(in.size());
  for (std::size_t t = 0; carrier && t < carried.size(); ++t) carried[t] = (*carrier)[t % carrier->size()];
  std::vector<float> out(in.size());
  for (std::size_t k = 0; k < blocks + delayBlocks; ++k) {
    engine.process(in.data() + k * b, carrier ? carried.data() + k * b : nullptr, out.data() + k * b,
                   static_cast<int>(b));
    if (pitches && k < blocks) pitches->push_back(engine.lastFrame().analysedPitch);
  }
  return std::vector<float>(out.begin() + static_cast<std::ptrdiff_t>(delayBlocks * b), out.end());
}

TEST(InstrumentMends, NoiseKeepsItsPowerThroughEveryHopWithTheInstrumentAndTheCarrier) {
  const double rate = 22050.0;
  const std::vector<float> noise = whiteNoise(static_cast<std::size_t>(20 * rate), 0.1, 21);
  const std::vector<float> saw = sawtooth(noise.size(), 110.0, rate, 0.5);
  const std::size_t from = static_cast<std::size_t>(rate);  // past the first frames' fade-in
  const double input = hopFlutterDb(noise, from, 1024, 128);
  EXPECT_LT(input, 0.3);  // what the measure reads on a steady noise
  struct Case {
    const char* name;
    bool instrument, carrier;
  };
  for (const Case& c : {Case{"instrument", true, false}, Case{"carrier", false, true}, Case{"classic", false, false}}) {
    FrameEngine engine;
    engine_driver::prepare(engine, true);
    EngineSettings s;
    s.instrument = c.instrument;
    s.carrier = c.carrier;
    engine.parameters().store(s);
    const std::vector<float> out = play(engine, noise, c.carrier ? &saw : nullptr);
    const double flutter = hopFlutterDb(out, from, 1024, 128);
    std::fprintf(stderr, "white noise in (%.2f dB): %s out %.2f dB peak to dip over the hop\n", input, c.name,
                 flutter);
    if (std::string(c.name) == "classic")
      EXPECT_GT(flutter, 2.0);  // its linear cross-fade stays, and so does its dip
    else
      EXPECT_LE(flutter, 0.5) << c.name;
  }
}

TEST(InstrumentMends, AnEightVoiceChordAtFullVelocityStaysBelowFullScaleOnlyWithTheLimiter) {
  const double rate = 22050.0;
  const std::vector<float> vowel = vowelAt(rate, 110.0, 6.0, -12.0);
  for (bool limit : {true, false}) {
    FrameEngine engine;
    EngineConfig config;
    config.limit = limit;
    engine_driver::prepare(engine, true, 22050, config);
    MidiInPort port;
    ASSERT_TRUE(port.messages.init(MidiInPort::kBufferMessages, sizeof(MidiMessage)));
    EngineSettings s;
    s.instrument = true;
    s.voices = 8;
    s.midiPitch = true;
    s.midiPort = &port;
    engine.parameters().store(s);
    for (unsigned note : {36u, 43u, 48u, 52u, 55u, 60u, 64u, 67u}) {
      const MidiMessage on = 0x90u | note << 8 | 127u << 16;
      port.messages.put(&on, 1);
    }
    const std::vector<float> out = play(engine, vowel, nullptr);
    double peak = 0.0;
    for (float v : out) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    std::fprintf(stderr, "8 voices at velocity 127, limiter %s: peak %+.2f dBFS, %lld samples limited\n",
                 limit ? "on" : "off", 20.0 * std::log10(peak), static_cast<long long>(engine.limiter().touched()));
    if (limit) {
      EXPECT_LT(peak, 1.0);
      EXPECT_GT(engine.limiter().touched(), 0);
      EXPECT_DOUBLE_EQ(engine.limiter().peak(), peak);
    } else {
      EXPECT_GT(peak, 1.0);  // what the limiter is there for
    }
  }
}

TEST(InstrumentMends, ALowVoiceIsPitchedAtEveryRate) {
  struct Case {
    unsigned rate;
    double hz;
  };
  for (const Case& c : {Case{48000, 80.0}, Case{44100, 80.0}, Case{48000, 55.0}, Case{22050, 80.0}, Case{22050, 900.0}}) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate);
    FrameEngine engine;
    engine_driver::prepare(engine, true, c.rate);
    EngineSettings s;
    s.instrument = true;
    engine.parameters().store(s);
    std::vector<float> pitches;
    play(engine, vowelAt(c.rate, c.hz, 3.0), nullptr, &pitches);
    int voiced = 0, right = 0;
    const double period = c.rate / c.hz;
    for (std::size_t k = 2; k < pitches.size(); ++k) {  // past the first frame's silence
      if (pitches[k] == 0.0f) continue;
      ++voiced;
      if (std::fabs(pitches[k] - period) < 0.01 * period) ++right;
    }
    const double frames = static_cast<double>(pitches.size() - 2);
    std::fprintf(stderr, "%.0f Hz at %u Hz with the instrument: %.1f %% voiced, %.1f %% at the period\n", c.hz,
                 c.rate, 100.0 * voiced / frames, 100.0 * right / frames);
    EXPECT_GE(voiced / frames, 0.9);
    EXPECT_GE(right / frames, 0.9);
  }
}

// The voices the formants are measured on, at 22.05 kHz.
struct FormantCase {
  const char* name;
  std::vector<float> voice;
};

std::vector<FormantCase> formantCases(double rate) {
  std::vector<FormantCase> cases;
  cases.push_back({"steady vowel", vowelAt(rate, 123.0, 4.0)});
  cases.push_back({"codec2 hts1a", loadSpeech("hts1a", 22050)});
  cases.push_back({"espeak-ng", speakText("the rainbow is a division of white light into many beautiful colours",
                                          22050)});
  return cases;
}

// `voice` through the carrier excitation with `saw`, consonants off (the carrier alone:
// the formants are what is measured).
std::vector<float> throughTheCarrier(const std::vector<float>& voice, const std::vector<float>& saw) {
  FrameEngine engine;
  engine_driver::prepare(engine, true);
  EngineSettings s;
  s.carrier = true;
  s.consonants = 0;
  engine.parameters().store(s);
  return play(engine, voice, &saw);
}

constexpr std::size_t kFormantsFrom = 2048;  // the first frames fade in

TEST(InstrumentMends, FormantsThroughASawtoothCarrierComeThroughAsAMinimalCrossSynthesis) {
  const double rate = 22050.0;
  for (const FormantCase& c : formantCases(rate)) {
    const std::vector<float> saw = sawtooth(c.voice.size(), 98.0, rate, 0.5);
    const std::vector<float> out = throughTheCarrier(c.voice, saw);
    const std::vector<float> reference = sound_measures::crossSynthesis(c.voice, saw);
    const double ours = sound_measures::formantDistanceDb(c.voice, out, rate, 30, 1024, kFormantsFrom);
    const double theirs = sound_measures::formantDistanceDb(c.voice, reference, rate, 30, 1024, kFormantsFrom);
    std::fprintf(stderr, "formant distance through a sawtooth carrier, %s: %.2f dB (cross-synthesis %.2f dB)\n",
                 c.name, ours, theirs);
    EXPECT_GT(ours, 0.0) << c.name;  // voiced frames were found
    EXPECT_LE(ours, theirs + 1.0) << c.name;
    // On a steady vowel the measure reads the cross-synthesis near 1.3 dB; on speech it
    // reads it higher (frames in passing between sounds), so the plain bound is the vowel's.
    if (c.name == std::string("steady vowel")) {
      EXPECT_LE(ours, 1.85);
    }
  }
}

// mda-lv2's TalkBox (Debian's mda-lv2, run by lilv-utils' lv2apply) on the voice in the
// left channel and the carrier in the right (its "carrier" control at 0: the carrier on
// the right), as both channels of what it gives back.
std::vector<float> throughMdaTalkBox(const std::vector<float>& voice, const std::vector<float>& carrier,
                                     int rate, std::vector<float>* right) {
  std::vector<float> stereo(voice.size() * 2);
  for (std::size_t t = 0; t < voice.size(); ++t) {
    stereo[2 * t] = voice[t];
    stereo[2 * t + 1] = carrier[t % carrier.size()];
  }
  const std::string in = scratchPath(".wav"), out = scratchPath(".wav");
  writeWav(in, stereo, rate, 2);
  const ProcessResult r = runProcess({"/usr/bin/lv2apply", "-i", in, "-o", out, "-c", "carrier", "0", "-c", "wet", "1",
                                      "-c", "dry", "0", "http://drobilla.net/plugins/mda/TalkBox"},
                                     std::chrono::seconds(60), {"LV2_PATH=/usr/lib/lv2"});
  std::remove(in.c_str());
  EXPECT_EQ(r.exitStatus, 0) << "lv2apply and mda-lv2's TalkBox (scripts/install-deps test): " << r.err;
  std::vector<float> left;
  if (r.exitStatus == 0) {
    const WavData w = readWav(out);
    EXPECT_EQ(w.channels, 2);
    for (std::size_t t = 0; w.channels == 2 && 2 * t + 1 < w.samples.size(); ++t) {
      left.push_back(w.samples[2 * t]);
      right->push_back(w.samples[2 * t + 1]);
    }
  }
  std::remove(out.c_str());
  return left;
}

double rmsDb(const std::vector<float>& x) {
  double s = 0.0;
  for (float v : x) s += static_cast<double>(v) * v;
  return 10.0 * std::log10(std::max(1e-30, s / static_cast<double>(std::max<std::size_t>(1, x.size()))));
}

TEST(InstrumentMends, FormantsThroughASawtoothCarrierComeThroughNoWorseThanThroughMdaTalkBox) {
  const double rate = 22050.0;
  const double sawPeriod = 225.0;  // 98 Hz at 22.05 kHz, in whole samples
  for (const FormantCase& c : formantCases(rate)) {
    const std::vector<float> saw = sawtooth(c.voice.size(), rate / sawPeriod, rate, 0.5);
    std::vector<float> right;
    const std::vector<float> peer = throughMdaTalkBox(c.voice, saw, static_cast<int>(rate), &right);
    ASSERT_EQ(peer.size(), c.voice.size()) << c.name;
    // What came back is what it should be before its figure counts: the same on both
    // channels, at a level near the voice's, and at the carrier's pitch (carrier and voice
    // swapped would give the voice's pitch through the saw's envelope).
    EXPECT_EQ(peer, right) << c.name;
    EXPECT_NEAR(rmsDb(peer), rmsDb(c.voice), 12.0) << c.name;
    EXPECT_GT(sound_measures::correlationAt(peer, static_cast<std::size_t>(sawPeriod), kFormantsFrom), 0.8) << c.name;
    // Its delay (its analysis frame and overlap-add), from the loudness the two share.
    const std::size_t lag = sound_measures::envelopeLag(c.voice, peer, 4096);
    std::vector<float> aligned(peer.begin() + static_cast<std::ptrdiff_t>(lag), peer.end());
    aligned.resize(c.voice.size(), 0.0f);
    const std::vector<float> out = throughTheCarrier(c.voice, saw);
    // Over the whole band, and below 4 kHz, where the formants are: the whole band also
    // counts the deep valleys above them, where the TalkBox's envelope strays furthest.
    for (const double top : {0.0, 4000.0}) {
      const double theirs = sound_measures::formantDistanceDb(c.voice, aligned, rate, 30, 1024, kFormantsFrom, top);
      const double ours = sound_measures::formantDistanceDb(c.voice, out, rate, 30, 1024, kFormantsFrom, top);
      std::fprintf(stderr, "formant distance through a sawtooth carrier, %s, to %.0f Hz: %.2f dB (mda TalkBox "
                   "%.2f dB at its delay of %zu samples)\n", c.name, top > 0.0 ? top : rate / 2, ours, theirs, lag);
      EXPECT_GT(theirs, 0.0) << c.name;
      EXPECT_LE(ours, theirs + 0.25) << c.name << " to " << top << " Hz";
    }
  }
}

}  // namespace
