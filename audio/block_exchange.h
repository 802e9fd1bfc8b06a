// The hand-over of sample blocks between the audio thread and the frame cycle:
// app.inputBlock / app.outputBlock / app.frameReady, and in overlap-add mode the block
// queue fed from a fixed pool of 23 blocks.
//
// Threads
// - GUI thread: the frame cycle (cycle/frame_cycle.h) waits here for a block, takes the
//   queued ones, and publishes its output; the 'k' key clears the queue; set-up
//   (adoptBlockSize, resetBlockExchange) runs here before any stream exists.
// - Audio thread: audioCallback, once per device period. It takes exchangeMutex briefly
//   (to copy the block in and queue it), allocates nothing, and waits for nothing.
// - MIDI thread: never touches the exchange (it has its own ring buffer, midi/).
// - Stop thread: the device's stop (audio/audio_device.h) runs on a thread of its own;
//   from the moment it begins, audioCallback only plays silence (beginSilence).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "state/ring_buffer.h"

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

// The one exchange and the lock that guards its queue and app.inputBlock.
extern BlockExchange exchange;
extern std::mutex exchangeMutex;

// --- set-up (GUI thread, no stream running) ---

// Puts the exchange back to its state before start-up: empty queue, pool without storage,
// blockSize 0. For tests and drivers without a device; never while a stream runs.
void resetBlockExchange();

// The block size asked of the device: frameSize, halved in overlap-add mode.
unsigned requestedBlockSize();

// Adopts the block size the device granted, before any callback runs (may be called again
// while no stream runs, or while one runs to follow a new period: see refusedBlockSize).
// A grant outside blockSizeRange(olaEnabled) (state/limits.h) is refused with one
// "vokari: " line naming the granted size and the sizes that fit: false, nothing changed. Otherwise sets frameSize (twice the grant in overlap-add mode, the
// grant in direct mode), in overlap-add mode blockSize = grant and an empty queue with 23
// zeroed blocks in the pool (direct mode: no pool, blockSize 0). True. The frame cycle's
// set-up (initFrameCycle) calls it; the pool's blocks are fixed storage, so nothing is
// allocated but the pool's pointer slots.
bool adoptBlockSize(unsigned granted);

// Samples per audio period under the adopted size: blockSize with overlap-add, frameSize
// in direct mode.
unsigned adoptedBlockSize();

// --- the external carrier (app.inputChannels 2: the second input channel) ---

// Where the device's glue (or an offline driver) puts the carrier's samples of the block
// it is about to hand to audioCallback: kMaxFrameSize floats, fixed storage. Audio thread
// (the offline driver's thread). audioCallback passes them on with the block: in
// overlap-add mode in the queued block, whose taking copies them to app.carrierBlock; in
// direct mode to a buffer that takeCarrierInput copies to app.carrierBlock.
float* carrierCapture();

// Direct mode: copies the carrier of the last captured block to app.carrierBlock
// (frameSize samples). Caller holds exchangeMutex; GUI thread.
void takeCarrierInput();
// The last frame count audioCallback answered with silence because it was not the adopted
// block size (the server changed its period), or 0 when every callback since the last
// adoption fitted. Any thread. adoptBlockSize may then be called while the stream runs:
// the callback looks at the size under exchangeMutex, which the adoption holds.
unsigned refusedBlockSize();

// --- the audio thread ---

// The stream callback: `buffer` holds `frames` captured samples on entry and the samples
// to play on return. Audio thread. Always returns 0. Takes exchangeMutex once, for the
// copy of the input and the queueing; prints only "[vokari]: pool exhausted!" (a queue
// that cannot take the block; never happens while the flush at kQueueFlushLength works).
// A call with a frame count other than the adopted block size, or after beginSilence,
// plays silence and touches nothing else.
int audioCallback(void* buffer, unsigned int frames, void* userData);

// From now on audioCallback plays silence and touches nothing else (the exchange and the
// buffers may be going away). Any thread; one atomic store.
void beginSilence();

// --- the frame cycle (GUI thread) ---

// Waits (sleeping, not spinning) until the audio thread has set frameReady: true. False
// when it is still clear at `deadline` (the stream has stopped delivering).
bool waitForFrameReady(std::chrono::steady_clock::time_point deadline);
// Waits (sleeping, not spinning) until the queue holds a block, then dequeues it into
// destination: true. False, with nothing taken, when no block has come by `deadline`.
bool takeNextBlock(float* destination, std::chrono::steady_clock::time_point deadline);
// app.outputBlock is complete: the next callback plays it (clears frameReady). Also
// called once more after a picture, so a delivery that came while drawing is discarded
// and the next cycle waits for a fresh one.
void publishOutputBlock();

// Pool -> copy blockSize samples -> back of the queue. Caller holds exchangeMutex.
bool enqueueBlock(const float* samples);
// Front of the queue -> copy to destination (unless null) -> zero -> pool.
// Caller holds exchangeMutex.
bool dequeueBlock(float* destination);
// Every queued block but the newest back to the pool, zeroed: a backlog gone, the delay
// back to the shortest. Takes exchangeMutex. GUI thread.
void dropBacklog();
// Every queued block back to the pool, zeroed. Takes exchangeMutex itself when
// `lock` is true (the 'k' key); the callback's flush already holds it.
void clearBlockQueue(bool lock = true);
