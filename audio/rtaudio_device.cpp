#include "audio/rtaudio_device.h"

#include <atomic>
#include <cstring>
#include <string>

#include "audio/quiet_libraries.h"
#include "audio/rtaudio_device_list.h"
#include "audio/stream_callback.h"
#include "state/limits.h"

namespace {

// Set by the library's error callback when the stream's connection is gone; the stream
// callback then asks the library to abort, so its thread sleeps instead of retrying
// (RtAudio's Pulse and ALSA threads otherwise retry the failed read and write at once,
// forever). A file-scope flag because the error callback carries no pointer: one RtAudio
// stream per process.
std::atomic<bool> rtLost{false};

// The library's warnings and errors, which RtAudio hands here instead of printing them
// (showWarnings(false) and this callback). A failed read or write other than an under-
// or overrun means the server is gone. Library thread; one atomic store, nothing printed.
void rtError(RtAudioError::Type type, const std::string& text) {
  const bool ioError = text.find("read error") != std::string::npos ||
                       text.find("write error") != std::string::npos;
  const bool xrun = text.find("underrun") != std::string::npos ||
                    text.find("overrun") != std::string::npos;
  if (type != RtAudioError::WARNING || (ioError && !xrun)) rtLost.store(true, std::memory_order_release);
}

RtAudio::Api rtApiFor(AudioApi api) { return api == AudioApi::Pulse ? RtAudio::LINUX_PULSE : RtAudio::UNSPECIFIED; }

}  // namespace

struct RtAudioDevice::Stream {
  // The library object, kept while the backend lives (a reopen makes a fresh one).
  std::unique_ptr<RtAudio> audio;
  RtAudio::Api api = RtAudio::UNSPECIFIED;
  AudioApi asked = AudioApi::Any;
  AudioOptions options;
  unsigned rate = 0;
  int inChannels = 1, outChannels = 1;

  // The library hands over separate buffers; the program's callback works on one buffer
  // that holds the capture on entry and the samples to play on return.
  static int callback(void* outputBuffer, void* inputBuffer, unsigned int frames, double, RtAudioStreamStatus,
                      void* userData) {
    const Stream& self = *static_cast<const Stream*>(userData);
    auto* out = static_cast<float*>(outputBuffer);
    if (rtLost.load(std::memory_order_acquire)) {
      std::memset(out, 0, frames * sizeof(float) * static_cast<unsigned>(self.outChannels));
      return 2;  // abort: the library's thread waits until the stream is started again
    }
    if (inputBuffer != nullptr && self.inChannels >= 2 && frames <= kMaxFrameSize) {
      // The voice on the first channel, the carrier (--carrier) on the second.
      const auto* in = static_cast<const float*>(inputBuffer);
      float* carrier = carrierCapture();
      const unsigned stride = static_cast<unsigned>(self.inChannels);
      for (unsigned i = 0; i < frames; ++i) {
        out[i] = in[stride * i];
        carrier[i] = in[stride * i + 1];
      }
    } else if (inputBuffer != nullptr) {
      std::memcpy(out, inputBuffer, frames * sizeof(float));
    } else {
      std::memset(out, 0, frames * sizeof(float));
    }
    return audioCallback(out, frames, nullptr);
  }

  // The library object for `api`, made once.
  void make() {
    if (audio != nullptr) return;
    audio = std::make_unique<RtAudio>(api);
    audio->showWarnings(false);
    api = audio->getCurrentApi();
  }

  bool open(unsigned block, AudioGrant& grant, std::string& error) {
    unsigned frames = block;
    rtLost.store(false, std::memory_order_release);
    inChannels = options.inputChannels;
    outChannels = options.outputChannels;
    try {
      make();
      RtAudio::StreamParameters output;
      RtAudio::StreamParameters input;
      if (!rtAudioDevice(*audio, options.outputDevice, false, output.deviceId, error) ||
          !rtAudioDevice(*audio, options.inputDevice, true, input.deviceId, error))
        return false;
      output.nChannels = static_cast<unsigned>(options.outputChannels);
      input.nChannels = static_cast<unsigned>(options.inputChannels);
      if (options.inputChannels > 1 && audio->getDeviceInfo(input.deviceId).inputChannels < input.nChannels) {
        error += "vokari: --carrier needs a second input channel; the capture device has " +
                 std::to_string(audio->getDeviceInfo(input.deviceId).inputChannels) + "\n";
        return false;
      }
      RtAudio::StreamOptions streamOptions;
      streamOptions.numberOfBuffers = api == RtAudio::LINUX_PULSE ? 1 : 2;
      streamOptions.streamName = options.clientName;
      audio->openStream(&output, &input, RTAUDIO_FLOAT32, options.sampleRate, &frames, callback, this,
                        &streamOptions, rtError);
    } catch (const RtAudioError& e) {
      error += std::string(e.what()) + "\n";
      return false;
    }
    rate = options.sampleRate;
    grant.block = frames;
    grant.rate = rate;
    grant.notice.clear();
    return true;
  }

  bool start(std::string& error) {
    if (audio == nullptr) return false;
    try {
      audio->startStream();
    } catch (const RtAudioError& e) {
      error += std::string(e.what()) + "\n";
      return false;
    }
    return !rtLost.load(std::memory_order_acquire);
  }

  void close() {
    if (audio == nullptr) return;
    try {
      if (audio->isStreamRunning()) audio->abortStream();
    } catch (const RtAudioError&) {
    }
    try {
      if (audio->isStreamOpen()) audio->closeStream();
    } catch (const RtAudioError&) {
    }
  }
};

RtAudioDevice::RtAudioDevice(AudioApi api) : stream_(std::make_unique<Stream>()) {
  stream_->asked = api;
  stream_->api = rtApiFor(api);
}

RtAudioDevice::~RtAudioDevice() { stream_->close(); }

bool RtAudioDevice::choosesAlsa() {
  try {
    stream_->make();
    return stream_->audio->getCurrentApi() == RtAudio::LINUX_ALSA && stream_->audio->getDeviceCount() > 0;
  } catch (const RtAudioError&) {
    return false;
  }
}

bool RtAudioDevice::open(const AudioOptions& options, unsigned block, AudioGrant& grant, std::string& error) {
  stream_->options = options;
  return stream_->open(block, grant, error);
}

bool RtAudioDevice::start(std::string& error) { return stream_->start(error); }

void RtAudioDevice::stop() { stream_->close(); }

bool RtAudioDevice::lost() { return rtLost.load(std::memory_order_acquire); }

bool RtAudioDevice::reopen(unsigned block, AudioGrant& grant) {
  stream_->close();
  const SilencedStandardError muted;
  stream_->audio.reset();
  // Asked as the first open was (left to choose, the library chooses again).
  stream_->api = rtApiFor(stream_->asked);
  std::string ignored;
  return stream_->open(block, grant, ignored);
}

bool RtAudioDevice::restart() {
  const SilencedStandardError muted;
  std::string ignored;
  return stream_->start(ignored);
}

unsigned RtAudioDevice::deviceRate(unsigned& changes) {
  changes = 0;
  return stream_->rate;
}

const char* RtAudioDevice::name() const { return rtAudioApiLabel(stream_->api); }
