#include "render/sound_writer_thread.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "render/sound_file.h"

SoundWriterThread::~SoundWriterThread() { stop(); }

bool SoundWriterThread::start(SoundFileWriter& writer, int syncFd, int blockSize, int blocks) {
  stop();
  if (blockSize < 1 || blocks < 2) return false;
  writer_ = &writer;
  syncFd_ = syncFd;
  blockSize_ = blockSize;
  samples_.assign(static_cast<std::size_t>(blockSize) * static_cast<std::size_t>(blocks), 0.0f);
  counts_.assign(static_cast<std::size_t>(blocks), 0);
  queued_ = written_ = 0;
  // Waking a sleeping writer costs the renderer a system call: a quarter of the queue
  // at a time.
  batch_ = std::max(1, blocks / 4);
  sleeping_ = waiting_ = finishing_ = stopping_ = failed_ = false;
  error_.clear();
  try {
    thread_ = std::thread(&SoundWriterThread::run, this);
  } catch (...) {
    writer_ = nullptr;
    return false;
  }
  return true;
}

bool SoundWriterThread::write(const float* samples, int count, std::string& error) {
  const auto slots = static_cast<std::int64_t>(counts_.size());
  if (!thread_.joinable() || count < 1 || count > blockSize_) {
    error = "no writer thread for this block";
    return false;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (!failed_ && queued_ - written_ >= slots) {
    if (sleeping_) workReady_.notify_one();
    waiting_ = true;
    spaceReady_.wait(lock, [&] { return failed_ || queued_ - written_ < slots; });
    waiting_ = false;
  }
  if (failed_) {
    error = error_;
    return false;
  }
  lock.unlock();
  // The slot at queued_ is this thread's until queued_ moves past it.
  const auto slot = static_cast<std::size_t>(queued_ % slots);
  std::memcpy(samples_.data() + slot * static_cast<std::size_t>(blockSize_), samples,
              sizeof(float) * static_cast<std::size_t>(count));
  counts_[slot] = count;
  lock.lock();
  ++queued_;
  if (sleeping_ && queued_ - written_ >= batch_) workReady_.notify_one();
  return true;
}

void SoundWriterThread::run() {
  const auto slots = static_cast<std::int64_t>(counts_.size());
  std::int64_t sinceWriteback = 0;
  std::string reason;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_) return;
    if (queued_ == written_) {
      if (finishing_) return;
      sleeping_ = true;
      workReady_.wait(lock, [&] { return stopping_ || finishing_ || queued_ - written_ >= batch_; });
      sleeping_ = false;
      continue;
    }
    // The slots from written_ on are this thread's until written_ moves past them. Whole
    // blocks that follow each other in the queue lie one after the other in memory: they
    // go to the writer in one call (fewer system calls, the same bytes).
    const auto slot = static_cast<std::size_t>(written_ % slots);
    const std::int64_t ready = std::min(queued_ - written_, slots - static_cast<std::int64_t>(slot));
    lock.unlock();
    std::int64_t pieces = 1;
    int count = counts_[slot];
    while (pieces < ready && pieces < kPiecesPerWrite &&
           counts_[slot + static_cast<std::size_t>(pieces) - 1] == blockSize_) {
      count += counts_[slot + static_cast<std::size_t>(pieces)];
      ++pieces;
    }
    const bool ok = writer_->write(samples_.data() + slot * static_cast<std::size_t>(blockSize_),
                                   count, reason);
    sinceWriteback += static_cast<std::int64_t>(sizeof(float)) * count;
    if (ok && syncFd_ >= 0 && sinceWriteback >= kWritebackBytes) {
      sync_file_range(syncFd_, 0, 0, SYNC_FILE_RANGE_WRITE);
      sinceWriteback = 0;
    }
    lock.lock();
    if (!ok) {
      failed_ = true;
      error_ = reason;
      spaceReady_.notify_one();
      return;
    }
    written_ += pieces;
    // The renderer waits for room only when the queue is full: let it refill half.
    if (waiting_ && queued_ - written_ <= slots / 2) spaceReady_.notify_one();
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
