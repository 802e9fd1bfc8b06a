#include "audio/file_playback.h"

#include "audio/quiet_libraries.h"

#include <RtAudio.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/stream_callback.h"
#include "audio/file_input.h"
#include "state/app_state.h"

namespace {

RtAudio* stream = nullptr;
bool paced = false;
unsigned pacedBlock = 0;
std::vector<float> pacedBuffer;  // allocated at open; the pacer's one buffer
std::atomic<bool> pacerRunning{false};
std::atomic<bool> pacerDone{false};
std::atomic<bool> stopping{false};  // from stopFilePlayback on, callbacks touch nothing
constexpr std::chrono::milliseconds kStopLimit{500};

int playbackCallback(void* outputBuffer, void*, unsigned int frames, double, RtAudioStreamStatus,
                     void* userData) {
  auto* out = static_cast<float*>(outputBuffer);
  if (stopping.load(std::memory_order_acquire)) {
    // A late callback while the process ends: the file and the engine may be gone.
    std::memset(out, 0, frames * sizeof(float));
    return 0;
  }
  playInput.next(out, frames);
  return audioCallback(out, frames, userData);
}

// One block every block / rate seconds, on a steady clock: a late wake-up is caught up at
// once, so the pace holds over the run.
void pace() {
  const auto period = std::chrono::duration<double>(static_cast<double>(pacedBlock) / app.sampleRate);
  auto next = std::chrono::steady_clock::now();
  while (pacerRunning.load(std::memory_order_acquire)) {
    playInput.next(pacedBuffer.data(), pacedBlock);
    audioCallback(pacedBuffer.data(), pacedBlock, nullptr);
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    std::this_thread::sleep_until(next);
  }
  pacerDone.store(true, std::memory_order_release);
}

}  // namespace

bool openFilePlayback(unsigned& granted) {
  unsigned frames = requestedBlockSize();
  try {
    // Its probes' warnings ("pa_context_connect() failed" without a sound server) tell
    // the user nothing the line below does not.
    if (stream == nullptr) {
      const SilencedStandardError quiet;
      stream = new RtAudio();
    }
    stream->showWarnings(false);
    if (stream->getDeviceCount() > 0) {
      RtAudio::StreamParameters output;
      output.deviceId = stream->getDefaultOutputDevice();
      output.nChannels = static_cast<unsigned>(app.outputChannels);
      RtAudio::StreamOptions options;
      options.numberOfBuffers = 2;
      options.streamName = "vokari";
      stream->openStream(&output, nullptr, RTAUDIO_FLOAT32, app.sampleRate, &frames, playbackCallback,
                         nullptr, &options);
      granted = frames;
      return true;
    }
  } catch (const RtAudioError& error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
  paced = true;
  pacedBlock = requestedBlockSize();
  pacedBuffer.assign(pacedBlock, 0.0f);
  granted = pacedBlock;
  std::fputs("vokari: no audio output device; playing the file silently at real-time pace\n", stderr);
  return true;
}

bool startFilePlayback() {
  static bool stopRegistered = false;
  if (!stopRegistered) stopRegistered = std::atexit(stopFilePlayback) == 0;
  if (paced) {
    pacerRunning.store(true, std::memory_order_release);
    std::thread(pace).detach();
    return true;
  }
  try {
    stream->startStream();
  } catch (const RtAudioError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::fputs("error: cannot start the audio stream...\n", stderr);
    return false;
  }
  return true;
}

void stopFilePlayback() {
  if (stopping.exchange(true)) return;
  beginSilence();
  const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
  if (paced) {
    if (pacerRunning.exchange(false))
      while (!pacerDone.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return;
  }
  if (stream == nullptr) return;
  // As the duplex stream does: the library's calls on a thread of their own, waited for
  // so long only.
  static std::atomic<bool> stopped{false};
  std::thread([] {
    try {
      if (stream->isStreamRunning()) stream->abortStream();
    } catch (const RtAudioError&) {
    }
    try {
      if (stream->isStreamOpen()) stream->closeStream();
    } catch (const RtAudioError&) {
    }
    stopped.store(true, std::memory_order_release);
  }).detach();
  while (!stopped.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool playingWithoutDevice() { return paced; }
