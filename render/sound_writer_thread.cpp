#include "render/sound_writer_thread.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "dsp/dc_blocker.h"
#include "render/sound_file.h"

SoundWriterThread::~SoundWriterThread() { stop(); }

bool SoundWriterThread::start(SoundFileWriter& writer, int syncFd, int blockSize, int blocks,
                              DcBlocker* dc) {
  stop();
  if (blockSize < 1 || blocks < 2) return false;
  writer_ = &writer;
  dc_ = dc;
  syncFd_ = syncFd;
  blockSize_ = blockSize;
  samples_.assign(static_cast<std::size_t>(blockSize) * static_cast<std::size_t>(blocks), 0.0f);
  pieces_.assign(static_cast<std::size_t>(blocks), Piece{});
  queued_.store(0);
  written_.store(0);
  // Waking a sleeping writer costs the renderer a system call: a quarter of the queue
  // at a time.
  batch_ = std::max(1, blocks / 4);
  sleeping_.store(false);
  waiting_.store(false);
  finishing_.store(false);
  stopping_.store(false);
  failed_.store(false);
  error_.clear();
  try {
    thread_ = std::thread(&SoundWriterThread::run, this);
  } catch (...) {
    writer_ = nullptr;
    return false;
  }
  return true;
}

bool SoundWriterThread::write(const float* samples, int count, int from, int to, bool filter,
                              std::string& error) {
  const auto slots = static_cast<std::int64_t>(pieces_.size());
  if (!thread_.joinable() || count < 1 || count > blockSize_ || from < 0 || from > to ||
      to > count) {
    error = "no writer thread for this block";
    return false;
  }
  // No lock on the way: queued_ is this thread's to move, written_ the writer's; the
  // mutex only puts one of them to sleep and wakes it.
  const std::int64_t q = queued_.load(std::memory_order_relaxed);
  if (!failed_.load(std::memory_order_acquire) && q - written_.load(std::memory_order_acquire) >= slots) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.store(true);
    if (sleeping_.exchange(false)) workReady_.notify_one();
    spaceReady_.wait(lock, [&] { return failed_.load() || q - written_.load() < slots; });
    waiting_.store(false);
  }
  if (failed_.load(std::memory_order_acquire)) {
    error = error_;
    return false;
  }
  // The slot at queued_ is this thread's until queued_ moves past it.
  const auto slot = static_cast<std::size_t>(q % slots);
  std::memcpy(samples_.data() + slot * static_cast<std::size_t>(blockSize_), samples,
              sizeof(float) * static_cast<std::size_t>(count));
  pieces_[slot] = Piece{count, from, to, filter};
  queued_.store(q + 1);  // sequentially consistent: then sleeping_ below is current
  if (q + 1 - written_.load() >= batch_ && sleeping_.load() && sleeping_.exchange(false)) {
    std::lock_guard<std::mutex> lock(mutex_);
    workReady_.notify_one();
  }
  return true;
}

void SoundWriterThread::run() {
  const auto slots = static_cast<std::int64_t>(pieces_.size());
  std::int64_t sinceWriteback = 0;
  std::string reason;
  bool ok = true;
  // Samples waiting to be written in one call: whole blocks that follow each other in
  // the queue lie one after the other in memory (fewer system calls, the same bytes).
  const float* run = nullptr;
  int runCount = 0;
  auto flush = [&] {
    if (runCount == 0 || !ok) return;
    ok = writer_->write(run, runCount, reason);
    sinceWriteback += static_cast<std::int64_t>(sizeof(float)) * runCount;
    runCount = 0;
  };
  for (;;) {
    if (stopping_.load()) return;
    const std::int64_t w = written_.load(std::memory_order_relaxed);
    if (queued_.load(std::memory_order_acquire) == w) {
      if (finishing_.load()) {
        // finish() sets the flag after its last piece: look once more.
        if (queued_.load() == w) return;
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      sleeping_.store(true);  // sequentially consistent: the renderer sees it, or we see its piece
      workReady_.wait(lock, [&] {
        return stopping_.load() || finishing_.load() || queued_.load() - w >= batch_ || !sleeping_.load();
      });
      sleeping_.store(false);
      continue;
    }
    // The slots from written_ on are this thread's until written_ moves past them; up to
    // the end of the queue's memory at a time.
    const auto first = static_cast<std::size_t>(w % slots);
    const std::int64_t ready = std::min({queued_.load(std::memory_order_acquire) - w,
                                         slots - static_cast<std::int64_t>(first), kPiecesPerWrite});
    for (std::int64_t k = 0; k < ready && ok; ++k) {
      const Piece& p = pieces_[first + static_cast<std::size_t>(k)];
      float* x = samples_.data() + (first + static_cast<std::size_t>(k)) * static_cast<std::size_t>(blockSize_);
      if (p.filter && dc_ != nullptr) dc_->process(x, p.count);
      if (p.from == 0 && p.to == blockSize_) {
        if (runCount == 0) run = x;
        runCount += blockSize_;
        continue;
      }
      flush();
      if (p.to > p.from) {
        run = x + p.from;
        runCount = p.to - p.from;
        flush();
      }
    }
    flush();
    if (ok && syncFd_ >= 0 && sinceWriteback >= kWritebackBytes) {
      sync_file_range(syncFd_, 0, 0, SYNC_FILE_RANGE_WRITE);
      sinceWriteback = 0;
    }
    if (!ok) {
      std::lock_guard<std::mutex> lock(mutex_);
      error_ = reason;
      failed_.store(true, std::memory_order_release);
      spaceReady_.notify_one();
      return;
    }
    written_.store(w + ready);  // sequentially consistent: then waiting_ below is current
    // The renderer waits for room only when the queue is full: let it refill half.
    if (waiting_.load() && queued_.load() - (w + ready) <= slots / 2) {
      std::lock_guard<std::mutex> lock(mutex_);
      spaceReady_.notify_one();
    }
  }
}

bool SoundWriterThread::finish(std::string& error) {
  if (!thread_.joinable()) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  workReady_.notify_one();
  thread_.join();
  writer_ = nullptr;
  dc_ = nullptr;
  if (failed_) {
    error = error_;
    return false;
  }
  return true;
}

void SoundWriterThread::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_one();
  thread_.join();
  writer_ = nullptr;
}
