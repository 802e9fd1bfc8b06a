// vokari-render as a file tool, the program itself: output aligned with the input and of
// its length (the live timing on request), the format by OUTPUT's extension, the files it
// refuses (the input itself, a read-only file) with nothing left behind, a symbolic link
// written through, a truthful summary; and the instrument played from a MIDI file over a
// steady vowel, measured by a plain DFT: cents per note, level across C2 ... C7, DC, the
// release by note-off and a chord.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/envelope.h"
#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/test_files.h"
#include "tests/support/tone_measure.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;
using tone_measure::cents;
using tone_measure::noteHz;
using tone_measure::peakNear;
using tone_measure::windowedMagnitude;

// Speech, vowel and silence inputs are all written at this rate, and seconds are turned into
// sample positions with it; only the sawtooth carrier uses another one.
constexpr int kRate = 22050;
using Bytes = std::vector<std::uint8_t>;

using tone_measure::db;
using tone_measure::rms;

// GoogleTest builds a new fixture object for each test, so each one works in its own directory and
// the file names reused between tests cannot collide.
class RenderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique suffix over the X's in place, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/vokari-render-files-XXXXXX";
    dir = mkdtemp(pattern);
  }
  // This runs even when an ASSERT has ended the test early. With -f, rm also takes the read-only
  // file without asking, and it removes symbolic links without following them.
  void TearDown() override { runProcess({"/bin/rm", "-rf", dir}); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // The arguments are taken by value because the program's path is put in front of them, where
  // runProcess expects the executable.
  ProcessResult render(std::vector<std::string> args) {
    args.insert(args.begin(), builtProgram("vokari-render"));
    return runProcess(args, 120s);
  }
  std::string dir;
};

