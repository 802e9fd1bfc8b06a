// Where the played blocks go: OUTPUT, aligned with INPUT by default. The engine answers a
// block one block later (direct) or two (overlap-add); that delay is cut from the front,
// and what lies beyond INPUT's end is left out, so OUTPUT has INPUT's length and lines up
// with it; the driver feeds flush blocks until the tail is out (owesTail). With
// --live-timing every played block is written whole, delay included: what vokari plays.
// With more than one job the samples are written on a thread of their own, which also
// runs the played samples' DC blocker in order (the engine then defers it), so that the
// render's thread only synthesises; the bytes written are the same either way.
//
// Threads: start(), write() and finish() belong to one thread (the render's).
#pragma once

#include <cstdint>
#include <string>

#include "dsp/dc_blocker.h"
#include "render/render_options.h"
#include "render/sound_file.h"
#include "render/sound_writer_thread.h"

class AlignedSink {
 public:
  AlignedSink() = default;
  ~AlignedSink() = default;  // ends the writer thread first (its blocks not yet written are dropped)
  AlignedSink(const AlignedSink&) = delete;
  AlignedSink& operator=(const AlignedSink&) = delete;

  // Writes blocks of `block` (>= 1) samples played at `rate` into `sound` (open; `fd` the
  // descriptor it writes to; both must outlive this object), aligned or as
  // options.liveTiming says, on a writer thread when options.jobs > 1. Allocates the
  // thread's queue here. False with `error` set ("cannot start the output thread").
  bool start(SoundFileWriter& sound, int fd, const RenderOptions& options, int block, int rate,
             std::string& error);

  // Whether the writer thread runs the played samples' DC blocker (the engine must not):
  // with more than one job and --no-limit.
  bool filtersDc() const { return writer_.running() && filtersDc_; }

  // The played block (`block` samples) that answers a block holding `inputSamples`
  // (0 ... block) of INPUT: written as far as it lies within the aligned output, or whole
  // with --live-timing. The first played block answers no frame and passes the DC
  // blocker by, as in the engine. May wait while the writer's queue is full. False with
  // `error` set ("cannot write 'OUTPUT': reason").
  bool write(const float* played, int inputSamples, std::string& error);

  // An aligned output still shorter than the INPUT answered so far: flush blocks wanted.
  bool owesTail() const { return !liveTiming_ && written_ < consumed_; }
  // INPUT's samples answered so far.
  std::int64_t consumed() const { return consumed_; }

  // Waits until the writer thread has written everything, then ends it. False with
  // `error` set ("cannot write 'OUTPUT': reason"). The sound writer is free afterwards.
  bool finish(std::string& error);

 private:
  SoundFileWriter* sound_ = nullptr;
  std::string outputPath_;
  int block_ = 0;
  bool liveTiming_ = false;
  bool windowed_ = false;  // the first block played answers the first input (--window)
  std::int64_t delay_ = 0;     // samples cut from the front
  std::int64_t blocks_ = 0;    // played blocks so far
  std::int64_t consumed_ = 0;  // INPUT's samples answered
  std::int64_t written_ = 0;   // samples written
  std::int64_t played0_ = 0;   // index in the played stream of the next block's first sample
  bool filtersDc_ = false;
  DcBlocker playedDc_;         // before the writer, which uses it: the writer goes first
  SoundWriterThread writer_;
};
