// vokari-render's command line: accepted forms, defaults per mode, and every refusal with
// the argument it names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "render/render_options.h"

namespace {

// Feeds literal argument lists to parseRenderOptions and checks the command, the option values and
// the exact wording of refusals. Argument lists go through parse, which builds argc and argv and
// returns all three results in a fresh Parsed, so values from one call cannot leak into the next.
// Pitch factors are judged in two stages: the parser refuses those whose bounds depend on the
// frame alone, and pitchFactorRefusal weighs the others once the input's rate is known. Tables
// pair arguments with their outcome, so a changed message means a changed row.
struct Parsed {
  RenderCommand command;
  RenderOptions options;
  std::string error;
};

// The list is taken by value because argv needs writable char pointers, and these point into
// strings that must stay alive until the parser returns.
Parsed parse(std::vector<std::string> args) {
  // The program name goes in before the pointers are taken; inserting it later could move the
  // strings and leave argv dangling.
  args.insert(args.begin(), "vokari-render");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // As for main, argv ends with a null pointer that argc does not count: two file names give argc
  // 3 and four entries in argv.
  argv.push_back(nullptr);
  Parsed p;
  // Many calls run in one process, so the parser must start afresh each time and not depend on how
  // far an earlier call got.
  p.command = parseRenderOptions(static_cast<int>(args.size()), argv.data(), p.options, p.error);
  return p;
}

TEST(RenderOptions, DefaultsFollowTheLiveProgram) {
  Parsed p = parse({"in.wav", "out.wav"});
  ASSERT_EQ(p.command, RenderCommand::Render) << p.error;
  EXPECT_EQ(p.options.order, 30);
  EXPECT_EQ(p.options.pitchFactor, 1.0f);
  EXPECT_FALSE(p.options.impulse);
  EXPECT_FALSE(p.options.emphasis);
  EXPECT_FALSE(p.options.direct);
  EXPECT_FALSE(p.options.quiet);
  EXPECT_EQ(p.options.block, 1024);
  // In overlap-add mode a frame spans two blocks, so 1024 gives 2048.
  EXPECT_EQ(p.options.frameSize(), 2048);
  EXPECT_EQ(p.options.inputPath, "in.wav");
  EXPECT_EQ(p.options.outputPath, "out.wav");
  EXPECT_TRUE(p.options.midiPath.empty());
  EXPECT_TRUE(p.options.analysisPath.empty());

  Parsed d = parse({"--direct", "in.wav", "out.wav"});
  ASSERT_EQ(d.command, RenderCommand::Render) << d.error;
  // In direct mode a frame is one block. The default block doubles so that both modes analyse
  // frames of 2048 samples by default.
  EXPECT_EQ(d.options.block, 2048);
  EXPECT_EQ(d.options.frameSize(), 2048);
}

TEST(RenderOptions, ReadsEveryOptionInEitherGnuForm) {
  // Mixes `--name=value` with a value in the next argument, so both ways of passing one are
  // covered in a single line.
  Parsed p = parse({"--order=12", "--pitch-factor", "1.5", "--impulse", "--emphasis", "--direct",
                    "--block=512", "--midi=tune.mid", "--analysis", "a.csv", "--quiet",
                    "in.flac", "--", "-out.wav"});
  ASSERT_EQ(p.command, RenderCommand::Render) << p.error;
  EXPECT_EQ(p.options.order, 12);
  EXPECT_EQ(p.options.pitchFactor, 1.5f);
  EXPECT_TRUE(p.options.impulse);
  EXPECT_TRUE(p.options.emphasis);
  EXPECT_TRUE(p.options.direct);
  EXPECT_EQ(p.options.block, 512);
  // The block of 512 is also the frame here because --direct is given; in overlap-add mode the
  // same block would make a frame of 1024.
  EXPECT_EQ(p.options.frameSize(), 512);
  EXPECT_EQ(p.options.midiPath, "tune.mid");
  EXPECT_EQ(p.options.analysisPath, "a.csv");
  EXPECT_TRUE(p.options.quiet);
  EXPECT_EQ(p.options.inputPath, "in.flac");
  EXPECT_EQ(p.options.outputPath, "-out.wav");  // after "--" a name may start with '-'

  // Options may follow the file names; a later value replaces an earlier one.
  Parsed q = parse({"in.wav", "out.wav", "--order=5", "--order=100", "--pitch-factor=0.125"});
  ASSERT_EQ(q.command, RenderCommand::Render) << q.error;
  EXPECT_EQ(q.options.order, 100);
  EXPECT_EQ(q.options.pitchFactor, 0.125f);
}

// The lower limit rests on the highest order allowed, 100, not on the order in use, which is 30
// here. In overlap-add mode 51 gives a frame of 102, which is longer than 100, while 50 gives
// exactly 100 and is refused; 1024 gives 2048 and 1025 gives 2050. In direct mode the frame is the
// block, so the limits are 101 and 2048.
TEST(RenderOptions, BlockBoundsAreThoseOfTheLiveProgram) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  // Overlap-add: a frame of two blocks fits 2048 and is longer than order 100.
  // Direct: a frame of one block, the same two limits.
  const Case cases[] = {
      {{"--block=51"}, true},    {{"--block=50"}, false},  {{"--block=1024"}, true},
      {{"--block=1025"}, false}, {{"--direct", "--block=101"}, true},
      {{"--direct", "--block=100"}, false}, {{"--direct", "--block=2048"}, true},
      {{"--direct", "--block=2049"}, false}, {{"--block=2048"}, false},
      {{"--block=-1"}, false},   {{"--block=99999999999999999999"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("in.wav");
    args.push_back("out.wav");
    Parsed p = parse(args);
    EXPECT_EQ(p.command == RenderCommand::Render, c.ok) << args[0] << " " << p.error;
    // A refusal has to mention the block option, so an error about something else does not pass
    // for the expected one.
    if (!c.ok) {
      EXPECT_NE(p.error.find("--block="), std::string::npos) << p.error;
    }
  }
}

// Messages are compared in full, so any change of wording must be made here too. The argument is
// quoted in the form `--name=value`, even when the value was given separately.
TEST(RenderOptions, RefusalsNameTheArgumentAndTheReason) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Some rows turn on how arguments are consumed. In `--order i o` the option takes "i" as its
  // value, hence "--order=i"; as the last argument it has nothing to take and gets the "needs a
  // value" message. 1e99 is well formed but beyond the range of a float, so it counts as not
  // finite. Block limits follow the mode: 64 is refused only because of --direct.
  const Case cases[] = {
      {{"--order=0", "i", "o"}, "--order=0: the order must be from 1 to 100"},
      {{"--order=101", "i", "o"}, "--order=101: the order must be from 1 to 100"},
      {{"--order=3.5", "i", "o"}, "--order=3.5: the order must be a whole number"},
      {{"--order=", "i", "o"}, "--order=: the order must be a whole number"},
      {{"--order=12x", "i", "o"}, "--order=12x: the order must be a whole number"},
      // Numbers strictly: no blanks, no hexadecimal, no sign without digits.
      {{"--order= 5", "i", "o"}, "--order= 5: the order must be a whole number"},
      {{"--order=5 ", "i", "o"}, "--order=5 : the order must be a whole number"},
      {{"--order=0x10", "i", "o"}, "--order=0x10: the order must be a whole number"},
      {{"--order=+", "i", "o"}, "--order=+: the order must be a whole number"},
      {{"--jobs= 2", "i", "o"}, "--jobs= 2: the number of jobs must be a whole number"},
      {{"--pitch-factor=0x2", "i", "o"}, "--pitch-factor=0x2: the pitch factor must be a finite number"},
      {{"--pitch-factor= 2", "i", "o"}, "--pitch-factor= 2: the pitch factor must be a finite number"},
      {{"--pitch-factor=2e", "i", "o"}, "--pitch-factor=2e: the pitch factor must be a finite number"},
      {{"--voicing=0x0", "i", "o"}, "--voicing=0x0: the voicing threshold must be a number from 0 to 1"},
      {{"--voicing=.", "i", "o"}, "--voicing=.: the voicing threshold must be a number from 0 to 1"},
      {{"--pitch-factor=0", "i", "o"}, "--pitch-factor=0: the pitch factor must be greater than 0"},
      {{"--pitch-factor=-2", "i", "o"}, "--pitch-factor=-2: the pitch factor must be greater than 0"},
      {{"--pitch-factor=nan", "i", "o"}, "--pitch-factor=nan: the pitch factor must be a finite number"},
      {{"--pitch-factor=inf", "i", "o"}, "--pitch-factor=inf: the pitch factor must be a finite number"},
      {{"--pitch-factor=1e99", "i", "o"}, "--pitch-factor=1e99: the pitch factor must be a finite number"},
      {{"--pitch-factor=two", "i", "o"}, "--pitch-factor=two: the pitch factor must be a finite number"},
      {{"--block=big", "i", "o"}, "--block=big: the block size must be a whole number"},
      {{"--block=2048", "i", "o"}, "--block=2048: the block size must be from 51 to 1024 in overlap-add mode"},
      {{"--direct", "--block=64", "i", "o"}, "--block=64: the block size must be from 101 to 2048 in direct mode"},
      {{"--midi=", "i", "o"}, "--midi=: the file name is empty"},
      {{"--analysis=", "i", "o"}, "--analysis=: the file name is empty"},
      {{"--order", "i", "o"}, "--order=i: the order must be a whole number"},
      {{"i", "o", "--order"}, "option '--order' needs a value (--order=...)"},
      {{"--impulse=yes", "i", "o"}, "option '--impulse' takes no value"},
      {{"--loud", "i", "o"}, "unknown or ambiguous option '--loud'"},
      {{"-q", "i", "o"}, "unknown option '-q' (options are in the long form --name)"},
      {{}, "missing INPUT and OUTPUT (usage: vokari-render [options] INPUT OUTPUT)"},
      {{"i"}, "missing OUTPUT (usage: vokari-render [options] INPUT OUTPUT)"},
      {{"i", "o", "p"}, "unexpected argument 'p' (usage: vokari-render [options] INPUT OUTPUT)"},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.command, RenderCommand::Error) << c.error;
    EXPECT_EQ(p.error, c.error);
  }
}

