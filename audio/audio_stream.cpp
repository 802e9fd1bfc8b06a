#include "audio_stream.h"

#include <RtAudio.h>
#include <Stk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/app_state.h"
#include "block_signal.h"
#include "dsp/fft.h"

BlockExchange exchange;
std::mutex exchangeMutex;

namespace {

// Highest block size overlap-add mode can take: a frame is two blocks.
constexpr int kMaxBlockSize = kMaxFrameSize / 2;

// The 23 pool blocks. They live as long as the process (a stream still running at exit
// may touch them until it is stopped), so they come from fixed storage, not the heap.
float blockStore[kPoolBlocks][kMaxBlockSize];


// The one stream, kept for the life of the process.
RtAudio* audio = nullptr;

// Set once stopAudio has begun: the callback then only plays silence.
std::atomic<bool> stopping{false};
// How long stopAudio waits for the library to stop the stream.
constexpr std::chrono::milliseconds kStopLimit{500};

void fillZeros(float* samples, unsigned n) { std::memset(samples, 0, n * sizeof(float)); }

// The library hands over separate buffers; the program's callback works on one buffer
// that holds the capture on entry and the samples to play on return.
int streamCallback(void* outputBuffer, void* inputBuffer, unsigned int frames, double,
                   RtAudioStreamStatus, void* userData) {
  auto* out = static_cast<float*>(outputBuffer);
  if (inputBuffer != nullptr)
    std::memcpy(out, inputBuffer, frames * sizeof(float));
  else
    fillZeros(out, frames);
  return audioCallback(out, frames, userData);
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
  // The frame must fit the sample buffers and be longer than the highest order.
  const unsigned framesPerBlock = app.olaEnabled ? 2u : 1u;
  const unsigned smallest = kMaxLpcOrder / framesPerBlock + 1;
  const unsigned largest = static_cast<unsigned>(kMaxFrameSize) / framesPerBlock;
  if (granted < smallest || granted > largest) {
    std::fprintf(stderr,
                 "vokari: the audio device grants blocks of %u samples; %s mode needs "
                 "blocks of %u to %u samples\n",
                 granted, app.olaEnabled ? "overlap-add" : "direct", smallest, largest);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(exchangeMutex);
    exchange.blockQueue.head = 0;
    exchange.blockQueue.count = 0;
    if (app.olaEnabled) {
      exchange.blockPool.init(kPoolSlots, sizeof(float*));
      for (auto& block : blockStore) {
        fillZeros(block, kMaxBlockSize);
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
  }
  makeHannWindow(app.hannWindow, static_cast<std::uint32_t>(app.frameSize));
  return true;
}

bool initAudio() {
  stk::Stk::setSampleRate(static_cast<stk::StkFloat>(app.sampleRate));
  if (app.olaEnabled) app.frameSize /= 2;
  unsigned frames = static_cast<unsigned>(app.frameSize);
  try {
    if (audio == nullptr) audio = new RtAudio();
    RtAudio::StreamParameters output;
    output.deviceId = audio->getDefaultOutputDevice();
    output.nChannels = static_cast<unsigned>(app.outputChannels);
    RtAudio::StreamParameters input;
    input.deviceId = audio->getDefaultInputDevice();
    input.nChannels = static_cast<unsigned>(app.inputChannels);
    RtAudio::StreamOptions options;
    options.numberOfBuffers = 2;
    options.streamName = "vokari";
    audio->openStream(&output, &input, RTAUDIO_FLOAT32, app.sampleRate, &frames,
                      streamCallback, nullptr, &options);
  } catch (const RtAudioError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::fputs("error: cannot open audio device for capture/playback...\n", stderr);
    return false;
  }
  // adoptBlockSize reads the mode's frame size afresh from the grant.
  app.frameSize = static_cast<int>(frames);
  if (!adoptBlockSize(frames)) {
    try {
      audio->closeStream();
    } catch (const RtAudioError&) {
    }
    return false;
  }
  try {
    audio->startStream();
  } catch (const RtAudioError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::fputs("error: cannot start the audio stream...\n", stderr);
    return false;
  }
  // Registered after exchange and app were constructed, so it runs before their
  // destructors: whatever calls exit(), no callback runs into released memory.
  static bool stopRegistered = false;
  if (!stopRegistered) stopRegistered = std::atexit(stopAudio) == 0;
  return true;
}

void stopAudio() {
  if (audio == nullptr) return;
  // From here on a callback plays silence and touches nothing else: the exchange and the
  // buffers may be going away.
  stopping.store(true, std::memory_order_release);
  static std::atomic<bool> started{false};
  static std::atomic<bool> stopped{false};
  if (started.exchange(true)) return;  // a second call (the exit after 'q') has nothing to do
  // Every library call below talks to the sound server, and a server that has stopped
  // answering (stalled, not killed) holds it forever. So the stop runs on a thread of its
  // own and the exit waits for it only so long; the stopping flag keeps a late callback
  // harmless. abortStream, not stopStream: nothing needs draining at the end, and the
  // drain waits for one more callback.
  std::thread([] {
    try {
      if (audio->isStreamRunning()) audio->abortStream();
    } catch (const RtAudioError&) {
      // The server may already have stopped and closed the stream.
    }
    try {
      if (audio->isStreamOpen()) audio->closeStream();
    } catch (const RtAudioError&) {
    }
    stopped.store(true, std::memory_order_release);
  }).detach();
  const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
  while (!stopped.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int audioCallback(void* buffer, unsigned int frames, void*) {
  auto* samples = static_cast<float*>(buffer);
  if (stopping.load(std::memory_order_acquire)) {
    fillZeros(samples, frames);
    return 0;
  }
  // The buffers are sized for the adopted block; any other count (the server changed its
  // period) is answered with silence.
  const int adopted = app.olaEnabled ? exchange.blockSize : app.frameSize;
  if (frames == 0 || frames != static_cast<unsigned>(adopted)) {
    fillZeros(samples, frames);
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(exchangeMutex);
    std::memcpy(app.inputBlock, samples, frames * sizeof(float));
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
  std::memset(block, 0, bytes);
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