TEST_F(RenderFiles, AlignedOutputHasTheInputsLengthAndFollowsItsEnvelopeAtLagZero) {
  const std::vector<float> speech = loadSpeech("hts1a", kRate);
  writeWav(path("speech.wav"), speech, kRate);
  // Here block is the block size in samples that the options lead to, and liveLag is the delay of
  // the live output counted in such blocks.
  struct Case { std::vector<std::string> options; std::size_t block, liveLag; };
  // In samples the expected live delays are 2 * 1024 = 2048, 1 * 2048 = 2048 and 2 * 300 = 600,
  // which is 4, 4 and about 1.17 envelope blocks of 512.
  const Case cases[] = {{{}, 1024, 2}, {{"--direct"}, 2048, 1}, {{"--block=300"}, 300, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> a = c.options;
    a.insert(a.end(), {"--quiet", path("speech.wav"), path("aligned.wav")});
    ASSERT_EQ(render(a).exitStatus, 0);
    std::vector<std::string> l = c.options;
    l.insert(l.end(), {"--quiet", "--live-timing", path("speech.wav"), path("live.wav")});
    ASSERT_EQ(render(l).exitStatus, 0);
    const std::vector<float> aligned = readWav(path("aligned.wav")).samples;
    const std::vector<float> live = readWav(path("live.wav")).samples;
    EXPECT_EQ(aligned.size(), speech.size());
    // The live output is expected in whole blocks, so the length is rounded up: 1000 samples in
    // blocks of 300 would give (1000 + 299) / 300 = 4 blocks, or 1200 samples.
    EXPECT_EQ(live.size(), (speech.size() + c.block - 1) / c.block * c.block);
    // Envelopes in blocks of 512 samples: the aligned output's matches the input's at
    // lag 0; the live one's lags by its delay.
    const auto in = blockLogEnergies(speech, 0, 512);
    const EnergyLag al = bestEnergyLag(in, blockLogEnergies(aligned, 0, 512), 12);
    EXPECT_EQ(al.lag, 0u);
    EXPECT_GT(al.correlation, 0.8);
    const EnergyLag ll = bestEnergyLag(in, blockLogEnergies(live, 0, 512), 12);
    // The measured lag is a whole number of envelope blocks while the delay need not be, hence the
    // tolerance of one: for 600 samples, 1.17 accepts a lag of 1 or 2.
    EXPECT_NEAR(static_cast<double>(ll.lag), c.liveLag * c.block / 512.0, 1.0);
    std::fprintf(stderr, "aligned %s: lag %zu (r = %.3f); live: lag %zu blocks of 512\n",
                 ::testing::PrintToString(c.options).c_str(), al.lag, al.correlation, ll.lag);
  }
}

TEST_F(RenderFiles, TheFormatFollowsTheExtension) {
  const std::vector<float> speech = loadSpeech("hts1a", kRate);
  writeWav(path("speech.wav"), speech, kRate);
  // A render to float WAV is the yardstick for the other formats. Each case renders the input
  // again, so a tolerance of zero also demands that two runs give identical samples.
  ASSERT_EQ(render({"--quiet", path("speech.wav"), path("reference.wav")}).exitStatus, 0);
  const std::vector<float> reference = readWav(path("reference.wav")).samples;
  struct Case { std::string name; int major, subtype; double tolerance; };
  // A tolerance below zero selects the envelope comparison. For 24-bit FLAC, 1 / (1 << 22) is two
  // quantisation steps of 1 / (1 << 23); the float formats must return the reference exactly.
  const Case cases[] = {
      {"out.wav", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 0.0},
      {"OUT.WAV", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 0.0},
      {"out.flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24, 1.0 / (1 << 22)},
      {"out.aiff", SF_FORMAT_AIFF, SF_FORMAT_FLOAT, 0.0},
      {"out.ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, -1.0},   // lossy: the envelope only
      {"out.data", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 0.0},    // any other name: WAV
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = render({"--quiet", path("speech.wav"), path(c.name)});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // libsndfile wants the format field to be zero when a file is opened for reading, so the
    // structure is cleared for each case.
    SF_INFO info = {};
    SNDFILE* f = sf_open(path(c.name).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    // libsndfile packs the container and the sample encoding into one integer; the two masks take
    // them apart so that each is checked by itself.
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype);
    EXPECT_EQ(info.samplerate, kRate);
    const std::vector<float> got = readWav(path(c.name)).samples;
    // This has to be an ASSERT: the loop below indexes both vectors up to the size of one of them.
    ASSERT_EQ(got.size(), reference.size());
    if (c.tolerance >= 0.0) {
      double worst = 0.0;
      for (std::size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::fabs(double(got[i]) - reference[i]));
      EXPECT_LE(worst, c.tolerance);
    } else {
      // Vorbis does not keep sample values, so a good file is recognised by its loudness contour,
      // unshifted and closely correlated with that of the reference.
      const EnergyLag e = bestEnergyLag(blockLogEnergies(reference, 0, 512), blockLogEnergies(got, 0, 512), 4);
      EXPECT_EQ(e.lag, 0u);
      EXPECT_GT(e.correlation, 0.95);
    }
  }
}

TEST_F(RenderFiles, TheInputItselfAndReadOnlyFilesAreRefusedWithNothingLost) {
  const std::vector<float> speech = loadSpeech("hts1a", kRate);
  writeWav(path("in.wav"), speech, kRate);
  const std::string original = fileBytes(path("in.wav"));
  // The hard link is a second name for the same file and the symbolic link leads to it, so
  // comparing path strings would miss both. The relative link target is resolved from the
  // directory that holds the link.
  ASSERT_EQ(link(path("in.wav").c_str(), path("hard.wav").c_str()), 0);
  ASSERT_EQ(symlink("in.wav", path("soft.wav").c_str()), 0);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before chmod takes the write permission away.
  std::ofstream(path("locked.wav")) << "keep me";
  ASSERT_EQ(chmod(path("locked.wav").c_str(), 0444), 0);
  struct Case { std::vector<std::string> args; std::string line; };
  // The figures of the last message follow from dividing periods by the factor: 40 / 0.01 = 4000
  // and 512 / 0.01 = 51200. The limits are 40 / 512 = 0.078125, where the shortest period becomes
  // 512, and 512 / 40 = 12.8, where the longest becomes 40.
  const Case cases[] = {
      {{path("in.wav"), path("in.wav")},
       "vokari-render: '" + path("in.wav") + "' is the input file itself; choose another OUTPUT\n"},
      {{path("in.wav"), path("hard.wav")},
       "vokari-render: '" + path("hard.wav") + "' is the input file '" + path("in.wav") +
           "' itself; choose another OUTPUT\n"},
      {{path("in.wav"), path("soft.wav")},
       "vokari-render: '" + path("soft.wav") + "' is the input file '" + path("in.wav") +
           "' itself; choose another OUTPUT\n"},
      {{"--analysis=" + path("in.wav"), path("in.wav"), path("out.wav")},
       "vokari-render: '" + path("in.wav") + "' is the input file itself; choose another --analysis file\n"},
      {{path("in.wav"), path("locked.wav")},
       "vokari-render: cannot create '" + path("locked.wav") + "': the file is read-only\n"},
      {{"--pitch-factor=0.01", path("in.wav"), path("out.wav")},
       "vokari-render: --pitch-factor=0.01: the periods the detector finds (40 to 512 samples) would "
       "become 4000 to 51200 samples, all outside its range; with frames of 2048 samples the pitch "
       "factor must be from 0.078125 to 12.8; see vokari-render --help\n"},
  };
  // Taken once all the prepared files exist, so any name that appears later, such as out.wav or a
  // leftover temporary file, makes the comparison in the loop fail.
  const std::set<std::string> before = directoryEntries(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ProcessResult r = render(c.args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err, c.line);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(directoryEntries(dir), before);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of two whole sound
    // files.
    EXPECT_TRUE(fileBytes(path("in.wav")) == original);
    EXPECT_EQ(fileBytes(path("locked.wav")), "keep me");
  }
  // The word struct is needed because stat is also the name of a function. lstat describes the
  // link itself; stat would follow it and report the regular file behind it.
  struct stat st {};
  ASSERT_EQ(lstat(path("soft.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(RenderFiles, ASymbolicLinkWritesItsTarget) {
  writeWav(path("in.wav"), loadSpeech("hts1a", kRate), kRate);
  ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0755), 0);
  std::ofstream(path("elsewhere/take.wav")) << "an older take";
  // One link is relative with an existing target, the other absolute with a target that does not
  // exist yet, so the program must both overwrite and create through a link.
  ASSERT_EQ(symlink("elsewhere/take.wav", path("take.wav").c_str()), 0);
  ASSERT_EQ(symlink(path("elsewhere/new.wav").c_str(), path("new.wav").c_str()), 0);  // dangling
  for (const std::string& name : {std::string("take.wav"), std::string("new.wav")}) {
    SCOPED_TRACE(name);
    ProcessResult r = render({"--quiet", path("in.wav"), path(name)});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(lstat(path(name).c_str(), &st), 0);
    // Output that was written to a temporary file and then renamed onto the link's own path would
    // replace the link with a regular file; this check catches that.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readWav(path("elsewhere/" + name)).samples.size(), readWav(path("in.wav")).samples.size());
  }
  // Listing the target directory shows that both targets are there and that no working file stayed
  // beside them.
  EXPECT_EQ(directoryEntries(path("elsewhere")), (std::set<std::string>{"new.wav", "take.wav"}));
}

// The summary counts the frames over the input and calls a frame voiced when the
// detector found a pitch, whatever a MIDI file plays over it.
TEST_F(RenderFiles, TheSummaryAgreesWithTheOutput) {
  // 500 samples are less than one default block of 1024, so the input counts as a single frame,
  // and the output must still be cut to 500 samples.
  writeWav(path("silence.wav"), std::vector<float>(500, 0.0f), kRate);
  // A note-on for key 60 without any note-off: the note is held throughout, yet it must neither
  // count as voiced nor be heard over a silent voice.
  writeMidiFile(path("note.mid"), 0x01F4, {{0.0, {0x90, 60, 100}}});
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--midi=" + path("note.mid")},
        std::vector<std::string>{"--midi=" + path("note.mid"), "--excitation=instrument"}}) {
    SCOPED_TRACE(::testing::PrintToString(extra));
    std::vector<std::string> args = extra;
    args.insert(args.end(), {path("silence.wav"), path("out.wav")});
    ProcessResult r = render(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // summary is left open.
    EXPECT_EQ(r.err.rfind("vokari-render: 1 frames, 0.0% voiced, ", 0), 0u) << r.err;
    const std::vector<float> out = readWav(path("out.wav")).samples;
    EXPECT_EQ(out.size(), 500u);
    for (float v : out) ASSERT_EQ(v, 0.0f);
  }
}

// Notes 36 ... 96 from a MIDI file, each held 0.7 s and released by a note-off, over a
// steady vowel at -19.9 dB: each in tune within 3 cents, all within 1 dB of their mean,
// DC 60 dB below the RMS, and silence after each release.
TEST_F(RenderFiles, InstrumentNotesFromAMidiFileInTuneAndLevel) {
  const double hold = 0.7, gap = 0.3;
  std::vector<std::pair<double, Bytes>> events;
  std::vector<int> notes;
  // 61 notes, each in a slot of 0.7 + 0.3 = 1 s beginning at 0.1 s, so t ends near 61.1 and the
  // vowel of about 61.6 s outlasts the last release.
  for (int n = 36; n <= 96; ++n) notes.push_back(n);
  double t = 0.1;
  for (int n : notes) {
    events.push_back({t, {0x90, static_cast<std::uint8_t>(n), 96}});
    events.push_back({t + hold, {0x80, static_cast<std::uint8_t>(n), 64}});
    t += hold + gap;
  }
  writeMidiFile(path("scale.mid"), 0x01F4, events);
  const double seconds = t + 0.5;
  writeWav(path("vowel.wav"), tone_measure::steadyVowel(kRate, seconds), kRate);
  ProcessResult r = render({"--quiet", "--excitation=instrument", "--midi=" + path("scale.mid"),
                            path("vowel.wav"), path("sung.wav")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<float> out = readWav(path("sung.wav")).samples;
  // The measurements below read through raw pointers with no bounds check, so a wrong length must
  // stop the test here.
  ASSERT_EQ(out.size(), static_cast<std::size_t>(seconds * kRate));
  std::vector<double> levels;
  // The worst values start far below any expected measurement, so that the first note replaces
  // them.
  double worstCents = 0.0, worstDc = -400.0, worstRelease = -400.0;
  // The clock starts again and advances by the same additions as when the events were written,
  // which keeps each window on its own note.
  t = 0.1;
  for (int n : notes) {
    SCOPED_TRACE("note " + std::to_string(n));
    // The held note, its first 0.2 s aside (the attack and the last frame of the one
    // before).
    const std::size_t from = static_cast<std::size_t>((t + 0.2) * kRate);
    const std::size_t len = static_cast<std::size_t>((hold - 0.2) * kRate);
    const float* x = out.data() + from;
    const double level = rms(x, len);
    // The DC and release figures are ratios to this level, so a silent note has to end the test
    // before the divisions.
    ASSERT_GT(level, 0.0);
    const double c = cents(peakNear(x, len, noteHz(n), kRate), noteHz(n));
    // Averaging over whole periods matters because a partial period would leave a remainder that
    // looks like DC.
    const double dc = db(std::fabs(tone_measure::meanOverWholePeriods(x, len, noteHz(n), kRate)) / level);
    // After the release, before the next note's first block (which the cross-fade
    // brings in up to a block early).
    const std::size_t quiet = static_cast<std::size_t>((t + hold + 0.12) * kRate);
    const double after = db(rms(out.data() + quiet, static_cast<std::size_t>(0.12 * kRate)) / level);
    EXPECT_NEAR(c, 0.0, 3.0);
    EXPECT_LT(dc, -60.0);
    EXPECT_LT(after, -60.0);
    levels.push_back(db(level));
    worstCents = std::max(worstCents, std::fabs(c));
    worstDc = std::max(worstDc, dc);
    worstRelease = std::max(worstRelease, after);
    t += hold + gap;
  }
  const tone_measure::LevelSpread spread = tone_measure::levelSpread(levels);
  // Both limits are taken from the mean, so the loudest and the quietest note may lie almost 2 dB
  // apart.
  EXPECT_LT(spread.hi - spread.mean, 1.0);
  EXPECT_LT(spread.mean - spread.lo, 1.0);
  std::fprintf(stderr,
               "vokari-render --excitation=instrument, MIDI notes 36-96 over a -19.9 dB vowel: worst "
               "%.4f cents, level %.2f dB (%.2f ... %.2f), worst DC %.1f dB below the RMS, after "
               "each note-off at most %.1f dB\n",
               worstCents, spread.mean, spread.lo, spread.hi, -worstDc, worstRelease);
}

// --carrier: a 220 Hz sawtooth at 44100 Hz (resampled to the voice's 22050) shaped by
// real speech: the output has the speech's length, repeats at 220 Hz and follows the
// speech's envelope at lag 0; a carrier that cannot be read is refused with one line.
TEST_F(RenderFiles, ACarrierFileShapedByTheVoice) {
  const std::vector<float> speech = loadSpeech("hts1a", kRate);
  writeWav(path("speech.wav"), speech, kRate);
  // One second holds exactly 220 periods of the sawtooth, although a single period is about 200.45
  // samples, so the loop joins without a jump in phase.
  std::vector<float> saw(44100);  // one second: looped
  for (std::size_t i = 0; i < saw.size(); ++i) {
    // The phase p runs from 0 up to but not including 1, and 2p - 1 maps it to a ramp from -0.3
    // towards 0.3.
    const double p = std::fmod(220.0 * static_cast<double>(i) / 44100.0, 1.0);
    saw[i] = static_cast<float>(0.3 * (2.0 * p - 1.0));
  }
  writeWav(path("saw.wav"), saw, 44100);
  ProcessResult r = render({"--quiet", "--carrier=" + path("saw.wav"), path("speech.wav"), path("out.wav")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const WavData d = readWav(path("out.wav"));
  EXPECT_EQ(d.rate, kRate);
  ASSERT_EQ(d.samples.size(), speech.size());
  const double f = tone_measure::frequencyByPhase(d.samples.data(), d.samples.size(), 220.0, kRate);
  // Two cents at 220 Hz are about 0.25 Hz, so an error in resampling the carrier would show up
  // here as a wrong pitch.
  EXPECT_NEAR(cents(f, 220.0), 0.0, 2.0);
  const EnergyLag e = bestEnergyLag(blockLogEnergies(speech, 0, 512), blockLogEnergies(d.samples, 0, 512), 8);
  EXPECT_EQ(e.lag, 0u);
  EXPECT_GT(e.correlation, 0.8);
  std::fprintf(stderr, "vokari-render --carrier (220 Hz saw at 44100 Hz) over speech: %.3f cents, envelope r = %.3f at lag %zu\n",
               cents(f, 220.0), e.correlation, e.lag);

  // This file exists but holds no audio, so the loop covers a carrier that cannot be opened and
  // one that cannot be decoded.
  std::ofstream(path("bad.wav")) << "not a sound";
  for (const std::string& bad : {path("missing.wav"), path("bad.wav")}) {
    ProcessResult b = render({"--carrier=" + bad, path("speech.wav"), path("out2.wav")});
    EXPECT_EQ(b.exitStatus, 2);
    // Only the start is fixed, because the reason after the colon may differ between the two
    // failures; the newline count then makes sure that it stays on one line.
    EXPECT_EQ(b.err.rfind("vokari-render: cannot read carrier file '" + bad + "': ", 0), 0u) << b.err;
    EXPECT_EQ(std::count(b.err.begin(), b.err.end(), '\n'), 1);
    EXPECT_FALSE(fileExists(path("out2.wav")));
  }
}

// A three-note chord from a MIDI file with --voices=3: three fundamentals; each release
// (note-off) removes its own.
TEST_F(RenderFiles, AChordFromAMidiFile) {
  const int notes[3] = {48, 55, 64};
  // The keys are released in the order 64, 48, 55, which is not the order of their note-ons, so
  // each note-off must be matched to its voice by key number.
  writeMidiFile(path("chord.mid"), 0x01F4, {{0.1, {0x90, 48, 90}}, {0.1, {0x90, 55, 90}}, {0.1, {0x90, 64, 90}},
                                {1.6, {0x80, 64, 0}}, {2.6, {0x80, 48, 0}}, {3.6, {0x80, 55, 0}}});
  writeWav(path("vowel.wav"), tone_measure::steadyVowel(kRate, 4.2), kRate);
  ProcessResult r = render({"--quiet", "--excitation=instrument", "--voices=3", "--midi=" + path("chord.mid"),
                            path("vowel.wav"), path("chord.wav")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<float> out = readWav(path("chord.wav")).samples;
  // Stretches: all three, then 48 + 55, then 55 alone, then none.
  const struct { double from, to; bool sounding[3]; } stretches[] = {
      {0.4, 1.5, {true, true, true}}, {1.9, 2.5, {true, true, false}},
      {2.9, 3.5, {false, true, false}}, {3.9, 4.15, {false, false, false}}};
  double reference = 0.0;
  for (const auto& s : stretches) {
    SCOPED_TRACE(s.from);
    const std::size_t a = static_cast<std::size_t>(s.from * kRate), len = static_cast<std::size_t>((s.to - s.from) * kRate);
    double m[3];
    // Dividing by the length makes stretches of different duration comparable: the first lasts 1.1
    // s, the last only 0.25 s.
    for (int i = 0; i < 3; ++i) m[i] = windowedMagnitude(out.data() + a, len, noteHz(notes[i]), kRate) / len;
    // Set in the first stretch only, from the strongest of the three notes; later stretches are
    // measured against the same value, so a release shows as a real drop.
    if (reference == 0.0) reference = *std::max_element(m, m + 3);
    ASSERT_GT(reference, 0.0);
    for (int i = 0; i < 3; ++i) {
      // The two limits lie 30 dB apart, so no magnitude can pass both as a sounding and as a
      // released note.
      if (s.sounding[i]) EXPECT_GT(db(m[i] / reference), -30.0) << notes[i];
      else EXPECT_LT(db(m[i] / reference), -60.0) << notes[i];
    }
    std::fprintf(stderr, "chord %.1f-%.1f s: C3 %.1f dB, G3 %.1f dB, E4 %.1f dB\n", s.from, s.to,
                 db(m[0] / reference), db(m[1] / reference), db(m[2] / reference));
  }
}

}  // namespace
