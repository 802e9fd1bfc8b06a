// vokari-render: vokari's resynthesis for sound files, with a per-frame analysis export
// and an optional MIDI-file melody.
#include <cstdio>
#include <string>

#include "render/render_batch.h"
#include "render/render_options.h"
#include "render/render_run.h"

#ifndef VOKARI_VERSION
// Must stay a string literal: the version line joins it to its neighbours at compile time.
#define VOKARI_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  RenderOptions options;
  std::string error;
  // Only Render leaves the switch; help, version and a parse error return before any rendering.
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
  // A non-empty outDir selects the batch; either call's result becomes the exit status.
  if (!options.outDir.empty()) return renderBatch(options);
  return renderFile(options);
}
