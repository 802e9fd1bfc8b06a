// Fuzz target: vokari's command line. The input is split at NUL bytes into arguments
// (argv[0] is the program name). Every argument list must give the outcome, the shared
// values and the standard-error text that a plain model of the rules predicts.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "state/app_state.h"
#include "app/command_line.h"
#include "audio/audio_options.h"
#include "audio/device_choice.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// The number rule, written independently: white space, an optional sign, digits; the
// value modulo 2^32 (kept exact with 64-bit steps reduced each time).
std::uint32_t modelNumber(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::uint64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = (v * 10 + (s[i] - '0')) % (1ull << 32);
  if (negative) v = ((1ull << 32) - v) % (1ull << 32);
  return static_cast<std::uint32_t>(v);
}

struct Model {
  CommandLineResult result = CommandLineResult::Run;
  std::uint32_t rate = 22050;
  bool ola = true;
  AudioApi api = AudioApi::Any;
  std::string input, output, name = "vokari";
  bool connect = true;
  bool tracker = false;
  float voicing = 0.45f;
  bool borderline = false;  // a threshold within rounding of 1: not modelled
  std::string err;
  bool instrument = false;
  int voices = 1;
  float gainDb = 0.0f;
  bool matchLevel = false;
  bool limit = true;
  int consonants = -1;
  std::string record;  // empty: none
  bool carrier = false;
  double maxFormant = 5500, pitchFloor = 75, pitchCeiling = 600;
  int formants = 5;
  int windowSamples = 0;
  double windowSeconds = 0.0;
  std::string saveDir;  // empty: none
};

// "--NAME" alone (no value: `value` empty and `hasValue` false) or "--NAME=VALUE".
bool optionIs(const std::string& a, const std::string& name, bool& hasValue, std::string& value) {
  const std::string bare = "--" + name;
  if (a == bare) {
    hasValue = false;
    return true;
  }
  if (a.compare(0, bare.size() + 1, bare + "=") != 0) return false;
  hasValue = true;
  value = a.substr(bare.size() + 1);
  return true;
}

// A whole number typed strictly: an optional sign, then digits only (no blanks), from 1
// to 16.
bool modelVoices(const std::string& s, int& voices) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = std::min(v * 10 + (s[i] - '0'), 1000000ll);
  }
  if (negative) v = -v;
  if (v < 1 || v > 16) return false;
  voices = static_cast<int>(v);
  return true;
}

// A decimal typed strictly: an optional sign, digits with at most one point (one digit at
// least), an optional exponent with digits; no blanks, no hexadecimal, no words.
bool strictDecimalShape(const std::string& s) {
  std::size_t i = 0;
  auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  int digits = 0;
  while (digit(i)) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == s.size();
}

// --save-dir=DIR: a directory that exists and may be written in (as std::filesystem sees
// it, and access() for the permission); false (the model's line added) otherwise.
bool modelSaveDir(const std::string& a, Model& m, bool& known) {
  bool has = false;
  std::string v;
  known = optionIs(a, "save-dir", has, v);
  if (!known) return true;
  auto refuse = [&](const std::string& line) {
    m.err += "vokari: " + line + "\n";
    m.result = CommandLineResult::ExitInvalidOption;
    return false;
  };
  if (!has || v.empty()) return refuse("option '--save-dir' needs a directory (--save-dir=DIR)");
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(v, ec);
  if (ec) return refuse("--save-dir=" + v + ": " + std::generic_category().message(ec.value()));
  if (!std::filesystem::is_directory(st)) return refuse("--save-dir=" + v + ": not a directory");
  if (access(v.c_str(), W_OK | X_OK) != 0) return refuse("--save-dir=" + v + ": cannot write there");
  m.saveDir = v;
  return true;
}

