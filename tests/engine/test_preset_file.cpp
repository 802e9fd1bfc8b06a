// Presets: the lines a preset may hold (comments, blanks, "--" or not, blanks around '=')
// become the options in order; each kind of bad line is refused with one line naming the
// file and the line; the three presets of the repository read; a preset's options go
// before the command line's, so vokari-render takes the command line's where both give one.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/preset_file.h"
#include "render/render_options.h"

namespace {

TEST(PresetFile, LinesBecomeOptionsInOrder) {
  // Between them the lines cover a comment after a value, leading blanks, blanks around '=', a
  // carriage return before the newline, an option without a value and a last line with no newline.
  // "  --voices = 4\r\n" must come out as "--voices=4", with neither the blanks nor the '\r' left
  // in it.
  const std::string text =
      "# a comment\n"
      "\n"
      "synth=saw   # the wave\n"
      "  --voices = 4\r\n"
      "match-level\n"
      "formant-shift=-2.5";  // no newline at the end
  std::vector<std::string> got;
  std::string error;
  ASSERT_TRUE(parsePreset(text, "p", got, error)) << error;
  EXPECT_EQ(got, (std::vector<std::string>{"--synth=saw", "--voices=4", "--match-level", "--formant-shift=-2.5"}));
  // The vector still holds the four options from above, so this also checks that parsing replaces
  // the old contents instead of appending to them.
  ASSERT_TRUE(parsePreset("", "p", got, error));
  EXPECT_TRUE(got.empty());
}

TEST(PresetFile, EachBadLineIsRefusedByItsNumber) {
  struct Case { const char* text; const char* error; };
  // Values are checked as well as names, and the message quotes the option in its "--" form even
  // where the line leaves the dashes out. Blank and comment lines count towards the number: in
  // "\n\n# x\nsynth=sine" the bad line is the fourth.
  const Case cases[] = {
      {"synth=saw\nvoices=17\n", "preset 'p' line 2: --voices=17: the number of voices must be a whole number from 1 to 16"},
      {"\n\n# x\nsynth=sine", "preset 'p' line 4: --synth=sine: the synth must be 'saw', 'square', 'pulse' or 'supersaw'"},
      {"order=3", "preset 'p' line 1: 'order' is not a sound option (a preset holds --synth, --voices, --formant-shift ...)"},
      {"synth", "preset 'p' line 1: --synth needs a value (--synth=...)"},
      {"gain", "preset 'p' line 1: --gain needs a value (--gain=...)"},
      {"match-level=yes", "preset 'p' line 1: --match-level takes no value"},
      {"=3", "preset 'p' line 1: '=3' is not an option (NAME=VALUE)"},
      {"gate=5", "preset 'p' line 1: --gate=5: the gate must be a number from -120 to 0"},
      {"formant-shift=3x", "preset 'p' line 1: --formant-shift=3x: the formant shift must be a number from -12 to 12"},
      {"preset=other", "preset 'p' line 1: 'preset' is not a sound option (a preset holds --synth, --voices, --formant-shift ...)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    std::string error;
    EXPECT_FALSE(parsePreset(c.text, "p", got, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  std::vector<std::string> got;
  std::string error;
  // A file that cannot be opened has no line to name, so the message carries the path and the
  // system's reason instead.
  EXPECT_FALSE(readPresetFile("/nonexistent/preset", got, error));
  EXPECT_EQ(error, "preset '/nonexistent/preset': cannot be read (No such file or directory)");
}

TEST(PresetFile, TheRepositorysPresetsRead) {
  for (const char* name : {"talkbox", "robot", "choir"}) {
    std::vector<std::string> got;
    std::string error;
    EXPECT_TRUE(readPresetFile(std::string(VOKARI_SOURCE_DIR) + "/presets/" + name, got, error)) << error;
    // A minimum size, so that a preset reading as empty does not pass.
    EXPECT_GE(got.size(), 3u) << name;
  }
}

TEST(PresetFile, ThePresetGoesFirstAndTheCommandLineWins) {
  const std::string path = std::string(VOKARI_BINARY_DIR) + "/test_preset_file.preset";
  {
    // The inner scope closes the stream, so the text is on disk before expandPresets opens the
    // file.
    std::ofstream out(path);
    out << "synth=square\nvoices=6\nformant-shift=4\n";
  }
  const std::string preset = "--preset=" + path;
  // The preset stands after --voices=2 here, yet its options must land before it. The argument
  // after "--" looks like a preset option but must stay untouched.
  const char* argv[] = {"vokari-render", "--voices=2", preset.c_str(), "in.wav", "--", "--preset=x.wav"};
  std::vector<std::string> expanded;
  std::string error;
  ASSERT_TRUE(expandPresets(6, argv, expanded, error)) << error;
  EXPECT_EQ(expanded, (std::vector<std::string>{"vokari-render", "--synth=square", "--voices=6", "--formant-shift=4",
                                                "--voices=2", "in.wav", "--", "--preset=x.wav"}));
  // The parser takes argv-style mutable pointers. These point into the strings of expanded, so
  // that vector must not change until parsing is done. The closing null is not counted in the size
  // passed.
  std::vector<char*> args;
  for (std::string& a : expanded) args.push_back(a.data());
  args.push_back(nullptr);
  RenderOptions options;
  ASSERT_EQ(parseRenderOptions(static_cast<int>(expanded.size()), args.data(), options, error), RenderCommand::Render)
      << error;
  // The parser sees --voices=6 and then --voices=2, and the later one holds.
  EXPECT_EQ(options.voices, 2);  // the command line's
  EXPECT_EQ(options.playing.synth, SynthWave::Square);
  EXPECT_FLOAT_EQ(options.playing.formantShift, 4.0f);
  EXPECT_EQ(options.outputPath, "--preset=x.wav");  // after "--": a name
  const char* bare[] = {"vokari", "--preset"};
  EXPECT_FALSE(expandPresets(2, bare, expanded, error));
  EXPECT_EQ(error, "option '--preset' needs a value (--preset=FILE)");
  std::remove(path.c_str());
}

}  // namespace
