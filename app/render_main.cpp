// vokari-render: vokari's resynthesis for sound files, with a per-frame analysis export
// and an optional MIDI-file melody.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/preset_file.h"

#include "render/render_batch.h"
#include "render/render_options.h"
#include "render/render_run.h"

#ifndef VOKARI_VERSION
#define VOKARI_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  RenderOptions options;
  std::string error;
  // A preset's options go before the command line's (which win); --help and --version
  // answer without reading one.
  bool asked = false;
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    asked |= std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0;
  std::vector<std::string> expanded;
  if (!asked && !expandPresets(argc, argv, expanded, error)) return renderFailure(error);
  std::vector<char*> args;
  for (std::string& a : expanded) args.push_back(a.data());
  args.push_back(nullptr);
  if (!asked) {
    argc = static_cast<int>(expanded.size());
    argv = args.data();
  }
  switch (parseRenderOptions(argc, argv, options, error)) {
    case RenderCommand::Help:
      std::fputs(renderHelpText().c_str(), stderr);
      return 0;
    case RenderCommand::Version:
      std::fputs("vokari-render " VOKARI_VERSION "\n", stderr);
      return 0;
    case RenderCommand::Error:
      return renderFailure(error + "; see vokari-render --help");
    case RenderCommand::Render:
      break;
  }
  if (!options.outDir.empty()) return renderBatch(options);
  return renderFile(options);
}