TEST(RenderOptions, TheInstrumentsOptions) {
  Parsed d = parse({"i", "o"});
  ASSERT_EQ(d.command, RenderCommand::Render) << d.error;
  EXPECT_FALSE(d.options.instrument);
  EXPECT_EQ(d.options.voices, 1);
  EXPECT_EQ(d.options.gainDb, 0.0f);
  EXPECT_FALSE(d.options.matchLevel);
  // Consonants have three states: -1 when the option is absent, 0 for off and 1 for on. Absence is
  // thus distinguishable from an explicit choice.
  EXPECT_EQ(d.options.consonants, -1);
  Parsed p = parse({"--excitation=instrument", "--voices", "7", "--gain=-12.5", "--match-level",
                    "--consonants=off", "i", "o"});
  ASSERT_EQ(p.command, RenderCommand::Render) << p.error;
  EXPECT_TRUE(p.options.instrument);
  EXPECT_EQ(p.options.voices, 7);
  EXPECT_EQ(p.options.gainDb, -12.5f);
  EXPECT_TRUE(p.options.matchLevel);
  EXPECT_EQ(p.options.consonants, 0);
  Parsed k = parse({"--carrier=synth.flac", "--live-timing", "--no-limit", "i", "o"});
  ASSERT_EQ(k.command, RenderCommand::Render) << k.error;
  EXPECT_TRUE(k.options.noLimit);
  EXPECT_FALSE(d.options.noLimit);  // the limiter is on unless told
  EXPECT_EQ(k.options.carrierPath, "synth.flac");
  EXPECT_TRUE(k.options.liveTiming);
  EXPECT_TRUE(d.options.carrierPath.empty());
  EXPECT_FALSE(d.options.liveTiming);
  // The later --excitation wins, so the instrument chosen first is switched off again.
  Parsed c = parse({"--excitation=instrument", "--excitation=classic", "--consonants=on", "i", "o"});
  ASSERT_EQ(c.command, RenderCommand::Render) << c.error;
  EXPECT_FALSE(c.options.instrument);
  EXPECT_EQ(c.options.consonants, 1);

  // The voices option gives one message for malformed and out-of-range values alike, whereas the
  // gain tells them apart: "loud" is not a number, but -70 is one and gets the range message
  // instead.
  const struct { std::vector<std::string> args; std::string error; } refusals[] = {
      {{"--excitation=synth", "i", "o"}, "--excitation=synth: the excitation must be 'instrument' or 'classic'"},
      {{"--voices=0", "i", "o"}, "--voices=0: the number of voices must be a whole number from 1 to 16"},
      {{"--voices=17", "i", "o"}, "--voices=17: the number of voices must be a whole number from 1 to 16"},
      {{"--voices=two", "i", "o"}, "--voices=two: the number of voices must be a whole number from 1 to 16"},
      {{"--gain=loud", "i", "o"}, "--gain=loud: the gain must be a number of decibels (e.g. --gain=6 or --gain=-3.5)"},
      {{"--gain=0x10", "i", "o"}, "--gain=0x10: the gain must be a number of decibels (e.g. --gain=6 or --gain=-3.5)"},
      {{"--gain= 6", "i", "o"}, "--gain= 6: the gain must be a number of decibels (e.g. --gain=6 or --gain=-3.5)"},
      {{"--voices= 3", "i", "o"}, "--voices= 3: the number of voices must be a whole number from 1 to 16"},
      {{"--gain=-70", "i", "o"}, "--gain=-70: the gain must be from -60 to 60 dB"},
      {{"--consonants=yes", "i", "o"}, "--consonants=yes: consonants must be 'on' or 'off'"},
      {{"--match-level=1", "i", "o"}, "option '--match-level' takes no value"},
      {{"--carrier=", "i", "o"}, "--carrier=: the file name is empty"},
      {{"--live-timing=yes", "i", "o"}, "option '--live-timing' takes no value"},
      {{"--no-limit=yes", "i", "o"}, "option '--no-limit' takes no value"},
      {{"i", "o", "--voices"}, "option '--voices' needs a value (--voices=...)"},
  };
  for (const auto& r : refusals) {
    Parsed e = parse(r.args);
    EXPECT_EQ(e.command, RenderCommand::Error) << r.error;
    EXPECT_EQ(e.error, r.error);
  }
}