// The instrument's options; false (the model's line added) when the value does not fit.
bool modelInstrument(const std::string& a, Model& m) {
  bool has = false;
  std::string v;
  auto refuse = [&](const std::string& line) {
    m.err += "vokari: " + line + "\n";
    m.result = CommandLineResult::ExitInvalidOption;
    return false;
  };
  if (optionIs(a, "excitation", has, v)) {
    if (!has) return refuse("option '--excitation' needs a value (--excitation=instrument or classic)");
    if (v != "instrument" && v != "classic")
      return refuse("--excitation=" + v + ": the excitation must be 'instrument' or 'classic'");
    m.instrument = v == "instrument";
  } else if (optionIs(a, "voices", has, v)) {
    if (!has) return refuse("option '--voices' needs a value (--voices=N, 1 to 16)");
    if (!modelVoices(v, m.voices))
      return refuse("--voices=" + v + ": the number of voices must be a whole number from 1 to 16");
  } else if (optionIs(a, "gain", has, v)) {
    if (!has) return refuse("option '--gain' needs a value (--gain=DB)");
    const double g = strictDecimalShape(v) ? std::strtod(v.c_str(), nullptr) : NAN;
    if (!std::isfinite(g))
      return refuse("--gain=" + v + ": the gain must be a number of decibels (e.g. --gain=6 or --gain=-3.5)");
    if (std::fabs(g) > 60.0) return refuse("--gain=" + v + ": the gain must be from -60 to 60 dB");
    m.gainDb = static_cast<float>(g);
  } else if (optionIs(a, "consonants", has, v)) {
    if (!has) return refuse("option '--consonants' needs a value (--consonants=on or off)");
    if (v != "on" && v != "off") return refuse("--consonants=" + v + ": consonants must be 'on' or 'off'");
    m.consonants = v == "on" ? 1 : 0;
  } else if (optionIs(a, "carrier", has, v)) {
    if (has) return refuse("option '--carrier' takes no value (the carrier comes in on the second input channel)");
    m.carrier = true;
  } else if (optionIs(a, "record", has, v)) {
    if (!has || v.empty()) return refuse("option '--record' needs a file name (--record=FILE.wav)");
    m.record = v;
  } else if (optionIs(a, "match-level", has, v)) {
    if (has) return refuse("option '--match-level' takes no value");
    m.matchLevel = true;
  } else if (optionIs(a, "no-limit", has, v)) {
    if (has) return refuse("option '--no-limit' takes no value");
    m.limit = false;
  }
  return true;
}

// The voicing rule: digits with at most one point, at least one digit, 0 ... 1. The value
// from the digits themselves (exact enough for a float).
bool modelVoicing(const std::string& s, float& value, bool& borderline) {
  int digits = 0, points = 0;
  double whole = 0, fraction = 0, scale = 1;
  for (char c : s) {
    if (c == '.') {
      if (++points > 1) return false;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (points == 0) whole = whole * 10 + (c - '0');
      else fraction += (c - '0') * (scale /= 10);
    } else {
      return false;
    }
  }
  const double v = whole + fraction;
  if (digits > 0 && std::fabs(v - 1.0) < 1e-9) borderline = true;
  if (digits == 0 || v > 1.0) return false;
  value = static_cast<float>(v);
  return true;
}

