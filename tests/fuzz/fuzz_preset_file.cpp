// Fuzz target: a preset file's text. A refused preset gives one line that names the file
// and the line; an accepted one gives options that vokari-render's command line takes,
// each value within its range, and that its own parse gives again.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/preset_file.h"
#include "render/render_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  std::string error;
  if (!parsePreset(text, "fuzz", arguments, error)) {
    if (error.rfind("preset 'fuzz' line ", 0) != 0 || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  std::vector<std::string> line = {"vokari-render"};
  line.insert(line.end(), arguments.begin(), arguments.end());
  line.push_back("in.wav");
  line.push_back("out.wav");
  std::vector<std::vector<char>> storage;
  for (const auto& a : line) storage.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  RenderOptions options;
  if (parseRenderOptions(static_cast<int>(line.size()), argv.data(), options, error) != RenderCommand::Render)
    std::abort();
  const PlayingSettings& pl = options.playing;
  if (!std::isfinite(pl.formantShift) || std::fabs(pl.formantShift) > 12.0f) std::abort();
  if (options.voices < 1 || options.voices > 16) std::abort();
  // The arguments read back as the same preset.
  std::string again;
  for (const auto& a : arguments) again += a + "\n";
  std::vector<std::string> reread;
  if (!parsePreset(again, "fuzz", reread, error) || reread != arguments) std::abort();
  return 0;
}
