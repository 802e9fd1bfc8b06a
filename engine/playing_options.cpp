/*
 * Reads one player option's text into a field of PlayingSettings and prints the options' help,
 * both from a single table. A lookup by name finds the row, the row's kind selects the reader, and
 * its limits and phrase serve the range check and the error message alike. The functions share
 * only that constant table, so a result depends on nothing but the arguments.
 */
#include "engine/playing_options.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "state/strict_number.h"

namespace {

// Number rows write through their field pointer. Whole has one fixed target, the channel, so a
// second whole-number option would need a case of its own.
enum class Kind { Synth, Priority, Number, Whole };

struct PlayingOptionRow {
  const char* name;
  const char* value;   // the value's name in the help
  Kind kind;
  float PlayingSettings::*field;  // numbers only
  // Both ends are accepted. The Synth and Priority rows leave them at 0, since their readers take
  // names.
  double lowest, highest;
  // Number and Whole rows must set it, as it is joined into a std::string; the other kinds write
  // their own message.
  const char* what;    // how the message names the value
  const char* help;    // '\n' before each further line
};

// The help follows this order. Its ranges are typed by hand, so a changed limit must be changed in
// the text too. The limits also keep some special settings out of an option's reach: bend range 0,
// channel 0 and kLevelOff come from the defaults, not from a value given here.
const PlayingOptionRow kRows[] = {
    {"synth", "WAVE", Kind::Synth, nullptr, 0, 0, nullptr,
     "a built-in synth as the carrier, played from MIDI:\n"
     "saw, square, pulse or supersaw"},
    {"detune", "CENTS", Kind::Number, &PlayingSettings::detuneCents, 0, 100, "the detune",
     "the supersaw's spread, 0 to 100 cents (default 15)"},
    {"bend-range", "SEMITONES", Kind::Number, &PlayingSettings::bendRange, 0.01, 48, "the bend range",
     "the wheel's full bend, 0.01 to 48 semitones (default:\n"
     "about an octave; 12 exactly with --synth)"},
    {"formant-shift", "SEMITONES", Kind::Number, &PlayingSettings::formantShift, -12, 12, "the formant shift",
     "move the voice's formants, not its pitch, -12 to 12"},
    {"attack", "MS", Kind::Number, &PlayingSettings::attackMs, 0, 10000, "the attack",
     "MIDI notes rise over MS, 0 to 10000 (default 2)"},
    {"release", "MS", Kind::Number, &PlayingSettings::releaseMs, 0, 10000, "the release",
     "MIDI notes fall over MS, 0 to 10000 (default 20)"},
    {"glide", "MS", Kind::Number, &PlayingSettings::glideMs, 0, 10000, "the glide",
     "the newest MIDI note slides from the last one's\n"
     "pitch over MS, 0 to 10000 (default 0)"},
    {"priority", "P", Kind::Priority, nullptr, 0, 0, nullptr,
     "which held notes play when more are held than --voices:\n"
     "last (default), oldest, high or low"},
    {"midi-channel", "N", Kind::Whole, nullptr, 1, 16, "the MIDI channel",
     "MIDI channel N only, 1 to 16 (default: all)"},
    {"sibilance", "DB", Kind::Number, &PlayingSettings::sibilanceDb, -60, 20, "the sibilance",
     "let the voice's own band above 4 kHz through on\n"
     "unpitched frames, at DB, -60 to 20 (default: off)"},
    {"gate", "DB", Kind::Number, &PlayingSettings::gateDb, -120, 0, "the gate",
     "frames of the voice below DB (dBFS RMS), -120 to 0, are\n"
     "silent (default: off)"},
};

const PlayingOptionRow* rowOf(const char* name) {
  for (const PlayingOptionRow& r : kRows)
    if (std::strcmp(r.name, name) == 0) return &r;
  return nullptr;
}

// %g drops trailing zeros, so the limits read as 0.01, 48 or 10000; its six significant digits
// hold every limit in the table.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

bool isPlayingOption(const char* name) { return rowOf(name) != nullptr; }

bool readPlayingOption(const char* name, const char* text, PlayingSettings& settings, std::string& error) {
  const PlayingOptionRow* row = rowOf(name);
  const std::string given = std::string("--") + name + "=" + text;
  if (row == nullptr) {
    error = "unknown option '--" + std::string(name) + "'";
    return false;
  }
  switch (row->kind) {
    case Kind::Synth:
      if (!synthWaveFromName(text, settings.synth) || settings.synth == SynthWave::None) {
        settings.synth = SynthWave::None;
        error = given + ": the synth must be 'saw', 'square', 'pulse' or 'supersaw'";
        return false;
      }
      return true;
    case Kind::Priority:
      if (!notePriorityFromName(text, settings.priority)) {
        error = given + ": the priority must be 'last', 'oldest', 'high' or 'low'";
        return false;
      }
      return true;
    case Kind::Whole: {
      long v = 0;
      // The range test comes before the cast to int, so no long value can overflow it: 17 fails
      // against 16.
      if (!readStrictWhole(text, v) || v < row->lowest || v > row->highest) {
        error = given + ": " + row->what + " must be a whole number from " + number(row->lowest) + " to " +
                number(row->highest);
        return false;
      }
      settings.channel = static_cast<int>(v);
      return true;
    }
    case Kind::Number: {
      double v = 0.0;
      // Written as a negated "inside" test so that a NaN, which fails both comparisons, is refused
      // too.
      if (!readStrictDecimal(text, v) || !(v >= row->lowest && v <= row->highest)) {
        error = given + ": " + row->what + " must be a number from " + number(row->lowest) + " to " +
                number(row->highest);
        return false;
      }
      // The range was checked on the double, before this rounding: 0.01 as a float lies just below
      // 0.01 and would fail its own lower limit.
      settings.*(row->field) = static_cast<float>(v);
      return true;
    }
  }
  return false;
}

std::string playingOptionsHelp(std::size_t column) {
  std::string text;
  for (const PlayingOptionRow& r : kRows) {
    std::string label = std::string("  --") + r.name + "=" + r.value;
    // With a column of 30, "  --synth=WAVE" (14 characters) gets 16 blanks. A label that fills the
    // column gets two, and the comparison keeps the unsigned subtraction from wrapping.
    label += label.size() < column ? std::string(column - label.size(), ' ') : "  ";
    text += label;
    for (const char* c = r.help; *c; ++c) {
      if (*c == '\n') {
        text += '\n';
        text.append(column, ' ');
      } else {
        text += *c;
      }
    }
    text += '\n';
  }
  return text;
}
