// The full-duplex audio stream and the hand-over of blocks between the audio thread and
// the frame cycle: inputBlock / outputBlock / frameReady, and in overlap-add mode the
// block queue fed from a fixed pool of 23 blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "ring_buffer.h"

constexpr int kPoolBlocks = 23;
constexpr int kPoolSlots = 32;
constexpr int kQueueFlushLength = 16;  // a queue longer than this is flushed

// Fixed-capacity FIFO of block pointers (never allocates after construction).
struct BlockQueue {
  static constexpr int kCapacity = 32;
  float* slots[kCapacity] = {};
  int head = 0;
  int count = 0;
  bool empty() const { return count == 0; }
  int size() const { return count; }
  float* front() const { return slots[head]; }
  void push_back(float* block);  // count < kCapacity
  void pop_front();              // count > 0
};

struct BlockExchange {
  BlockQueue blockQueue;
  RingBuffer blockPool;
  int blockSize = 0;
  ~BlockExchange();  // releases the pool's storage, then empties the queue
};

extern BlockExchange exchange;
extern std::mutex exchangeMutex;

// Puts the exchange back to its state before start-up: empty queue, pool without storage,
// blockSize 0. For tests and drivers without a device; never while a stream runs.
void resetBlockExchange();

// Opens and starts the stream (GUI thread, once, after initGraphics): sets STK's sample
// rate, asks the default devices for one float channel each way in blocks of
// requestedBlockSize(), adopts the granted size (adoptBlockSize), starts the stream and
// registers stopAudio with std::atexit. True when the stream runs; false after printing
// the library's message and the program's own line (or the block-size refusal).
bool initAudio();

// The block size asked of the device: frameSize, halved in overlap-add mode.
unsigned requestedBlockSize();

// Adopts the block size the device granted, before any callback runs (GUI thread, or a
// driver without a device; may be called again while no stream runs). A frame that would
// not fit the 2048-sample buffers, or would be no longer than the highest order (100),
// is refused with one "vokari: " line naming the granted size and the sizes that fit:
// false, nothing changed. Otherwise sets frameSize (twice the grant in overlap-add mode,
// the grant in direct mode), in overlap-add mode blockSize = grant and an empty queue with
// 23 zeroed blocks in the pool (direct mode: no pool, blockSize 0), and builds hannWindow
// for frameSize. True.
bool adoptBlockSize(unsigned granted);

// Stops the stream if it runs, so no callback runs afterwards. Idempotent; GUI thread.
// Every orderly exit calls it before the buffers go away. Returns within about 500 ms
// even when the sound server no longer answers; from its start on, any callback that
// still comes only plays silence.
void stopAudio();

// The stream callback: `buffer` holds `frames` captured samples on entry and the samples
// to play on return. Audio thread. Always returns 0. A call with a frame count other than
// the adopted block size plays silence and touches nothing else.
int audioCallback(void* buffer, unsigned int frames, void* userData);

// Pool -> copy blockSize samples -> back of the queue. Caller holds exchangeMutex.
bool enqueueBlock(const float* samples);
// Front of the queue -> copy to destination (unless null) -> zero -> pool.
// Caller holds exchangeMutex.
bool dequeueBlock(float* destination);
// Every queued block back to the pool, zeroed. Takes exchangeMutex itself when
// `lock` is true (the 'k' key); the callback's flush already holds it.
void clearBlockQueue(bool lock = true);
// Waits (sleeping, not spinning) until the audio thread has set frameReady: true. False
// when it is still clear at `deadline` (the stream has stopped delivering). GUI thread.
bool waitForFrameReady(std::chrono::steady_clock::time_point deadline);
// Waits (sleeping, not spinning) until the queue holds a block, then dequeues it into
// destination: true. False, with nothing taken, when no block has come by `deadline`.
// GUI thread.
bool takeNextBlock(float* destination, std::chrono::steady_clock::time_point deadline);
