// vokari-render's work on one sound file: read INPUT (render/render_inputs.h), feed its
// blocks (render/block_source.h) and a MIDI file's notes to a frame engine, write what it
// plays (render/aligned_sink.h) and the analysis files (render/render_outputs.h). Files
// appear only when complete; an error or an interruption (SIGINT, SIGTERM) leaves nothing
// behind.
#pragma once

#include <string>

#include "render/render_options.h"

// Exit statuses of vokari-render besides 0.
constexpr int kRenderExitFailure = 2;
constexpr int kRenderExitInterrupted = 130;

// Prints "vokari-render: MESSAGE" to standard error; returns kRenderExitFailure.
int renderFailure(const std::string& message);

// Prints a "vokari-render: " line for each option that would change nothing with the
// others (state/idle_options.h).
void tellIdleOptions(const RenderOptions& options);

// Renders `options` (complete, as parseRenderOptions left it): prints one
// "vokari-render: " line on failure, the progress bar and the summary lines unless quiet;
// with `tellIdle`, once the paths are found fit, the lines of tellIdleOptions. Returns
// the exit status: 0, kRenderExitFailure or kRenderExitInterrupted. Installs handlers
// for SIGINT and SIGTERM once the inputs are checked. Main thread; one at a time.
int renderFile(const RenderOptions& options, bool tellIdle = true);