// Pitch factors whose periods all leave the detector's range (40 to 512 samples for
// frames of 2048) are refused, naming the range; the edges are taken.
TEST(RenderOptions, PitchFactorsThatLeaveTheDetectorsRangeAreRefused) {
  // A pitch factor divides the period, so the lowest usable one stretches the shortest period to
  // the longest, 40 / (40/512) = 512, and the highest shrinks the longest to the shortest, 512 /
  // 12.8 = 40. Beyond either edge no period the detector finds stays within its range.
  const PitchFactorRange r = pitchFactorRange(2048);
  EXPECT_EQ(r.shortestPeriod, 40);
  EXPECT_EQ(r.longestPeriod, 512);
  EXPECT_DOUBLE_EQ(r.lowest, 40.0 / 512.0);
  EXPECT_DOUBLE_EQ(r.highest, 512.0 / 40.0);
  // 0.078125 is exactly 40/512, but 12.8 has no exact binary form, so the edge must be accepted
  // despite rounding.
  for (const char* taken : {"--pitch-factor=0.078125", "--pitch-factor=12.8", "--pitch-factor=0.5",
                            "--pitch-factor=4"}) {
    Parsed p = parse({taken, "i", "o"});
    EXPECT_EQ(p.command, RenderCommand::Render) << taken << ": " << p.error;
  }
  // The periods quoted are the range's ends divided by the factor: 40/0.01 = 4000 and 512/0.01 =
  // 51200. At 13 the longest becomes 39.3846, just under 40. With blocks of 64 the frame is 128
  // and the range 2 to 32, so 0.05 gives 40 to 640, and the bounds become 2/32 = 0.0625 and 32/2 =
  // 16.
  const struct { std::vector<std::string> args; std::string error; } refused[] = {
      {{"--pitch-factor=0.01", "i", "o"},
       "--pitch-factor=0.01: the periods the detector finds (40 to 512 samples) would become 4000 to "
       "51200 samples, all outside its range; with frames of 2048 samples the pitch factor must be "
       "from 0.078125 to 12.8"},
      {{"--pitch-factor=1e-9", "i", "o"},
       "--pitch-factor=1e-9: the periods the detector finds (40 to 512 samples) would become 4e+10 to "
       "5.12e+11 samples, all outside its range; with frames of 2048 samples the pitch factor must be "
       "from 0.078125 to 12.8"},
      {{"--pitch-factor=13", "i", "o"},
       "--pitch-factor=13: the periods the detector finds (40 to 512 samples) would become 3.07692 to "
       "39.3846 samples, all outside its range; with frames of 2048 samples the pitch factor must be "
       "from 0.078125 to 12.8"},
      {{"--block=64", "--pitch-factor=0.05", "i", "o"},
       "--pitch-factor=0.05: the periods the detector finds (2 to 32 samples) would become 40 to 640 "
       "samples, all outside its range; with frames of 128 samples the pitch factor must be from "
       "0.0625 to 16"},
  };
  for (const auto& c : refused) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.command, RenderCommand::Error) << c.error;
    EXPECT_EQ(p.error, c.error);
  }
}

