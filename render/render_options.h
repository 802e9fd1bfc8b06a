// The command line of vokari-render: GNU long options, INPUT and OUTPUT.
#pragma once

#include <string>
#include <vector>

#include "state/limits.h"

// Bounds shared with the live program: the orders its keys allow; the block sizes come
// from blockSizeRange (state/limits.h).
constexpr int kMinRenderOrder = 1;
constexpr int kMaxRenderOrder = kMaxLpcOrder;
constexpr int kDefaultOlaBlock = 1024;
constexpr int kDefaultDirectBlock = 2048;

struct RenderOptions {
  int order = 30;
  float pitchFactor = 1.0f;
  bool impulse = false;
  bool emphasis = false;
  bool direct = false;
  int block = 0;              // 0 until parsed; then the given or the mode's default
  std::string midiPath;       // empty: no MIDI file
  std::string analysisPath;   // empty: no CSV
  bool quiet = false;
  std::string inputPath;
  std::string outputPath;
  int jobs = 0;                     // 0 until parsed; then --jobs or availableCores()
  std::string outDir;               // not empty: a batch, every positional is an INPUT
  std::string analysisDir;          // with outDir: one CSV per INPUT there
  std::vector<std::string> inputs;  // a batch's INPUTs, in the order given

  int frameSize() const { return direct ? block : 2 * block; }
};

enum class RenderCommand { Render, Help, Version, Error };

// Reads argv[1 .. argc-1]. Render: `options` is complete and every value in range.
// Error: `error` holds one line (no prefix, no newline) saying which argument and why.
// Help / Version: the first of them wins; nothing else is checked.
RenderCommand parseRenderOptions(int argc, char* const* argv, RenderOptions& options,
                                 std::string& error);

// The processor cores this process may run on (at least 1): the default of --jobs.
int availableCores();

// The usage line and the option list, as --help prints them (ends with a newline).
std::string renderHelpText();
