/*
 * Turns preset files into command-line arguments and splices them in ahead of the user's own.
 * expandPresets() hands each file to readPresetFile(), which bounds its size and passes the text
 * to parsePreset(), which has checkOption() try every option. The values read there are thrown
 * away: what goes on is text, for the program's parser to read again. The first failure ends the
 * whole chain with its message.
 */
#include "engine/preset_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/playing_options.h"
#include "state/instrument_options.h"

namespace {

constexpr std::size_t kMaxPresetBytes = 64 * 1024;

// Checks one option's value with the readers the command lines use.
bool checkOption(const std::string& name, const char* value, std::string& why) {
  // A null value means the line had no '='; an empty one means nothing followed it, which is left
  // to the option's reader to judge.
  if (isPlayingOption(name.c_str())) {
    if (value == nullptr) {
      why = "--" + name + " needs a value (--" + name + "=...)";
      return false;
    }
    PlayingSettings s;
    return readPlayingOption(name.c_str(), value, s, why);
  }
  // Even "match-level=" is refused: its value is empty, but not null.
  if (name == "match-level") {
    if (value != nullptr) why = "--match-level takes no value";
    return value == nullptr;
  }
  // Keep this list in step with the readers below, whose last return takes whatever name is left
  // as the gain. "preset" is not in it, so one preset cannot name another.
  if (name != "excitation" && name != "voices" && name != "consonants" && name != "gain") {
    why = "'" + name + "' is not a sound option (a preset holds --synth, --voices, --formant-shift ...)";
    return false;
  }
  if (value == nullptr) {
    why = "--" + name + " needs a value (--" + name + "=...)";
    return false;
  }
  bool instrument = false;
  int whole = 0;
  float gain = 0.0f;
  if (name == "excitation") return readExcitationOption(value, instrument, why);
  if (name == "voices") return readVoicesOption(value, whole, why);
  if (name == "consonants") return readConsonantsOption(value, whole, why);
  return readGainOption(value, gain, why);
}

// '\r' counts as a blank, so files with CRLF line ends read like the others.
std::string trimmed(const std::string& s) {
  const char* blanks = " \t\r";
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

bool parsePreset(const std::string& text, const std::string& name, std::vector<std::string>& arguments,
                 std::string& error) {
  // After a failure it still holds the options from the lines before the bad one, so use it only
  // when the result is true.
  arguments.clear();
  std::size_t start = 0;
  for (int line = 1; start <= text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string content = text.substr(start, end - start);
    start = end + 1;
    const std::size_t hash = content.find('#');
    // Cut before the line is split, so a value cannot contain '#'.
    if (hash != std::string::npos) content.erase(hash);
    content = trimmed(content);
    if (content.empty()) {
      if (end == text.size()) break;
      continue;
    }
    const std::string where = "preset '" + name + "' line " + std::to_string(line) + ": ";
    // The readers take C strings and would stop at the NUL, checking less than the argument that
    // is kept.
    if (content.find('\0') != std::string::npos) {
      error = where + "holds a NUL byte";
      return false;
    }
    if (content.rfind("--", 0) == 0) content.erase(0, 2);
    const std::size_t equals = content.find('=');
    // Only the first '=' splits, and blanks around it go: "attack = 5" becomes "--attack=5".
    const std::string option = trimmed(content.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : trimmed(content.substr(equals + 1));
    std::string why;
    if (option.empty() || !checkOption(option, equals == std::string::npos ? nullptr : value.c_str(), why)) {
      if (option.empty()) why = "'" + content + "' is not an option (NAME=VALUE)";
      // One line, whatever the file held.
      for (char& c : why)
        if (c == '\n' || c == '\r') c = ' ';
      error = where + why;
      return false;
    }
    arguments.push_back("--" + option + (equals == std::string::npos ? "" : "=" + value));
    if (end == text.size()) break;
  }
  return true;
}

bool readPresetFile(const std::string& path, std::vector<std::string>& arguments, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "preset '" + path + "': cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  std::string text;
  char buffer[4096];
  // The last read usually comes up short and fails, yet gcount() tells what it brought; without
  // that second test the end of the file would be lost.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxPresetBytes) {
      error = "preset '" + path + "': longer than 64 KiB, not a preset";
      return false;
    }
  }
  if (in.bad()) {
    error = "preset '" + path + "': cannot be read";
    return false;
  }
  return parsePreset(text, path, arguments, error);
}

bool expandPresets(int argc, const char* const* argv, std::vector<std::string>& expanded, std::string& error) {
  expanded.clear();
  if (argc > 0) expanded.emplace_back(argv[0]);
  // Held back until all presets are in: "--gain=1 --preset=a" gives a's options first, then
  // --gain=1.
  std::vector<std::string> rest;
  bool positional = false;  // after "--" every argument is a name
  for (int i = 1; i < argc; ++i) {
    if (positional || std::strcmp(argv[i], "--") == 0) {
      // The "--" itself is kept, so the program's parser sees it; a "--preset=" after it is passed
      // on as a name.
      positional = true;
      rest.emplace_back(argv[i]);
    } else if (std::strncmp(argv[i], "--preset=", 9) == 0) {
      if (argv[i][9] == '\0') {
        error = "--preset= needs a file name (--preset=FILE)";
        return false;
      }
      std::vector<std::string> options;
      if (!readPresetFile(argv[i] + 9, options, error)) return false;
      expanded.insert(expanded.end(), options.begin(), options.end());
    } else if (std::strcmp(argv[i], "--preset") == 0) {
      error = "option '--preset' needs a value (--preset=FILE)";
      return false;
    } else {
      rest.emplace_back(argv[i]);
    }
  }
  expanded.insert(expanded.end(), rest.begin(), rest.end());
  return true;
}
