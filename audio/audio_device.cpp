#include "audio/audio_device.h"

#include <RtAudio.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio/block_exchange.h"
#include "state/app_state.h"

namespace {

// The one stream, kept for the life of the process.
RtAudio* audio = nullptr;

// How long stopAudio waits for the library to stop the stream.
constexpr std::chrono::milliseconds kStopLimit{500};

// The library hands over separate buffers; the program's callback works on one buffer
// that holds the capture on entry and the samples to play on return.
int streamCallback(void* outputBuffer, void* inputBuffer, unsigned int frames, double,
                   RtAudioStreamStatus, void* userData) {
  auto* out = static_cast<float*>(outputBuffer);
  if (inputBuffer != nullptr && app.inputChannels >= 2 && frames <= kMaxFrameSize) {
    // The voice on the first channel, the carrier (--carrier) on the second.
    const auto* in = static_cast<const float*>(inputBuffer);
    float* carrier = carrierCapture();
    const unsigned stride = static_cast<unsigned>(app.inputChannels);
    for (unsigned i = 0; i < frames; ++i) {
      out[i] = in[stride * i];
      carrier[i] = in[stride * i + 1];
    }
  } else if (inputBuffer != nullptr)
    std::memcpy(out, inputBuffer, frames * sizeof(float));
  else
    std::memset(out, 0, frames * sizeof(float));
  return audioCallback(out, frames, userData);
}

}  // namespace

bool openAudio(unsigned& granted) {
  unsigned frames = requestedBlockSize();
  try {
    if (audio == nullptr) audio = new RtAudio();
    RtAudio::StreamParameters output;
    output.deviceId = audio->getDefaultOutputDevice();
    output.nChannels = static_cast<unsigned>(app.outputChannels);
    RtAudio::StreamParameters input;
    input.deviceId = audio->getDefaultInputDevice();
    input.nChannels = static_cast<unsigned>(app.inputChannels);
    if (app.inputChannels > 1 && audio->getDeviceInfo(input.deviceId).inputChannels < input.nChannels) {
      std::fprintf(stderr, "vokari: --carrier needs a second input channel; the capture device has %u\n",
                   audio->getDeviceInfo(input.deviceId).inputChannels);
      return false;
    }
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
  granted = frames;
  return true;
}

bool startAudio() {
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
  beginSilence();
  static std::atomic<bool> started{false};
  static std::atomic<bool> stopped{false};
  if (started.exchange(true)) return;  // a second call (the exit after 'q') has nothing to do
  // Every library call below talks to the sound server, and a server that has stopped
  // answering (stalled, not killed) holds it forever. So the stop runs on a thread of its
  // own and the exit waits for it only so long; the silence keeps a late callback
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
