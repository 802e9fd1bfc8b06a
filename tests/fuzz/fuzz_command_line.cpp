// Fuzz target: vokari's command line. The input is split at NUL bytes into arguments
// (argv[0] is the program name). Every argument list must give the outcome, the shared
// values and the standard-error text that a plain model of the rules predicts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "app/command_line.h"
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
  std::string err;
};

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
  if (r != m.result) std::abort();
  if (r == CommandLineResult::Run) {
    if (app.sampleRate != m.rate || app.olaEnabled != m.ola) std::abort();
    if (err != m.err) std::abort();
    if (app.audioApi != m.api || app.autoConnect != m.connect || m.name != app.clientName) std::abort();
    if (m.input != (app.inputDevice ? app.inputDevice : "") || m.output != (app.outputDevice ? app.outputDevice : ""))
      std::abort();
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
