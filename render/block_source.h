// The blocks a render feeds the frame engine: INPUT read many blocks at a time (one system
// call for many blocks), handed out one block at a time exactly as reading block by block
// would give them, the last one zero-padded; then, on demand, blocks of zeros that flush
// the tail of an aligned output. With more than one job the blocks are read a little ahead
// and each frame (the previous block and this one with overlap-add, the block alone in
// direct mode, as the engine assembles it) goes to jobs - 1 analysis threads, whose
// results the engine takes in order (engine/analysis_ahead.h). Each chunk read is also
// pushed into the speech measures.
//
// Threads: one (the render's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/analysis_ahead.h"
#include "render/render_inputs.h"
#include "render/render_options.h"
#include "render/speech_measures.h"

class BlockSource {
 public:
  // INPUT is read so many blocks at a time.
  static constexpr int kChunkBlocks = 16;

  BlockSource() = default;
  BlockSource(const BlockSource&) = delete;
  BlockSource& operator=(const BlockSource&) = delete;

  // Blocks of `block` (>= 1) samples from `input` (open, nothing read yet; it must outlive
  // this object's reading), for frames as `options` make them (frameSize, order,
  // emphasis, direct); `measures` (may be null) receives every chunk read. Starts the
  // analysis threads when options.jobs > 1. Allocates every buffer here. False with
  // `error` set ("cannot start N analysis threads") when a thread cannot be started.
  bool start(RenderInputs& input, const RenderOptions& options, int block,
             SpeechMeasureStream* measures, std::string& error);

  // The engine's analysis source (the threads ahead), or null with one job.
  FrameAnalysisSource* analysisSource() { return workers_ > 0 ? &ahead_ : nullptr; }

  // Reads blocks until as many are ahead as the threads may take, or INPUT has ended.
  // False with `error` set ("error reading 'PATH': reason") when a read fails.
  bool fill(std::string& error);
  // Every block read has been handed out (and INPUT has ended, after fill()).
  bool drained() const { return handed_ == kept_; }
  // Adds a block of zeros, reading nothing: the tail of an aligned output. When drained().
  void addFlushBlock() { keep(0); }
  // The next block: `block` samples, valid until the next fill() or addFlushBlock();
  // `inputSamples` tells how many of them came from INPUT (0 for a flush block). Not when
  // drained().
  const float* next(int& inputSamples);

 private:
  int readBlock(float* b);     // the next block's samples from the chunk; 0 at the end
  bool readNext(std::string& error);
  void keep(int inputSamples);  // the next slot holds a block: pad, count, send its frame

  RenderInputs* input_ = nullptr;
  SpeechMeasureStream* measures_ = nullptr;
  int block_ = 0;
  bool direct_ = false;
  int workers_ = 0;
  std::size_t ring_ = 1;
  AnalysisAhead ahead_;
  std::vector<std::vector<float>> blocks_;  // ring_ blocks
  std::vector<int> got_;                    // per slot: INPUT's samples in it
  std::vector<float> frameAhead_;           // the frame handed to the threads
  std::int64_t kept_ = 0, handed_ = 0;      // blocks put in the ring, blocks handed out
  bool ended_ = false;                      // INPUT has ended
  std::vector<float> chunk_;
  int chunkHave_ = 0, chunkAt_ = 0;
  bool chunkLast_ = false;  // the chunk in hand ends INPUT
};
