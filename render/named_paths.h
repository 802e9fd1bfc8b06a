// Every path a vokari-render command names, checked against every other before any work:
// an output that is one of the inputs, or two outputs on one file, would lose a file or
// keep only one of the outputs. Files are compared by identity (device and inode where the
// file exists, the resolved path where it does not), so a symbolic or hard link and
// "dir/../name" are caught as well as the same spelling. Outputs are also checked
// writable, so that a run does not fail on the last file after all the work.
#pragma once

#include <string>
#include <vector>

#include "render/render_options.h"

struct NamedPath {
  std::string role;  // how the message names it: "INPUT", "OUTPUT", "--midi", ...
  std::string path;
  bool output = false;
};

// One line (no prefix, no newline) naming both paths of the first clash, or "" when no
// output is an input or another output. "/dev/null" may be named by several outputs;
// "-" stands for standard output. Reads the file system (stat, realpath); main thread.
std::string findPathClash(const std::vector<NamedPath>& paths);

// One line saying why `path` cannot be written as `role` (an empty name, a directory, a
// read-only file, a folder that is missing or not writable), or "" when it can be tried.
// Creates nothing.
std::string findUnwritableOutput(const std::string& role, const std::string& path);

// The paths of one file's render: INPUT, --midi, --carrier, OUTPUT, --analysis,
// --pitchtier, --formant-table (those given).
std::vector<NamedPath> renderPaths(const RenderOptions& options);

// findPathClash and findUnwritableOutput over renderPaths(options): the first problem, or "".
std::string checkRenderPaths(const RenderOptions& options);

// A batch: every INPUT, --midi and --carrier against every output the batch will write
// (`outputs`: role and path, e.g. {"--out-dir", "DIR/a.wav"}). The first problem, or "".
std::string checkBatchPaths(const RenderOptions& options, const std::vector<NamedPath>& outputs);
