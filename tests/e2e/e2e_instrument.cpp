// The instrument live: vokari under a private JACK server, real speech played into its
// input and its output recorded by our own JACK client, a JACK MIDI keyboard of our own
// playing it. Measured by a plain DFT: notes from C2 to C7 with --excitation=instrument
// in tune, at one level, without DC, released by note-off; a chord of three; and the
// --record file against what the JACK client recorded in the same run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/clients/jack_midi_sender.h"
#include "tests/support/deadlines.h"
#include "tests/support/jack_player.h"
#include "tests/support/midi_keys.h"
#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/tone_measure.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;
using tone_measure::cents;
using tone_measure::noteHz;
using tone_measure::peakNear;
using tone_measure::windowedMagnitude;

constexpr int kRate = 22050;
constexpr std::size_t kSkip = kRate / 2;  // the silence before the playback and the delay

using tone_measure::db;
using tone_measure::rms;

TEST(E2eInstrument, KeyboardNotesOverSpeechInTuneAndLevelAndTheRecordingIsWhatWasPlayed) {
  // Two seconds of real speech, played again for every note.
  std::vector<float> speech = loadSpeech("hts1a", kRate);
  speech.resize(std::min<std::size_t>(speech.size(), 2 * kRate));
  const std::string take = scratchPath(".take.wav");
  JackMidiSender keys;
  ASSERT_TRUE(keys.open("keys")) << "no JACK server: run under tests/env/headless";
  RunningProcess vokari({builtProgram("vokari"), "--excitation=instrument", "--voices=3", "--record=" + take},
                        drawingProgramEnv());
  ASSERT_TRUE(sendKeysToVokari({"m"})) << vokari.errSoFar();
  ASSERT_TRUE(vokari.waitForErr("using MIDI input as pitch\n", 10s)) << vokari.errSoFar();
  // For its first seconds vokari drops the blocks that queue while the first pictures are
  // drawn (so its delay starts at the design's); the notes are measured after that.
  std::this_thread::sleep_for(3500ms);

  std::vector<double> levels;
  double worstCents = 0.0, worstDc = -400.0, worstRelease = -400.0;
  std::vector<float> lastRecorded;
  for (int note = 36; note <= 96; note += 6) {
    SCOPED_TRACE("note " + std::to_string(note));
    key(keys, {0x90, static_cast<std::uint8_t>(note), 100});
    const std::vector<float> out = playAndRecord(speech);
    ASSERT_GT(out.size(), kSkip);
    const float* x = out.data() + kSkip;
    const std::size_t n = out.size() - kSkip;
    const double level = rms(x, n);
    ASSERT_GT(level, 0.0);
    // Over speech the loudness moves with the words: the phase drift of the note's
    // component tells its frequency where a spectral peak would follow the envelope.
    // The median over three stretches: a block the loaded machine could not answer in time
    // (a gap in the played stream) shifts the phase of one stretch, not the note's tuning.
    double stretch[3];
    for (int w = 0; w < 3; ++w)
      stretch[w] = cents(tone_measure::noteFrequencyByHarmonic(x + w * (n / 3), n / 3, noteHz(note), kRate),
                         noteHz(note));
    std::sort(stretch, stretch + 3);
    const double c = stretch[1];
    const double dc = db(std::fabs(tone_measure::meanOverWholePeriods(x, n, noteHz(note), kRate)) / level);
    // Tuning to 3 cents and DC 60 dB down need every block on time (a late block shifts a
    // stretch's phase and leaves part of a period in the mean): ordinary builds. A sanitizer
    // build, slower on a loaded machine, still plays the right note (within a quarter tone)
    // without a DC offset of its own.
    EXPECT_NEAR(c, 0.0, kHoldsDeadlines ? 3.0 : 50.0);
    EXPECT_LT(dc, kHoldsDeadlines ? -60.0 : -30.0);
    levels.push_back(db(level));
    worstCents = std::max(worstCents, std::fabs(c));
    worstDc = std::max(worstDc, dc);
    key(keys, {0x80, static_cast<std::uint8_t>(note), 64});  // note-off
    const std::vector<float> after = playAndRecord(speech);
    ASSERT_GT(after.size(), kSkip);
    const double released = db(rms(after.data() + kSkip, after.size() - kSkip) / level);
    EXPECT_LT(released, -60.0);
    worstRelease = std::max(worstRelease, released);
    lastRecorded = out;
  }
  const tone_measure::LevelSpread spread = tone_measure::levelSpread(levels);
  // One level within 1 dB in ordinary builds; within 6 dB where a late block may drop a
  // stretch (a note at another level than the rest, or silent, still fails).
  EXPECT_LT(spread.hi - spread.mean, kHoldsDeadlines ? 1.0 : 6.0);
  EXPECT_LT(spread.mean - spread.lo, kHoldsDeadlines ? 1.0 : 6.0);
  std::fprintf(stderr,
               "e2e_instrument: JACK keyboard over speech, notes 36-96 (every 6th): worst %.3f cents, "
               "level %.2f dB (%.2f ... %.2f), worst DC %.1f dB below the RMS, after note-off at most "
               "%.1f dB; speech at %.1f dB\n",
               worstCents, spread.mean, spread.lo, spread.hi, -worstDc, worstRelease, db(rms(speech.data(), speech.size())));

  // A chord of three: three fundamentals; each note-off removes its own.
  const int chord[3] = {48, 55, 64};
  for (int n : chord) key(keys, {0x90, static_cast<std::uint8_t>(n), 90});
  std::vector<float> out = playAndRecord(speech);
  double reference = 0.0;
  for (int released = -1; released < 3; ++released) {
    SCOPED_TRACE("released " + std::to_string(released + 1));
    if (released >= 0) {
      key(keys, {0x80, static_cast<std::uint8_t>(chord[released]), 0});
      out = playAndRecord(speech);
    }
    ASSERT_GT(out.size(), kSkip);
    double m[3];
    for (int i = 0; i < 3; ++i)
      m[i] = windowedMagnitude(out.data() + kSkip, out.size() - kSkip, noteHz(chord[i]), kRate);
    if (reference == 0.0) reference = *std::max_element(m, m + 3);
    ASSERT_GT(reference, 0.0);
    for (int i = 0; i < 3; ++i) {
      // A released note sinks to the floor of the consonants' noise and the other notes'
      // skirts (−37 … −67 dB, highest on a loaded machine), far below any sounding one
      // (the weakest at about −14 dB).
      if (i <= released) EXPECT_LT(db(m[i] / reference), -30.0) << chord[i];
      else EXPECT_GT(db(m[i] / reference), -20.0) << chord[i];
    }
    std::fprintf(stderr, "e2e_instrument: chord, %d released: C3 %.1f, G3 %.1f, E4 %.1f dB\n",
                 released + 1, db(m[0] / reference), db(m[1] / reference), db(m[2] / reference));
  }
  // The last recording once more, held for the comparison with the file.
  key(keys, {0x90, 60, 100});
  lastRecorded = playAndRecord(speech);

  ASSERT_TRUE(sendKeysToVokari({"q"}));
  const ProcessResult r = vokari.finish(15s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;

  // The file: channel 1 what vokari played, channel 2 what it heard. The JACK client's
  // last recording lies in it, sample for sample, with the speech beside it.
  const WavData file = readWav(take);
  ASSERT_EQ(file.channels, 2);
  EXPECT_EQ(file.rate, kRate);
  const std::size_t frames = file.samples.size() / 2;
  std::size_t first = 0;
  while (first < lastRecorded.size() && lastRecorded[first] == 0.0f) ++first;
  ASSERT_LT(first, lastRecorded.size());
  std::size_t found = 0, matches = 0;
  for (std::size_t o = 0; o + lastRecorded.size() <= frames; ++o) {
    if (std::memcmp(&file.samples[2 * (o + first)], &lastRecorded[first], sizeof(float)) != 0) continue;
    bool all = true;
    for (std::size_t i = 0; i < lastRecorded.size() && all; ++i)
      all = std::memcmp(&file.samples[2 * (o + i)], &lastRecorded[i], sizeof(float)) == 0;
    if (all) {
      found = o;
      ++matches;
    }
  }
  ASSERT_EQ(matches, 1u) << "the JACK client's recording is not in the file exactly once";
  // The input channel holds the speech the player sent in the same cycles.
  std::size_t start = 0;
  while (start < speech.size() && speech[start] == 0.0f) ++start;
  bool inputFound = false;
  for (std::size_t o = found; o + speech.size() <= frames && o < found + 4 * 4096 && !inputFound; ++o) {
    bool all = true;
    for (std::size_t i = start; i < speech.size() && all; ++i)
      all = std::memcmp(&file.samples[2 * (o + i) + 1], &speech[i], sizeof(float)) == 0;
    inputFound = all;
  }
  EXPECT_TRUE(inputFound);
  std::fprintf(stderr, "e2e_instrument: --record holds the JACK recording of %zu samples exactly, at %zu\n",
               lastRecorded.size(), found);
  unlink(take.c_str());
}

TEST(E2eInstrument, ARecordingThatCannotBeWrittenIsRefusedBeforeTheStream) {
  const ProcessResult r = runProcess({builtProgram("vokari"), "--record=/nonexistent-vokari-dir/take.wav"},
                                     20s, drawingProgramEnv());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("vokari: cannot record to '/nonexistent-vokari-dir/take.wav': "), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("RtApi"), std::string::npos) << r.err;  // no stream was opened
}

}  // namespace
