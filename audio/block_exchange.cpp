#include "audio/block_exchange.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "audio/recorder.h"
#include "state/app_state.h"

BlockExchange exchange;
std::mutex exchangeMutex;

namespace {

// Highest block size overlap-add mode can take: a frame is two blocks.
constexpr int kMaxBlockSize = kMaxFrameSize / 2;

// The 23 pool blocks. They live as long as the process (a stream still running at exit
// may touch them until it is stopped), so they come from fixed storage, not the heap.
// Each holds the input's block and, after it at kMaxBlockSize, the carrier's.
float blockStore[kPoolBlocks][2 * kMaxBlockSize];

// The carrier: as the device delivers it, and in direct mode as the callback left it.
float capturedCarrier[kMaxFrameSize];
float carrierInput[kMaxFrameSize];

bool carrierOn() { return app.inputChannels >= 2; }

// Set once the stream's stop has begun: the callback then only plays silence.
std::atomic<bool> silenced{false};

// The last frame count the callback could not take since the last adoption (0: none).
std::atomic<unsigned> refused{0};

void fillZeros(float* samples, unsigned n) { std::memset(samples, 0, n * sizeof(float)); }

// The audio thread's "a block was delivered" signal, which the frame cycle sleeps on with
// a time limit: a sound server that goes away, or a stream that stops calling back, must
// not hold the display callback (and with it every key and the window's close button)
// forever. A futex word: std::atomic::wait has no time limit, so the wait is the kernel's.
std::atomic<std::uint32_t> deliveries{0};
static_assert(sizeof(deliveries) == sizeof(std::uint32_t) && decltype(deliveries)::is_always_lock_free);

std::uint32_t* futexWord() { return reinterpret_cast<std::uint32_t*>(&deliveries); }

// Number of deliveries so far (wraps). Read it before looking at what the audio thread
// shares, then wait with it: a delivery after the look ends the wait.
std::uint32_t blockDeliveries() { return deliveries.load(std::memory_order_acquire); }

// Counts one delivery and wakes every waiter: one atomic add and one futex wake, no lock.
void signalBlockDelivery() {
  deliveries.fetch_add(1, std::memory_order_release);
  syscall(SYS_futex, futexWord(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Sleeps until the count differs from `seen` or `deadline` passes (it may return early:
// callers look again). False when the deadline has passed.
bool waitForBlockDelivery(std::uint32_t seen, std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return false;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  // Returns at once when the count has already moved on (EAGAIN), on a wake, on a signal
  // or at the timeout; the caller looks again in every case.
  syscall(SYS_futex, futexWord(), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
  return true;
}

}  // namespace

void BlockQueue::push_back(float* block) {
  slots[(head + count) % kCapacity] = block;
  ++count;
}

void BlockQueue::pop_front() {
  head = (head + 1) % kCapacity;
  --count;
}

BlockExchange::~BlockExchange() {
  blockPool.release();
  blockQueue.head = 0;
  blockQueue.count = 0;
}

void resetBlockExchange() {
  std::lock_guard<std::mutex> lock(exchangeMutex);
  exchange.blockPool.release();
  exchange.blockQueue.head = 0;
  exchange.blockQueue.count = 0;
  exchange.blockSize = 0;
}

unsigned requestedBlockSize() {
  const int size = app.olaEnabled ? app.frameSize / 2 : app.frameSize;
  return size > 0 ? static_cast<unsigned>(size) : 0u;
}

bool adoptBlockSize(unsigned granted) {
  const BlockSizeRange range = blockSizeRange(app.olaEnabled);
  if (granted < range.smallest || granted > range.largest) {
    std::fprintf(stderr,
                 "vokari: the audio device grants blocks of %u samples; %s mode needs "
                 "blocks of %u to %u samples\n",
                 granted, app.olaEnabled ? "overlap-add" : "direct", range.smallest,
                 range.largest);
    return false;
  }
  std::lock_guard<std::mutex> lock(exchangeMutex);
  refused.store(0, std::memory_order_relaxed);
  exchange.blockQueue.head = 0;
  exchange.blockQueue.count = 0;
  if (app.olaEnabled) {
    exchange.blockPool.init(kPoolSlots, sizeof(float*));
    for (auto& block : blockStore) {
      fillZeros(block, 2 * kMaxBlockSize);
      float* pointer = block;
      exchange.blockPool.put(&pointer, 1);
    }
    exchange.blockSize = static_cast<int>(granted);
    app.frameSize = static_cast<int>(2 * granted);
  } else {
    exchange.blockPool.release();
    exchange.blockSize = 0;
    app.frameSize = static_cast<int>(granted);
  }
  return true;
}

unsigned adoptedBlockSize() {
  return static_cast<unsigned>(app.olaEnabled ? exchange.blockSize : app.frameSize);
}

unsigned refusedBlockSize() { return refused.load(std::memory_order_relaxed); }

void dropBacklog() {
  std::lock_guard<std::mutex> lock(exchangeMutex);
  while (exchange.blockQueue.size() > 1) dequeueBlock(nullptr);
}

void beginSilence() { silenced.store(true, std::memory_order_release); }

int audioCallback(void* buffer, unsigned int frames, void*) {
  auto* samples = static_cast<float*>(buffer);
  if (silenced.load(std::memory_order_acquire)) {
    fillZeros(samples, frames);
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(exchangeMutex);
    // The buffers are sized for the adopted block; any other count (the server changed
    // its period) is answered with silence, and kept for the frame cycle to adopt. Looked
    // at under the lock, which a re-adoption while the stream runs holds.
    if (frames == 0 || frames != adoptedBlockSize()) {
      refused.store(frames, std::memory_order_relaxed);
      fillZeros(samples, frames);
      return 0;
    }
    std::memcpy(app.inputBlock, samples, frames * sizeof(float));
    if (carrierOn() && !app.olaEnabled) std::memcpy(carrierInput, capturedCarrier, frames * sizeof(float));
    if (app.olaEnabled) {
      if (exchange.blockQueue.size() > kQueueFlushLength) clearBlockQueue(false);
      enqueueBlock(samples);
    }
  }
  // The input is out of the buffer, so the output may now overwrite it.
  if (app.frameReady.load(std::memory_order_acquire))
    fillZeros(samples, frames);
  else
    std::memcpy(samples, app.outputBlock, frames * sizeof(float));
  // --record: what is played now, beside the input it answers.
  pushRecording(samples, app.inputBlock, frames);
  app.frameReady.store(true, std::memory_order_release);
  app.frameReady.notify_one();
  signalBlockDelivery();  // wakes the frame cycle's waits: the flag and the queued block
  return 0;
}

bool enqueueBlock(const float* samples) {
  float* block = nullptr;
  if (exchange.blockPool.get(&block, 1) == 0 ||
      exchange.blockQueue.size() >= BlockQueue::kCapacity) {
    if (block != nullptr) exchange.blockPool.put(&block, 1);
    std::fputs("[vokari]: pool exhausted!\n", stderr);
    return false;
  }
  std::memcpy(block, samples, static_cast<std::size_t>(exchange.blockSize) * sizeof(float));
  if (carrierOn())
    std::memcpy(block + kMaxBlockSize, capturedCarrier, static_cast<std::size_t>(exchange.blockSize) * sizeof(float));
  exchange.blockQueue.push_back(block);
  return true;
}

bool dequeueBlock(float* destination) {
  if (exchange.blockQueue.empty()) {
    std::fputs("[vokari]: nothing to dequeue! now look what you have done...\n", stderr);
    return false;
  }
  float* block = exchange.blockQueue.front();
  exchange.blockQueue.pop_front();
  const std::size_t bytes = static_cast<std::size_t>(exchange.blockSize) * sizeof(float);
  if (destination != nullptr) std::memcpy(destination, block, bytes);
  if (destination != nullptr && carrierOn()) std::memcpy(app.carrierBlock, block + kMaxBlockSize, bytes);
  std::memset(block, 0, bytes);
  std::memset(block + kMaxBlockSize, 0, bytes);
  exchange.blockPool.put(&block, 1);
  return true;
}

void clearBlockQueue(bool lock) {
  std::unique_lock<std::mutex> hold(exchangeMutex, std::defer_lock);
  if (lock) hold.lock();
  while (!exchange.blockQueue.empty()) dequeueBlock(nullptr);
}

bool waitForFrameReady(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Read the count before looking, so a delivery after the look ends the wait.
    const std::uint32_t seen = blockDeliveries();
    if (app.frameReady.load(std::memory_order_acquire)) return true;
    if (!waitForBlockDelivery(seen, deadline)) return false;
  }
}

bool takeNextBlock(float* destination, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const std::uint32_t seen = blockDeliveries();
    {
      std::lock_guard<std::mutex> lock(exchangeMutex);
      if (!exchange.blockQueue.empty()) {
        dequeueBlock(destination);
        return true;
      }
    }
    if (!waitForBlockDelivery(seen, deadline)) return false;
  }
}

float* carrierCapture() { return capturedCarrier; }

void takeCarrierInput() {
  std::memcpy(app.carrierBlock, carrierInput, static_cast<std::size_t>(app.frameSize) * sizeof(float));
}

void publishOutputBlock() { app.frameReady.store(false, std::memory_order_release); }