// The window: digits only from 128 to 8192 (samples), or digits with at most one point
// and "ms" after them from 5 to 170 (milliseconds). False for anything else; a duration
// within rounding of a bound is not modelled.
bool modelWindow(const std::string& s, Model& m) {
  const bool ms = s.size() > 2 && s.compare(s.size() - 2, 2, "ms") == 0;
  const std::string number = ms ? s.substr(0, s.size() - 2) : s;
  int digits = 0, points = 0;
  double whole = 0, fraction = 0, scale = 1;
  for (char c : number) {
    if (c == '.') {
      if (++points > 1) return false;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (points == 0) whole = std::min(whole * 10 + (c - '0'), 1e12);
      else fraction += (c - '0') * (scale /= 10);
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  const double v = whole + fraction;
  if (ms) {
    if (std::fabs(v - 5.0) < 1e-9 || std::fabs(v - 170.0) < 1e-9) m.borderline = true;
    if (v < 5.0 || v > 170.0) return false;
    m.windowSamples = 0;
    m.windowSeconds = v / 1000.0;
    return true;
  }
  if (points > 0 || number.size() > 9 || v < 128 || v > 8192) return false;
  m.windowSamples = static_cast<int>(v);
  m.windowSeconds = 0.0;
  return true;
}

// The speech measures' options: a decimal typed strictly and finite (whole digits and
// below a million for --formants). The ranges come after every
// option (modelSpeechRanges). False (the model's line added) for a value that is no number.
bool modelSpeech(const std::string& a, Model& m, bool& known) {
  static const char* const names[] = {"max-formant", "formants", "pitch-floor", "pitch-ceiling"};
  static const char* const units[] = {"HZ", "N", "HZ", "HZ"};
  known = false;
  for (int i = 0; i < 4; ++i) {
    bool has = false;
    std::string v;
    if (!optionIs(a, names[i], has, v)) continue;
    known = true;
    auto refuse = [&](const std::string& line) {
      m.err += "vokari: " + line + "\n";
      m.result = CommandLineResult::ExitInvalidOption;
      return false;
    };
    if (!has) return refuse(std::string("option '--") + names[i] + "' needs a value (--" + names[i] + "=" + units[i] + ")");
    const double x = strictDecimalShape(v) ? std::strtod(v.c_str(), nullptr) : NAN;
    const bool number = std::isfinite(x);
    const bool digitsOnly = v.find_first_not_of("+-0123456789") == std::string::npos &&
                            v.find_first_of("+-", 1) == std::string::npos;
    if (i == 1) {
      if (!number || !digitsOnly || std::fabs(x) >= 1e6)
        return refuse(a + ": the number of formants must be a whole number");
      m.formants = static_cast<int>(x);
    } else {
      if (!number) return refuse(a + ": the value must be a finite number");
      (i == 0 ? m.maxFormant : i == 2 ? m.pitchFloor : m.pitchCeiling) = x;
    }
    return true;
  }
  return true;
}

std::string g10(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// The ranges, in the order the options are listed, then the floor below the ceiling.
void modelSpeechRanges(Model& m) {
  std::string line;
  auto range = [&](const char* option, double v, const char* what, double lo, double hi, const char* unit) {
    if (line.empty() && !(v >= lo && v <= hi))
      line = std::string("--") + option + "=" + g10(v) + ": the " + what + " must be from " + g10(lo) + " to " +
             g10(hi) + unit;
  };
  range("max-formant", m.maxFormant, "maximum formant", 1000, 20000, " Hz");
  range("formants", m.formants, "number of formants", 1, 20, "");
  range("pitch-floor", m.pitchFloor, "pitch floor", 20, 1000, " Hz");
  range("pitch-ceiling", m.pitchCeiling, "pitch ceiling", 40, 5000, " Hz");
  if (line.empty() && !(m.pitchFloor < m.pitchCeiling))
    line = "--pitch-floor=" + g10(m.pitchFloor) + ": the pitch floor must be below the pitch ceiling (" +
           g10(m.pitchCeiling) + " Hz)";
  if (line.empty()) return;
  m.err += "vokari: " + line + "\n";
  m.result = CommandLineResult::ExitInvalidOption;
}

// "--option=" prefix: the value after it, or false.
bool valueAfter(const std::string& a, const std::string& option, std::string& value) {
  if (a.compare(0, option.size() + 1, option + "=") != 0) return false;
  value = a.substr(option.size() + 1);
  return true;
}

Model model(const std::vector<std::string>& args) {
  Model m;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.compare(0, 7, "--srate") == 0) {
      m.rate = modelNumber(a.substr(7));
      if (m.rate == 0) {
        m.err += "vokari: invalid sample rate '0'...\nusage: vokari --srate<N>\n";
        m.result = CommandLineResult::ExitInvalidSampleRate;
        return m;
      }
    } else if (a == "--list-devices") {
    } else if (a == "--no-connect") {
      m.connect = false;
    } else if (std::string v; valueAfter(a, "--api", v)) {
      if (v == "jack" || v == "pulse" || v == "alsa") {
        m.api = v == "jack" ? AudioApi::Jack : v == "pulse" ? AudioApi::Pulse : AudioApi::Alsa;
      } else {
        m.err += "vokari: unknown audio interface '" + v + "' (jack, pulse or alsa)\n";
        m.result = CommandLineResult::ExitInvalidOption;
        return m;
      }
    } else if (valueAfter(a, "--input", v) || valueAfter(a, "--output", v) || valueAfter(a, "--name", v)) {
      const bool input = a.compare(0, 8, "--input=") == 0, output = a.compare(0, 9, "--output=") == 0;
      if (v.empty()) {
        m.err += input    ? "vokari: --input= needs a device number or a part of its name\n"
                 : output ? "vokari: --output= needs a device number or a part of its name\n"
                          : "vokari: --name= needs a JACK client name\n";
        m.result = CommandLineResult::ExitInvalidOption;
        return m;
      }
      (input ? m.input : output ? m.output : m.name) = v;
    } else if (a.compare(0, 5, "--ola") == 0) {
      m.ola = modelNumber(a.substr(5)) != 0;
      m.err += m.ola ? "vokari: performing ola...\n" : "vokari: NOT performing ola...\n";
    } else if (a == "--window") {
      m.err += "vokari: option '--window' needs a value (--window=N or --window=46ms)\n";
      m.result = CommandLineResult::ExitInvalidOption;
      return m;
    } else if (a.compare(0, 9, "--window=") == 0) {
      if (!modelWindow(a.substr(9), m)) {
        m.err += "vokari: --window=" + a.substr(9) +
                 ": the window must be a number of samples from 128 to 8192 or a duration from 5ms to 170ms "
                 "(e.g. --window=2048 or --window=46ms)\n";
        m.result = CommandLineResult::ExitInvalidOption;
        return m;
      }
    } else if (a == "--pitch-tracker") {
      m.tracker = true;
    } else if (a.compare(0, 10, "--voicing=") == 0) {
      if (!modelVoicing(a.substr(10), m.voicing, m.borderline)) {
        m.err += "vokari: invalid voicing threshold '" + a.substr(10) + "' (a number from 0 to 1)\n" +
                 "usage: vokari --srate<N>\n";
        m.result = CommandLineResult::ExitInvalidOption;
        return m;
      }
    } else if (bool known = false; !modelSpeech(a, m, known)) {
      return m;
    } else if (!known && !modelSaveDir(a, m, known)) {
      return m;
    } else if (!known && !modelInstrument(a, m)) {
      return m;
    }
  }
  modelSpeechRanges(m);
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = fuzzArguments("vokari", data, size);
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());

  // Each argument alone through the number reader, against the model.
  for (const auto& a : args)
    if (readArgumentNumber(a.c_str()) != modelNumber(a)) std::abort();

  resetAppState();
  char* text = nullptr;
  std::size_t textSize = 0;
  FILE* captured = open_memstream(&text, &textSize);
  FILE* savedErr = stderr;
  stderr = captured;
  AudioOptions audio;
  CommandLineResult r = readCommandLine(static_cast<int>(argv.size()), argv.data(), audio);
  stderr = savedErr;
  std::fclose(captured);
  std::string err(text, textSize);
  std::free(text);

  Model m = model(args);
  if (m.borderline) return 0;
  if (r != m.result) std::abort();
  if (r == CommandLineResult::Run) {
    if (app.sampleRate != m.rate || app.olaEnabled != m.ola) std::abort();
    if (app.trackerDrivesSynthesis != m.tracker) std::abort();
    // The digits' value and strtod's may differ in the last bit of a long fraction.
    if (std::fabs(app.voicingThreshold - m.voicing) > 1e-6f) std::abort();
    if (err != m.err) std::abort();
    if (app.instrumentExcitation != m.instrument || app.voices != m.voices ||
        app.outputGainDb != m.gainDb || app.matchLevel != m.matchLevel || app.limitOutput != m.limit ||
        app.consonants != m.consonants)
      std::abort();
    if ((app.recordPath ? std::string(app.recordPath) : std::string()) != m.record) std::abort();
    if ((app.saveDirectory ? std::string(app.saveDirectory) : std::string()) != m.saveDir) std::abort();
    if (audio.api != m.api || audio.autoConnect != m.connect || m.name != audio.clientName) std::abort();
    if (m.input != audio.inputDevice || m.output != audio.outputDevice) std::abort();
    if (audio.sampleRate != m.rate || audio.inputChannels != (m.carrier ? 2 : 1)) std::abort();
    // The device names reach the choice of a device: found ones fit, refusals say why.
    static const std::vector<DeviceEntry> devices = {{"system", 2, 2, 48000}, {"sys", 0, 1, 48000},
                                                     {"Monitor of speaker", 1, 0, 44100}};
    for (const std::string* wanted : {&m.input, &m.output}) {
      if (wanted->empty()) continue;
      std::string why;
      const bool capture = wanted == &m.input;
      const int index = chooseDevice(devices, *wanted, capture, why);
      if (index >= 0 ? !why.empty() || (capture ? devices[index].inputChannels : devices[index].outputChannels) == 0
                     : why.find(*wanted) == std::string::npos)
        std::abort();
    }
    if (app.window.samples != m.windowSamples || std::fabs(app.window.seconds - m.windowSeconds) > 1e-12) std::abort();
    if (app.carrierEnabled != m.carrier || app.inputChannels != (m.carrier ? 2 : 1)) std::abort();
    if (app.maxFormantHz != m.maxFormant || app.formantCount != m.formants || app.pitchFloorHz != m.pitchFloor ||
        app.pitchCeilingHz != m.pitchCeiling)
      std::abort();
  } else if (r == CommandLineResult::ExitInvalidOption) {
    if (err != m.err) std::abort();
  } else if (r == CommandLineResult::ExitInvalidSampleRate) {
    if (app.sampleRate != 0 || err != m.err) std::abort();
  } else if (err.compare(0, m.err.size(), m.err) != 0 ||
             err.find("usage: vokari --srate<N>\n", m.err.size()) != m.err.size()) {
    // --help: the lines so far, then the usage line and the help text.
    std::abort();
  }
  return 0;
}
