// vokari-render over many files: --out-dir=DIR INPUT... renders each INPUT to
// DIR/NAME.wav (NAME: INPUT's file name without its last extension), and with
// --analysis-dir=DIR2 its CSV to DIR2/NAME.csv. Up to --jobs files render at once, each on
// a thread of its own with an engine of its own; one failing file is reported (its own
// "vokari-render: " line) and skipped, and the rest go on.
#pragma once

#include <string>
#include <vector>

#include "render/render_options.h"

// The output (or CSV) path for `input` in `dir` with the extension `extension` (".wav").
std::string batchOutputPath(const std::string& dir, const std::string& input,
                            const std::string& extension);

// --skip-existing: true when every output the batch `options` writes for `input`
// (DIR/NAME.wav, and DIR/NAME.csv with --analysis-dir) exists. Outputs appear only when
// complete (renamed into place whole), so one that exists is never half written.
bool batchOutputsExist(const RenderOptions& options, const std::string& input);

// Checks a batch before any work: the directories exist and are writable, no two INPUTs
// give the same output name, no output would replace its own INPUT. Empty when fine,
// else one line (no prefix) saying what is wrong.
std::string checkBatch(const RenderOptions& options);

// Renders the batch of `options` (options.outDir set; parseRenderOptions has checked it):
// on a terminal and unless quiet one progress line per finished file ("vokari-render: 3 of
// 8 files done (37%)"), then one summary line unless quiet. Returns 0 when every file was rendered, kRenderExitFailure (2) when the batch was
// refused or any file failed, kRenderExitInterrupted when interrupted (files already
// complete stay). Main thread.
int renderBatch(const RenderOptions& options);
