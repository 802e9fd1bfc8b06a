// The pitch tracker and the formant analysis against Praat on real speech (Debian's codec2
// recordings and its 16 kHz reading): Praat's "To Pitch (ac)" and "To Formant (burg)" with
// their standard settings run on the very samples the tracker sees, and the two are
// compared frame by frame at Praat's own frame times. Prints the figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"
#include "dsp/formants.h"
#include "dsp/lpc.h"
#include "dsp/pitch_tracker.h"

namespace {

// One row of the table the script writes. A zero in f0, f1 or f2 means Praat gave no value there,
// so f0 == 0 stands for an unvoiced frame.
struct PraatFrame {
  double time, f0, f1, f2;
};

// Praat's pitch and formants of `samples` at `rate`, one row per pitch frame.
std::vector<PraatFrame> praatAnalysis(const std::vector<float>& samples, int rate) {
  const std::string wav = scratchPath(".wav");
  const std::string script = scratchPath(".praat");
  const std::string table = scratchPath(".txt");
  writeWav(wav, samples, rate);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before Praat is started on it. The script asks the formant object for values at the
  // pitch object's frame times, so each row describes one instant. Undefined values become 0
  // because text in their place would stop the numeric extraction below at that row.
  std::ofstream(script) << "sound = Read from file: \"" << wav << "\"\n"
                        << "pitch = To Pitch (ac): 0, 75, 15, \"no\", 0.03, 0.45, 0.01, 0.35, 0.14, 600\n"
                        << "selectObject: sound\n"
                        << "formant = To Formant (burg): 0, 5, 5500, 0.025, 50\n"
                        << "selectObject: pitch\n"
                        << "n = Get number of frames\n"
                        << "for i to n\n"
                        << "  selectObject: pitch\n"
                        << "  t = Get time from frame number: i\n"
                        << "  f = Get value in frame: i, \"Hertz\"\n"
                        << "  if f = undefined\n    f = 0\n  endif\n"
                        << "  selectObject: formant\n"
                        << "  f1 = Get value at time: 1, t, \"hertz\", \"linear\"\n"
                        << "  f2 = Get value at time: 2, t, \"hertz\", \"linear\"\n"
                        << "  if f1 = undefined\n    f1 = 0\n  endif\n"
                        << "  if f2 = undefined\n    f2 = 0\n  endif\n"
                        << "  appendFileLine: \"" << table << "\", fixed$(t, 9), \" \", fixed$(f, 6), \" \", "
                        << "fixed$(f1, 6), \" \", fixed$(f2, 6)\n"
                        << "endfor\n";
  const ProcessResult r = runProcess({"/usr/bin/praat", "--run", script}, std::chrono::seconds(120));
  std::vector<PraatFrame> frames;
  // If Praat wrote no table, the stream fails to open, the loop reads nothing and the result is
  // empty, which compare() reports.
  std::ifstream in(table);
  PraatFrame f{};
  while (in >> f.time >> f.f0 >> f.f1 >> f.f2) frames.push_back(f);
  std::remove(wav.c_str());
  std::remove(script.c_str());
  std::remove(table.c_str());
  // A non-fatal check, since the ASSERT macros cannot be used in a function that returns a value.
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  return frames;
}

// Holds counts, not percentages, so that add() can pool recordings with every frame weighing the
// same. within5 and octave are shares of bothVoiced, voicingSame is a share of frames.
struct Agreement {
  int frames = 0, bothVoiced = 0, within5 = 0, octave = 0, voicingSame = 0;
  // The frame analysis' own detector (2048-sample frames at the same centres), for the record.
  int detectorBoth = 0, detectorWithin5 = 0, detectorVoicingSame = 0;
  // Relative errors, kept one by one because a pooled median cannot be worked out from the medians
  // of the recordings.
  std::vector<double> f1Error, f2Error;
  void add(const Agreement& o) {
    frames += o.frames;
    bothVoiced += o.bothVoiced;
    within5 += o.within5;
    octave += o.octave;
    voicingSame += o.voicingSame;
    detectorBoth += o.detectorBoth;
    detectorWithin5 += o.detectorWithin5;
    detectorVoicingSame += o.detectorVoicingSame;
    f1Error.insert(f1Error.end(), o.f1Error.begin(), o.f1Error.end());
    f2Error.insert(f2Error.end(), o.f2Error.begin(), o.f2Error.end());
  }
};

// Takes a copy, since sorting reorders it. An even count gives the upper of the two middle values:
// 1, 2, 3, 4 gives 3. Empty input gives NaN, which fails the EXPECT_LE checks at the end, so
// having no formant frames cannot pass.
double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Agreement compare(const std::string& name, const std::vector<float>& samples, int rate) {
  const std::vector<PraatFrame> praat = praatAnalysis(samples, rate);
  Agreement a;
  // Guards front(), back() and the division by size() - 1 below. The zero counts returned add
  // nothing to the total, and the other recordings still run.
  if (praat.size() < 10) {
    ADD_FAILURE() << name << ": Praat gave " << praat.size() << " frames";
    return a;
  }
  // Mean spacing taken from the two end rows, so that firstTime + i * step lands on Praat's first
  // and last frame and f0[i] pairs with praat[i].
  const double step = (praat.back().time - praat.front().time) / (praat.size() - 1);
  std::vector<double> f0(praat.size());
  EXPECT_TRUE(trackPitch(samples.data(), static_cast<long>(samples.size()), rate, PitchSettings{},
                         praat.front().time, step, static_cast<int>(praat.size()), f0.data()));
  FormantAnalysis formants;
  EXPECT_TRUE(formants.configure(rate, FormantAnalysisSettings{}));
  // The peak of the whole recording, not of the window, goes to every formant frame.
  const double peak = signalPeak(samples.data(), static_cast<long>(samples.size()));
  std::vector<float> window(static_cast<std::size_t>(formants.inputLength()));
  std::vector<float> frame(2048), r(2048);
  for (std::size_t i = 0; i < praat.size(); ++i) {
    const PraatFrame& p = praat[i];
    const double mine = f0[i];
    {
      // Sample k is centred at (k + 0.5) / rate, and the middle of 2048 samples lies 1023.5 after
      // the first. At 0.1 s and 22050 Hz, first is 2205 - 0.5 - 1023.5 = 1181.
      const long first = std::lround(p.time * rate - 0.5 - 1023.5);
      for (std::size_t j = 0; j < frame.size(); ++j) {
        const long k = first + static_cast<long>(j);
        // Near the ends the frame reaches outside the recording, where first may be negative;
        // zeros fill those places.
        frame[j] = k >= 0 && k < static_cast<long>(samples.size()) ? samples[static_cast<std::size_t>(k)] : 0.0f;
      }
      const float lag = autocorrelatePitch(frame.data(), 2048, r.data());
      // The lag is in samples: 147 at 22050 Hz is 150 Hz. A lag of zero or less counts as
      // unvoiced.
      const double detector = lag > 0 ? rate / lag : 0.0;
      a.detectorVoicingSame += (detector > 0.0) == (p.f0 > 0.0);
      if (detector > 0.0 && p.f0 > 0.0) {
        ++a.detectorBoth;
        a.detectorWithin5 += std::fabs(detector - p.f0) / p.f0 < 0.05;
      }
    }
    ++a.frames;
    // Two unvoiced frames agree as well as two voiced ones.
    a.voicingSame += (mine > 0.0) == (p.f0 > 0.0);
    if (mine > 0.0 && p.f0 > 0.0) {
      ++a.bothVoiced;
      a.within5 += std::fabs(mine - p.f0) / p.f0 < 0.05;
      // More than half an octave off in either direction: 200 against 100 Hz gives 1 and counts,
      // 130 against 100 gives about 0.38 and does not. Both values must be positive for the
      // logarithm.
      a.octave += std::fabs(std::log2(mine / p.f0)) > 0.5;
    }
    // Praat alone decides which frames are compared; the tracker's own voicing plays no part.
    if (p.f0 > 0.0 && p.f1 > 0.0 && p.f2 > 0.0) {
      const double centre = p.time * rate - 0.5;
      // The same centring as above for a window of any length; rounding moves it by at most half a
      // sample.
      const long start = std::lround(centre - 0.5 * (formants.inputLength() - 1));
      for (std::size_t j = 0; j < window.size(); ++j) {
        const long k = start + static_cast<long>(j);
        window[j] = k >= 0 && k < static_cast<long>(samples.size()) ? samples[static_cast<std::size_t>(k)] : 0.0f;
      }
      Formant out[5];
      const int n = formants.analyse(window.data(), peak, out, 5);
      // A formant that was not found counts as 100 % error, so leaving one out cannot improve the
      // median.
      a.f1Error.push_back(n >= 1 ? std::fabs(out[0].frequency - p.f1) / p.f1 : 1.0);
      a.f2Error.push_back(n >= 2 ? std::fabs(out[1].frequency - p.f2) / p.f2 : 1.0);
    }
  }
  std::printf("%-22s frames %4d, both voiced %4d: within 5%% %6.2f%%, octave errors %5.2f%%, "
              "voicing agrees %6.2f%%; F1 median error %5.2f%%, F2 %5.2f%%\n",
              name.c_str(), a.frames, a.bothVoiced, 100.0 * a.within5 / std::max(1, a.bothVoiced),
              100.0 * a.octave / std::max(1, a.bothVoiced), 100.0 * a.voicingSame / std::max(1, a.frames),
              100.0 * median(a.f1Error), 100.0 * median(a.f2Error));
  return a;
}

TEST(PraatAgreement, RealSpeech) {
  Agreement all;
  for (const char* name : {"hts1a", "hts2a", "morig", "forig", "kristoff", "vk5qi", "big_dog", "ve9qrp_10s"})
    all.add(compare(name, loadSpeech(name, 22050), 22050));
  all.add(compare("speech_orig_16k", loadSoundFile("/usr/share/codec2/raw/speech_orig_16k.wav", 16000), 16000));
  // Fatal, so the divisions below are never reached with a zero count; frames is at least
  // bothVoiced.
  ASSERT_GT(all.bothVoiced, 1000);
  // Shares are taken over all recordings together, so a long recording weighs more than a short
  // one.
  const double within = static_cast<double>(all.within5) / all.bothVoiced;
  const double octave = static_cast<double>(all.octave) / all.bothVoiced;
  const double voicing = static_cast<double>(all.voicingSame) / all.frames;
  std::printf("all: %d frames, %d both voiced: within 5%% %.2f%% (goal >= 98%%), octave errors %.2f%% "
              "(goal < 1%%), voicing agrees %.2f%% (goal >= 95%%); F1 median error %.2f%%, F2 %.2f%% "
              "(goal <= 5%%)\n",
              all.frames, all.bothVoiced, 100 * within, 100 * octave, 100 * voicing,
              100 * median(all.f1Error), 100 * median(all.f2Error));
  std::printf("the frame analysis' own detector at the same frames: %d both voiced, within 5%% %.2f%%, voicing "
              "agrees %.2f%%\n",
              all.detectorBoth, 100.0 * all.detectorWithin5 / std::max(1, all.detectorBoth),
              100.0 * all.detectorVoicingSame / all.frames);
  // The tracker is there because it does better than the detector against the peer.
  EXPECT_GT(within, static_cast<double>(all.detectorWithin5) / std::max(1, all.detectorBoth));
  EXPECT_GE(within, 0.98);
  EXPECT_LT(octave, 0.01);
  EXPECT_GE(voicing, 0.95);
  EXPECT_LE(median(all.f1Error), 0.05);
  EXPECT_LE(median(all.f2Error), 0.05);
}

}  // namespace