// With the instrument, a carrier or the synth the detector searches 50 to 1000 Hz (no
// longer than half the frame), so the factors it takes follow the input's rate, not the
// classic detector's 40 to 512 samples; with a formant shift those excitations analyse
// as the classic one does, and so are bounded as it is. Per excitation and rate, factors
// just inside and just outside: periods of rate / 1000 (rounded down, at least 2) to
// rate / 50 (rounded up, at most half the frame).
TEST(RenderOptions, PitchFactorBoundsFollowTheExcitationAndTheRate) {
  struct Case {
    std::vector<std::string> excitation;
    int rate;
    double lowest, highest;  // the factors the detector in use takes, from its periods
  };
  const std::vector<std::string> instrument{"--excitation=instrument"}, carrier{"--carrier=saw.wav"},
      synth{"--synth=saw", "--midi=notes.mid"};
  // At 22050 Hz the shortest period is 22050/1000 = 22.05, rounded down to 22, and the longest is
  // 22050/50 = 441. At 96000 Hz the longest would be 1920 but stops at half the frame, 1024. With
  // blocks of 64 the frame is 128, so 441 is cut to 64. The formant-shift row keeps 40 to 512
  // although its rate is 48000 Hz.
  const Case cases[] = {
      {{}, 22050, 40.0 / 512, 512.0 / 40},  // the classic detector's lags: any rate
      {{}, 96000, 40.0 / 512, 512.0 / 40},
      {instrument, 22050, 22.0 / 441, 441.0 / 22},
      {instrument, 44100, 44.0 / 882, 882.0 / 44},
      {instrument, 48000, 48.0 / 960, 960.0 / 48},
      {instrument, 8000, 8.0 / 160, 160.0 / 8},
      {instrument, 96000, 96.0 / 1024, 1024.0 / 96},  // 50 Hz is longer than half the frame
      {carrier, 48000, 48.0 / 960, 960.0 / 48},
      {carrier, 16000, 16.0 / 320, 320.0 / 16},
      {synth, 44100, 44.0 / 882, 882.0 / 44},
      {{"--excitation=instrument", "--block=64"}, 22050, 22.0 / 64, 64.0 / 22},
      {{"--excitation=instrument", "--formant-shift=3"}, 48000, 40.0 / 512, 512.0 / 40},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.excitation) name += a + " ";
    name += "at " + std::to_string(c.rate) + " Hz";
    // Tries both edges, a point 0.1% beyond each, and 1.0, which lies inside the bounds of each
    // row.
    for (const double factor : {c.lowest, c.highest, c.lowest * 0.999, c.highest * 1.001, 1.0}) {
      char text[32];
      // Nine significant digits change a factor by far less than 0.1%, so the outer points stay
      // outside. An edge such as 22/441 may land a hair off its bound in the text and must still
      // be taken. The same text is expected back in the refusal.
      std::snprintf(text, sizeof text, "%.9g", factor);
      std::vector<std::string> args = c.excitation;
      args.push_back(std::string("--pitch-factor=") + text);
      args.push_back("i");
      args.push_back("o");
      const Parsed p = parse(args);
      // Judged on the unrounded factor, so the two edges count as inside by construction.
      const bool inside = factor >= c.lowest && factor <= c.highest;
      // Picks the rows bounded by the frame alone. The emptiness test must come first, as back()
      // on an empty vector is undefined. A formant-shift row is recognised only when that exact
      // option is last in its list.
      if (c.excitation.empty() || c.excitation.back() == "--formant-shift=3") {
        // The classic detector's bounds are the frame's: refused at once.
        EXPECT_EQ(p.command == RenderCommand::Render, inside) << name << " " << text << ": " << p.error;
        if (p.command == RenderCommand::Render) {
          // What the parser accepted must also pass the later check at the row's rate, so the two
          // stages cannot disagree.
          EXPECT_EQ(pitchFactorRefusal(p.options, c.rate), "") << name;
        }
        continue;
      }
      // In hertz: taken on the line, weighed against the input's rate.
      ASSERT_EQ(p.command, RenderCommand::Render) << name << " " << text << ": " << p.error;
      const std::string refusal = pitchFactorRefusal(p.options, c.rate);
      EXPECT_EQ(refusal.empty(), inside) << name << " " << text << ": " << refusal;
      if (!inside) {
        EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // refusal opens with the argument as typed.
        EXPECT_EQ(refusal.rfind(std::string("--pitch-factor=") + text + ": the periods the detector finds (", 0), 0u)
            << refusal;
      }
    }
  }
  // The whole line, at 22.05 kHz with frames of 2048.
  const Parsed p = parse({"--excitation=instrument", "--pitch-factor=25", "i", "o"});
  ASSERT_EQ(p.command, RenderCommand::Render) << p.error;
  EXPECT_EQ(pitchFactorRefusal(p.options, 22050),
            "--pitch-factor=25: the periods the detector finds (22 to 441 samples at 22050 Hz) would become 0.88 "
            "to 17.64 samples, all outside its range; with frames of 2048 samples at 22050 Hz the pitch factor "
            "must be from 0.0498866 to 20.0455");
  // A window's search is bounded in hertz too, and plays any factor.
  const Parsed w = parse({"--excitation=instrument", "--window=4096", "--pitch-factor=100", "i", "o"});
  ASSERT_EQ(w.command, RenderCommand::Render) << w.error;
  EXPECT_EQ(pitchFactorRefusal(w.options, 22050), "");
}

