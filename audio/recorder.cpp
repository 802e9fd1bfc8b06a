#include "audio/recorder.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "state/limits.h"
#include "state/ring_buffer.h"

namespace {

constexpr int kChannels = 2;
constexpr std::uint32_t kQueueSeconds = 10;

struct Recorder {
  SNDFILE* file = nullptr;
  std::string path;
  RingBuffer queue;  // records of one sample frame: played, input
  std::thread writer;
  std::atomic<bool> active{false};   // the callback may push
  std::atomic<bool> stopping{false}; // the writer ends once the queue is empty
  std::atomic<long long> lost{0};
  bool writeFailed = false;
  float scratch[kChannels * kMaxFrameSize] = {};  // the audio thread's interleaving
  std::vector<float> chunk;  // the writer's, allocated before it starts
};

Recorder rec;

void writeLoop() {
  std::vector<float>& chunk = rec.chunk;
  for (;;) {
    const std::uint32_t got = rec.queue.get(chunk.data(), 4096);
    if (got > 0) {
      if (sf_writef_float(rec.file, chunk.data(), got) != static_cast<sf_count_t>(got)) rec.writeFailed = true;
      continue;
    }
    if (rec.stopping.load(std::memory_order_acquire)) {
      // One more look: what was queued before the stop.
      if (rec.queue.get(chunk.data(), 1) == 1) {
        if (sf_writef_float(rec.file, chunk.data(), 1) != 1) rec.writeFailed = true;
        continue;
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void stopAtExit() { stopRecording(); }

}  // namespace

bool startRecording(const std::string& path, int rate, std::string& error) {
  if (rec.file != nullptr) {
    error = "a recording is already running";
    return false;
  }
  if (rate <= 0) {
    error = "the sample rate must be greater than 0";
    return false;
  }
  SF_INFO info = {};
  info.samplerate = rate;
  info.channels = kChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) {
    error = sf_strerror(nullptr);
    return false;
  }
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
  if (!rec.queue.init(kQueueSeconds * static_cast<std::uint32_t>(rate), kChannels * sizeof(float))) {
    sf_close(f);
    unlink(path.c_str());
    error = "no memory for the recording's queue";
    return false;
  }
  rec.chunk.assign(static_cast<std::size_t>(kChannels) * 4096, 0.0f);
  rec.file = f;
  rec.path = path;
  rec.lost.store(0);
  rec.writeFailed = false;
  rec.stopping.store(false);
  rec.writer = std::thread(writeLoop);
  static bool registered = false;
  if (!registered) std::atexit(stopAtExit);
  registered = true;
  rec.active.store(true, std::memory_order_release);
  return true;
}

bool recording() { return rec.active.load(std::memory_order_acquire); }

void pushRecording(const float* played, const float* input, unsigned frames) {
  if (!rec.active.load(std::memory_order_acquire) || frames == 0) return;
  frames = std::min<unsigned>(frames, kMaxFrameSize);
  // Room left: the ring overwrites rather than refuses, so look first.
  // The indices wrap at the capacity, and equal indices mean empty: at most capacity - 1
  // records wait.
  const std::uint32_t cap = rec.queue.capacity;
  const std::uint32_t used = (rec.queue.writeIndex.load(std::memory_order_relaxed) + cap -
                              rec.queue.readIndex.load(std::memory_order_acquire)) % cap;
  if (used + frames >= cap) {
    rec.lost.fetch_add(frames, std::memory_order_relaxed);
    return;
  }
  for (unsigned i = 0; i < frames; ++i) {
    rec.scratch[kChannels * i] = played[i];
    rec.scratch[kChannels * i + 1] = input[i];
  }
  rec.queue.put(rec.scratch, frames);
}

void endRecordingInput() { rec.active.store(false, std::memory_order_release); }

void stopRecording() {
  if (rec.file == nullptr) return;
  rec.active.store(false, std::memory_order_release);
  rec.stopping.store(true, std::memory_order_release);
  if (rec.writer.joinable()) rec.writer.join();
  sf_write_sync(rec.file);
  const bool closed = sf_close(rec.file) == 0;
  rec.file = nullptr;
  rec.queue.release();
  if (rec.writeFailed || !closed)
    std::fprintf(stderr, "vokari: the recording '%s' could not be written completely\n", rec.path.c_str());
  if (rec.lost.load() > 0)
    std::fprintf(stderr, "vokari: the recording '%s' lost %lld samples (the disk was too slow)\n",
                 rec.path.c_str(), rec.lost.load());
}

void discardRecording() {
  const bool had = rec.file != nullptr;
  stopRecording();
  if (had) unlink(rec.path.c_str());
}

long long recordingSamplesLost() { return rec.lost.load(); }
