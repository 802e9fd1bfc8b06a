// --skip-existing: whether a batch's INPUT is done already. Outputs appear only when
// complete (they are renamed into place whole), so an output that exists is never half
// written.
#pragma once

#include <string>

#include "render/render_options.h"

// True when every output the batch `options` writes for `input` (DIR/NAME.wav, and
// DIR/NAME.csv with --analysis-dir) exists.
bool batchOutputsExist(const RenderOptions& options, const std::string& input);