// Help and version take effect even beside an invalid argument: --order=0 alone is an error, yet
// with --help the result is Help. When both are given, the first one decides.
TEST(RenderOptions, HelpAndVersionWinOverEverythingElse) {
  EXPECT_EQ(parse({"--help"}).command, RenderCommand::Help);
  EXPECT_EQ(parse({"--order=0", "--help"}).command, RenderCommand::Help);
  EXPECT_EQ(parse({"--version", "x"}).command, RenderCommand::Version);
  EXPECT_EQ(parse({"--version", "--help"}).command, RenderCommand::Version);
  // After "--" they are file names.
  EXPECT_EQ(parse({"--", "--help", "out.wav"}).command, RenderCommand::Render);
  // Unambiguous abbreviations are GNU behaviour too.
  Parsed p = parse({"--ord=7", "--pitch=2", "i", "o"});
  // These abbreviations work only while a single long option starts with each of them. Adding
  // another that begins with "--ord" or "--pitch" would make them ambiguous, and this parse would
  // fail.
  ASSERT_EQ(p.command, RenderCommand::Render) << p.error;
  EXPECT_EQ(p.options.order, 7);
  EXPECT_EQ(p.options.pitchFactor, 2.0f);
}

// --window=N (samples) or --window=Tms, typed strictly, with the blocks it takes; refusals
// name the argument and what it must be.
TEST(RenderOptions, WindowTakesSamplesOrADurationAndTheBlocksItAllows) {
  // One message serves for malformed and out-of-range windows alike, so the rows below append it
  // to the argument as typed.
  const std::string must = ": the window must be a number of samples from 128 to 8192 or a duration from 5ms to "
                           "170ms (e.g. --window=2048 or --window=46ms)";
  // A window is held either as samples or as seconds, and the other member stays 0. A duration
  // cannot become a sample count here because the input's rate is not yet known.
  struct Case {
    std::vector<std::string> args;
    int samples;       // expected window in samples (0: given as a duration or refused)
    double seconds;    // expected duration
    int block;         // expected block; 0: refused
    std::string error;
  };
  // With a window the default block is 128 instead of 1024. The largest block is 2048, or the
  // window itself when that is shorter, so --window=512 refuses 1024. A duration is held to 2048
  // whatever its length. Sample counts are plain digits: 1e3 would be in range as a value, but its
  // notation is refused.
  const std::vector<Case> cases = {
      {{"--window=2048"}, 2048, 0.0, 128, ""},
      {{"--window=128", "--block=128"}, 128, 0.0, 128, ""},
      {{"--window=8192", "--block=2048"}, 8192, 0.0, 2048, ""},
      {{"--window=46ms"}, 0, 0.046, 128, ""},
      {{"--window=5ms", "--block=16"}, 0, 0.005, 16, ""},
      {{"--window=170ms", "--block=2048"}, 0, 0.17, 2048, ""},
      {{"--window=42.5ms"}, 0, 0.0425, 128, ""},
      {{"--window=2048", "--block=2048"}, 2048, 0.0, 2048, ""},
      {{"--window=2048", "--block=15"}, 0, 0, 0, "--block=15: the block size must be from 16 to 2048 with --window"},
      {{"--window=512", "--block=1024"}, 0, 0, 0, "--block=1024: the block size must be from 16 to 512 with --window"},
      {{"--window=46ms", "--block=4096"}, 0, 0, 0, "--block=4096: the block size must be from 16 to 2048 with --window"},
      {{"--window=2048", "--direct"}, 0, 0, 0, "--direct and --window exclude each other (a window answers each block at once)"},
      {{"--window=127"}, 0, 0, 0, "--window=127" + must},
      {{"--window=8193"}, 0, 0, 0, "--window=8193" + must},
      {{"--window=4.9ms"}, 0, 0, 0, "--window=4.9ms" + must},
      {{"--window=171ms"}, 0, 0, 0, "--window=171ms" + must},
      {{"--window=2048.0"}, 0, 0, 0, "--window=2048.0" + must},
      {{"--window=+2048"}, 0, 0, 0, "--window=+2048" + must},
      {{"--window= 2048"}, 0, 0, 0, "--window= 2048" + must},
      {{"--window=46 ms"}, 0, 0, 0, "--window=46 ms" + must},
      {{"--window=46MS"}, 0, 0, 0, "--window=46MS" + must},
      {{"--window=1e3"}, 0, 0, 0, "--window=1e3" + must},
      {{"--window=ms"}, 0, 0, 0, "--window=ms" + must},
      {{"--window="}, 0, 0, 0, "--window=" + must},
      {{"--window=99999999999999999999"}, 0, 0, 0, "--window=99999999999999999999" + must},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("i.wav");
    args.push_back("o.wav");
    const Parsed p = parse(args);
    // Refused rows are checked for their message alone; their expected samples and seconds mean
    // nothing.
    if (c.block == 0) {
      EXPECT_EQ(p.command, RenderCommand::Error) << c.args[0];
      EXPECT_EQ(p.error, c.error) << c.args[0];
      continue;
    }
    ASSERT_EQ(p.command, RenderCommand::Render) << c.args[0] << ": " << p.error;
    EXPECT_EQ(p.options.window.samples, c.samples) << c.args[0];
    EXPECT_DOUBLE_EQ(p.options.window.seconds, c.seconds) << c.args[0];
    EXPECT_EQ(p.options.block, c.block) << c.args[0];
  }
  // A window sets the detector's frame-bound pitch factors aside.
  EXPECT_EQ(parse({"--window=2048", "--pitch-factor=30", "i", "o"}).command, RenderCommand::Render);
  // Without the option the window must report itself as not given, since its members hold plain
  // values even then.
  EXPECT_FALSE(parse({"i", "o"}).options.window.given());
}

