/*
 * Checks the disk for the outputs of one batch input, stopping at the first one missing.
 */
#include "render/skip_existing.h"

#include <sys/stat.h>

#include "render/render_batch.h"

namespace {
bool exists(const std::string& path) {
  struct stat st {};
  // A link to a regular file counts; a directory does not.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

bool batchOutputsExist(const RenderOptions& options, const std::string& input) {
  if (!exists(batchOutputPath(options.outDir, input, ".wav"))) return false;
  return options.analysisDir.empty() || exists(batchOutputPath(options.analysisDir, input, ".csv"));
}
