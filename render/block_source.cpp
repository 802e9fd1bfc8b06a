/*
 * Moves INPUT from large chunk reads into a ring of blocks, and from there to the engine. fill()
 * puts blocks in and next() takes them out; kept_ and handed_ only grow, and each modulo ring_
 * gives the slot. With workers, keep() also sends each block's frame to the analysis threads, in
 * the order the blocks are later handed out.
 */
#include "render/block_source.h"

#include <algorithm>
#include <cstring>

bool BlockSource::start(RenderInputs& input, const RenderOptions& options, int block,
                        SpeechMeasureStream* measures, std::string& error) {
  input_ = &input;
  measures_ = measures;
  block_ = block;
  direct_ = options.direct;
  // The analyses made ahead are the classic excitation's frames: the window's follow the
  // periods one by one, and the instrument and the carrier analyse their frames their own
  // way in the engine.
  const bool classicAnalysis = !options.instrument && options.carrierPath.empty() && !options.window.given();
  // The render's own thread counts as a job: 4 jobs give 3 workers and a ring of 64 blocks.
  workers_ = options.jobs > 1 && classicAnalysis ? options.jobs - 1 : 0;
  // Enough blocks ahead to keep every thread busy.
  ring_ = workers_ > 0 ? static_cast<std::size_t>(16 * workers_ + 16) : 1;
  if (workers_ > 0 && !ahead_.start(workers_, options.frameSize(), options.order, options.emphasis,
                                    static_cast<int>(ring_))) {
    error = "cannot start " + std::to_string(workers_) + " analysis threads";
    // Makes analysisSource() return null after a failed start.
    workers_ = 0;
    return false;
  }
  blocks_.assign(ring_, std::vector<float>(static_cast<std::size_t>(block)));
  got_.assign(ring_, 0);
  frameAhead_.assign(static_cast<std::size_t>(options.frameSize()), 0.0f);
  chunk_.assign(static_cast<std::size_t>(kChunkBlocks) * static_cast<std::size_t>(block), 0.0f);
  return true;
}

int BlockSource::readBlock(float* b) {
  if (chunkAt_ == chunkHave_) {
    if (chunkLast_) return 0;
    chunkHave_ = input_->read(chunk_.data(), static_cast<int>(chunk_.size()));
    chunkAt_ = 0;
    // A short read marks the end of INPUT. If INPUT fills the chunk exactly, the next read returns
    // 0 samples and ends it instead.
    chunkLast_ = chunkHave_ < static_cast<int>(chunk_.size());
    if (measures_) measures_->push(chunk_.data(), chunkHave_);
  }
  const int n = std::min(block_, chunkHave_ - chunkAt_);
  std::memcpy(b, chunk_.data() + chunkAt_, sizeof(float) * static_cast<std::size_t>(n));
  chunkAt_ += n;
  return n;
}

bool BlockSource::readNext(std::string& error) {
  const int n = readBlock(blocks_[static_cast<std::size_t>(kept_) % ring_].data());
  // Checked before the count is used, so that a read error is not taken for the end of INPUT.
  if (input_->failed(error)) return false;
  if (n <= 0) {
    ended_ = true;
    return true;
  }
  keep(n);
  return true;
}

void BlockSource::keep(int inputSamples) {
  const std::size_t slot = static_cast<std::size_t>(kept_) % ring_;
  float* b = blocks_[slot].data();
  // The slot may still hold an older block, so the rest is zeroed; for a flush block that is the
  // whole slot.
  for (int i = inputSamples; i < block_; ++i) b[i] = 0.0f;
  got_[slot] = inputSamples;
  ++kept_;
  if (inputSamples < block_) ended_ = true;
  if (workers_ == 0) return;
  const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(block_);
  if (direct_) {
    std::memcpy(frameAhead_.data(), b, bytes);
  } else {
    // frameAhead_'s second half holds the previous block (zeros before the first).
    std::memmove(frameAhead_.data(), frameAhead_.data() + block_, bytes);
    // With blocks A, B, C the frames sent are 0A, AB and BC.
    std::memcpy(frameAhead_.data() + block_, b, bytes);
  }
  ahead_.push(frameAhead_.data());
}

bool BlockSource::fill(std::string& error) {
  // Stopping at ring_ blocks ahead keeps a slot from being overwritten before next() has handed it
  // out.
  while (!ended_ && kept_ - handed_ < static_cast<std::int64_t>(ring_))
    if (!readNext(error)) return false;
  return true;
}

const float* BlockSource::next(int& inputSamples) {
  const std::size_t slot = static_cast<std::size_t>(handed_) % ring_;
  ++handed_;
  inputSamples = got_[slot];
  return blocks_[slot].data();
}