TEST(RenderOptions, HelpTextListsEveryOption) {
  const std::string help = renderHelpText();
  EXPECT_EQ(help.rfind("usage: vokari-render [options] INPUT OUTPUT\n", 0), 0u);
  // Each entry includes its value placeholder, so changing "N" or "FILE" in the help text breaks
  // this check as much as dropping the option does.
  for (const char* o : {"--order=N", "--pitch-factor=F", "--impulse", "--emphasis", "--direct",
                        "--block=N", "--midi=FILE.mid", "--analysis=FILE", "--quiet", "--help",
                        "--version", "--excitation=E", "--voices=N", "--consonants=on|off",
                        "--gain=DB", "--match-level", "--carrier=FILE", "--live-timing", "--window=N|Tms"})
    EXPECT_NE(help.find(o), std::string::npos) << o;
}

// Without --out-dir the two names fill inputPath and outputPath and `inputs` stays empty. With it,
// each name goes to `inputs` and both paths stay empty, so exactly one of the two forms is filled.
TEST(RenderOptions, JobsDefaultToTheAvailableCoresAndBatchesTakeEveryInput) {
  const Parsed one = parse({"in.wav", "out.wav"});
  ASSERT_EQ(one.command, RenderCommand::Render) << one.error;
  EXPECT_EQ(one.options.jobs, availableCores());
  EXPECT_GE(availableCores(), 1);
  EXPECT_TRUE(one.options.inputs.empty());
  const Parsed jobs = parse({"--jobs=7", "in.wav", "out.wav"});
  EXPECT_EQ(jobs.options.jobs, 7);
  // The first "c" is the value of --analysis-dir and the last one an input; their places on the
  // line alone tell them apart.
  const Parsed batch = parse({"--out-dir=o", "--analysis-dir", "c", "--jobs", "3", "a.wav", "b/b.flac", "c"});
  ASSERT_EQ(batch.command, RenderCommand::Render) << batch.error;
  EXPECT_EQ(batch.options.outDir, "o");
  EXPECT_EQ(batch.options.analysisDir, "c");
  EXPECT_EQ(batch.options.jobs, 3);
  EXPECT_EQ(batch.options.inputs, (std::vector<std::string>{"a.wav", "b/b.flac", "c"}));
  EXPECT_EQ(batch.options.inputPath, "");
  EXPECT_EQ(batch.options.outputPath, "");
  // A single name is still a batch of one here, not an INPUT lacking its OUTPUT.
  const Parsed single = parse({"--out-dir=o", "x.wav"});
  EXPECT_EQ(single.options.inputs, std::vector<std::string>{"x.wav"});
}

