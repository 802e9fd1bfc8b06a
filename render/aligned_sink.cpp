/*
 * Maps the played stream onto INPUT's timeline by keeping three running counts: samples played,
 * samples consumed and samples written. write() cuts each block to the part inside the aligned
 * range and passes it to the writer thread or straight to the sound file. start() must come first,
 * and finish() last so that queued blocks reach the file.
 */
#include "render/aligned_sink.h"

#include <algorithm>

bool AlignedSink::start(SoundFileWriter& sound, int fd, const RenderOptions& options, int block,
                        int rate, std::string& error) {
  sound_ = &sound;
  outputPath_ = options.outputPath;
  block_ = block;
  liveTiming_ = options.liveTiming;
  // A window answers each block in its own call: nothing to cut.
  windowed_ = options.window.given();
  delay_ = liveTiming_ || windowed_ ? 0 : (options.direct ? 1 : 2) * static_cast<std::int64_t>(block);
  playedDc_.setSampleRate(static_cast<double>(rate));
  filtersDc_ = options.noLimit;
  // The limiter follows the DC blocker in the engine: the writer thread takes the blocker
  // over only when there is no limiter.
  if (options.jobs > 1 && !writer_.start(sound, fd, block, 256, options.noLimit ? &playedDc_ : nullptr)) {
    error = "cannot start the output thread";
    return false;
  }
  return true;
}

bool AlignedSink::write(const float* played, int inputSamples, std::string& error) {
  ++blocks_;
  consumed_ += inputSamples;
  std::int64_t from = 0, to = block_;
  if (!liveTiming_) {
    // With blocks of 256 and a delay of 512, INPUT of 600 samples writes nothing for blocks one
    // and two, then 256, 256 and 88 samples; the last two come from flush blocks.
    from = std::clamp<std::int64_t>(delay_ - played0_, 0, block_);
    to = std::clamp<std::int64_t>(consumed_ + delay_ - played0_, from, block_);
  }
  std::string reason;
  // The thread gets every block, even one with an empty range, because its DC blocker may have to
  // run over samples that are cut.
  const bool failed = writer_.running()
                          ? !writer_.write(played, block_, static_cast<int>(from), static_cast<int>(to),
                                           blocks_ > 1 || windowed_, reason)
                          : to > from && !sound_->write(played + from, static_cast<int>(to - from), reason);
  if (failed) {
    error = "cannot write '" + outputPath_ + "': " + reason;
    return false;
  }
  written_ += to - from;
  played0_ += block_;
  return true;
}

bool AlignedSink::finish(std::string& error) {
  std::string reason;
  if (writer_.running() && !writer_.finish(reason)) {
    error = "cannot write '" + outputPath_ + "': " + reason;
    return false;
  }
  return true;
}
