// Fuzz target: vokari's command line. The input is split at NUL bytes into arguments
// (argv[0] is the program name). Every argument list must give the outcome, the shared
// values and the standard-error text that a plain model of the rules predicts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "app/command_line.h"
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
  bool tracker = false;
  float voicing = 0.45f;
  bool borderline = false;  // a threshold within rounding of 1: not modelled
  std::string err;
};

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
    } else if (a.compare(0, 5, "--ola") == 0) {
      m.ola = modelNumber(a.substr(5)) != 0;
      m.err += m.ola ? "vokari: performing ola...\n" : "vokari: NOT performing ola...\n";
    } else if (a == "--pitch-tracker") {
      m.tracker = true;
    } else if (a.compare(0, 10, "--voicing=") == 0) {
      if (!modelVoicing(a.substr(10), m.voicing, m.borderline)) {
        m.err += "vokari: invalid voicing threshold '" + a.substr(10) + "' (a number from 0 to 1)\n" +
                 "usage: vokari --srate<N>\n";
        m.result = CommandLineResult::ExitInvalidOption;
        return m;
      }
    }
  }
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
  CommandLineResult r = readCommandLine(static_cast<int>(argv.size()), argv.data());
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
  } else if (r == CommandLineResult::ExitInvalidSampleRate || r == CommandLineResult::ExitInvalidOption) {
    if (r == CommandLineResult::ExitInvalidOption && err != m.err) std::abort();
    if (r == CommandLineResult::ExitInvalidOption) return 0;
    if (app.sampleRate != 0 || err != m.err) std::abort();
  } else if (err.compare(0, m.err.size(), m.err) != 0 ||
             err.find("usage: vokari --srate<N>\n", m.err.size()) != m.err.size()) {
    // --help: the lines so far, then the usage line and the help text.
    std::abort();
  }
  return 0;
}
