#include "audio/stream_callback.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/recorder.h"
#include "state/limits.h"

namespace {

// The capture as it came in, and the carrier the device glue put beside it: fixed
// storage, so that no callback allocates.
float capturedInput[kMaxFrameSize];
float capturedCarrier[kMaxFrameSize];

std::atomic<BlockProcessor*> installed{nullptr};
std::atomic<bool> carrierChannel{false};
std::atomic<int> holds{0};
std::atomic<bool> inside{false};  // a callback is using the processor
std::atomic<bool> silenced{false};

void fillZeros(float* samples, unsigned n) { std::memset(samples, 0, n * sizeof(float)); }

// Until no callback is inside the processor. The callback marks itself inside before it
// looks at the hold, and the hold is set before this looks at the mark (both sequentially
// consistent), so a callback either sees the hold or is seen here.
void waitForCallbackOutside() {
  while (inside.load(std::memory_order_seq_cst)) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

}  // namespace

void setBlockProcessor(BlockProcessor* processor) {
  holdProcessing();
  installed.store(processor, std::memory_order_seq_cst);
  releaseProcessing();
}

void setCarrierChannel(bool on) { carrierChannel.store(on, std::memory_order_relaxed); }

void holdProcessing() {
  holds.fetch_add(1, std::memory_order_seq_cst);
  waitForCallbackOutside();
}

void releaseProcessing() { holds.fetch_sub(1, std::memory_order_seq_cst); }

float* carrierCapture() { return capturedCarrier; }

void beginSilence() { silenced.store(true, std::memory_order_release); }

int audioCallback(void* buffer, unsigned int frames, void*) {
  auto* samples = static_cast<float*>(buffer);
  if (silenced.load(std::memory_order_acquire) || frames > static_cast<unsigned>(kMaxFrameSize)) {
    fillZeros(samples, frames);
    return 0;
  }
  std::memcpy(capturedInput, samples, frames * sizeof(float));
  inside.store(true, std::memory_order_seq_cst);
  BlockProcessor* processor = installed.load(std::memory_order_seq_cst);
  if (processor != nullptr && holds.load(std::memory_order_seq_cst) == 0)
    processor->processBlock(capturedInput,
                            carrierChannel.load(std::memory_order_relaxed) ? capturedCarrier : nullptr,
                            samples, frames);
  else
    fillZeros(samples, frames);
  inside.store(false, std::memory_order_release);
  // --record: what is played now, beside the input it answers.
  pushRecording(samples, capturedInput, frames);
  return 0;
}

unsigned requestedBlockSize(int frameSize, bool overlapAdd) {
  const int size = overlapAdd ? frameSize / 2 : frameSize;
  return size > 0 ? static_cast<unsigned>(size) : 0u;
}