TEST(RenderOptions, JobsAndBatchRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The two analysis options belong to different modes: --analysis names one file and is refused
  // with --out-dir, while --analysis-dir is refused without it. A third file name is an error only
  // outside a batch. `--jobs i o` takes "i" as the number, as --order does.
  const std::vector<Case> cases = {
      {{"--jobs=0", "i", "o"}, "--jobs=0: the number of jobs must be from 1 to 1024"},
      {{"--jobs=1025", "i", "o"}, "--jobs=1025: the number of jobs must be from 1 to 1024"},
      {{"--jobs=2x", "i", "o"}, "--jobs=2x: the number of jobs must be a whole number"},
      {{"--jobs=", "i", "o"}, "--jobs=: the number of jobs must be a whole number"},
      {{"--jobs", "i", "o"}, "--jobs=i: the number of jobs must be a whole number"},
      {{"--out-dir=", "i"}, "--out-dir=: the directory name is empty"},
      {{"--out-dir=d"}, "missing INPUT (usage: vokari-render [options] --out-dir=DIR INPUT...)"},
      {{"--out-dir=d", "--analysis=f.csv", "i"}, "--analysis=FILE names one file; with --out-dir use --analysis-dir=DIR"},
      {{"--analysis-dir=d", "i", "o"}, "--analysis-dir=DIR goes with --out-dir=DIR (one file: --analysis=FILE)"},
      {{"i", "o", "p"}, "unexpected argument 'p' (usage: vokari-render [options] INPUT OUTPUT)"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.command, RenderCommand::Error) << c.error;
    EXPECT_EQ(p.error, c.error);
  }
  const std::string help = renderHelpText();
  for (const char* o : {"--jobs=N", "--out-dir=DIR", "--analysis-dir=DIR", "--out-dir=DIR INPUT..."})
    EXPECT_NE(help.find(o), std::string::npos) << o;
}

}  // namespace
