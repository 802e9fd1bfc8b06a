// The output sound written on a thread of its own: the rendering thread hands each
// played block over and goes on, while this thread passes the blocks, in order, through
// the played samples' DC blocker (when it runs here, cycle/frame_cycle.h) to a
// SoundFileWriter, and has the system write the file to disk as it grows (so the flush
// that completes the file waits for little). What reaches the writer is exactly what
// filtering and writing the same blocks in order on one thread gives: the file's bytes do
// not depend on the thread.
//
// Threads: start(), write() and finish() belong to one thread (the renderer's); the
// writer is used by this object's thread alone between start() and finish().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DcBlocker;
class SoundFileWriter;

class SoundWriterThread {
 public:
  // Starts writeback (sync_file_range) every so many bytes handed over.
  static constexpr std::int64_t kWritebackBytes = 1 << 20;
  // At most so many queued pieces go to the writer in one call.
  static constexpr std::int64_t kPiecesPerWrite = 64;

  SoundWriterThread() = default;
  ~SoundWriterThread();  // ends the thread; blocks not yet written are dropped
  SoundWriterThread(const SoundWriterThread&) = delete;
  SoundWriterThread& operator=(const SoundWriterThread&) = delete;

  // Starts the thread over `writer` (open; nobody else may use it until finish()) for
  // pieces of at most `blockSize` (>= 1) samples, at most `blocks` (>= 2) queued. With
  // `syncFd` >= 0 (the descriptor the writer writes to), the system is asked to start
  // writing that file's data to disk after every kWritebackBytes handed over, without
  // waiting for it (errors there are ignored: a pipe or a terminal simply has none).
  // With `dc`, the pieces handed over to be filtered go through it (in order, on this
  // object's thread alone until finish()). Allocates the queue here. False when the
  // thread cannot be started (nothing runs).
  bool start(SoundFileWriter& writer, int syncFd, int blockSize, int blocks,
             DcBlocker* dc = nullptr);

  // Queues samples[0 .. count-1] (1 <= count <= blockSize): with `filter` (and a DC
  // blocker) they go through the blocker first; then samples[from .. to-1] (0 <= from <=
  // to <= count; none when from == to) are written. Waits while the queue is full. False
  // with `error` set (the writer's reason) once a write has failed, or for a piece out of
  // those bounds; nothing more is written then. Allocates nothing.
  bool write(const float* samples, int count, int from, int to, bool filter, std::string& error);
  // All of samples[0 .. count-1], unfiltered.
  bool write(const float* samples, int count, std::string& error) {
    return write(samples, count, 0, count, false, error);
  }

  // Waits until everything queued has been written, then ends the thread. False with
  // `error` set when a write failed. The writer is the caller's again afterwards.
  bool finish(std::string& error);

  bool running() const { return thread_.joinable(); }

 private:
  void run();
  void stop();

  // A queued piece: its samples lie at its slot's place in samples_.
  struct Piece {
    int count = 0, from = 0, to = 0;
    bool filter = false;
  };

  SoundFileWriter* writer_ = nullptr;
  DcBlocker* dc_ = nullptr;
  int syncFd_ = -1;
  int blockSize_ = 0;
  std::vector<float> samples_;  // blocks * blockSize
  std::vector<Piece> pieces_;   // per slot
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable workReady_, spaceReady_;
  // The queue's two ends, each moved by one thread only (release: the slots' contents go
  // with them); the flags are read across threads without the mutex, which only guards
  // the sleeps and the wake-ups.
  std::atomic<std::int64_t> queued_{0};   // pieces handed over
  std::atomic<std::int64_t> written_{0};  // pieces the writer has finished with
  std::int64_t batch_ = 1;                // pieces that wake a sleeping writer
  std::atomic<bool> sleeping_{false};     // the writer waits for work
  std::atomic<bool> waiting_{false};      // write() waits for room
  std::atomic<bool> finishing_{false};    // no more pieces: write out what is queued, then end
  std::atomic<bool> stopping_{false};     // end now
  std::atomic<bool> failed_{false};       // error_ is set
  std::string error_;
};
