#include "audio/audio_device.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/alsa_device.h"
#include "audio/jack_device.h"
#include "audio/rtaudio_device.h"
#include "audio/rtaudio_device_list.h"
#include "audio/stream_callback.h"

namespace {

// How long stopAudio waits for the library to stop the stream.
constexpr std::chrono::milliseconds kStopLimit{500};

// The stream the exit stops: the process's one, as atexit needs it.
std::atomic<AudioBackend*> toStop{nullptr};

template <class Backend>
std::unique_ptr<AudioBackend> opened(std::unique_ptr<Backend> backend, const AudioOptions& options,
                                     unsigned block, AudioGrant& grant, std::string& error) {
  if (!backend->open(options, block, grant, error)) return nullptr;
  return backend;
}

}  // namespace

std::unique_ptr<AudioBackend> openAudio(const AudioOptions& options, unsigned block, AudioGrant& grant,
                                        std::string& error) {
  if (options.api == AudioApi::Alsa) return opened(std::make_unique<AlsaDevice>(), options, block, grant, error);
  if (options.api != AudioApi::Pulse) {
    auto jack = std::make_unique<JackDevice>();
    std::string jackError;
    if (jack->open(options, block, grant, jackError)) return jack;
    // A server that answers but refuses vokari is the answer: no other interface then.
    if (options.api == AudioApi::Jack || !jack->noServer()) {
      error += jackError;
      return nullptr;
    }
  }
  auto rt = std::make_unique<RtAudioDevice>(options.api);
  if (options.api == AudioApi::Any && rt->choosesAlsa())
    return opened(std::make_unique<AlsaDevice>(), options, block, grant, error);
  return opened(std::move(rt), options, block, grant, error);
}

void stopAudioOnExit(AudioBackend& backend) {
  toStop.store(&backend, std::memory_order_release);
  // Registered after the program's objects were constructed, so it runs before their
  // destructors.
  static bool registered = false;
  if (!registered) registered = std::atexit(stopAudio) == 0;
}

void stopAudio() {
  AudioBackend* backend = toStop.load(std::memory_order_acquire);
  if (backend == nullptr) return;
  // From here on a callback plays silence and touches nothing else: the engine and the
  // buffers may be going away.
  beginSilence();
  static std::atomic<bool> started{false};
  static std::atomic<bool> stopped{false};
  if (started.exchange(true)) return;  // a second call (the exit after 'q') has nothing to do
  // Every library call of a stop talks to the sound server, and a server that has stopped
  // answering (stalled, not killed) holds it forever. So the stop runs on a thread of its
  // own and the exit waits for it only so long; the silence keeps a late callback
  // harmless.
  std::thread([backend] {
    backend->stop();
    stopped.store(true, std::memory_order_release);
  }).detach();
  const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
  while (!stopped.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int listAudioDevices(std::FILE* out) {
  int listed = 0;
  unsigned rate = 0;
  const std::vector<DeviceEntry> jack = listJackDevices(rate);
  for (std::size_t i = 0; i < jack.size(); ++i, ++listed)
    std::fprintf(out, "jack %zu: '%s' (%d in, %d out, %u Hz)\n", i, jack[i].name.c_str(), jack[i].inputChannels,
                 jack[i].outputChannels, jack[i].defaultRate);
  std::vector<RtAudio::Api> apis;
  RtAudio::getCompiledApi(apis);
  for (RtAudio::Api api : apis) {
    if (api == RtAudio::UNIX_JACK || api == RtAudio::RTAUDIO_DUMMY) continue;
    try {
      RtAudio rt(api);
      rt.showWarnings(false);
      const std::vector<DeviceEntry> devices = rtAudioDevices(rt);
      const unsigned defaultIn = devices.empty() ? 0 : rt.getDefaultInputDevice();
      const unsigned defaultOut = devices.empty() ? 0 : rt.getDefaultOutputDevice();
      for (std::size_t i = 0; i < devices.size(); ++i, ++listed) {
        std::string marks;
        if (i == defaultIn && devices[i].inputChannels > 0) marks += ", default input";
        if (i == defaultOut && devices[i].outputChannels > 0) marks += ", default output";
        std::fprintf(out, "%s %zu: '%s' (%d in, %d out, %u Hz%s)\n", rtAudioApiOption(api), i,
                     devices[i].name.c_str(), devices[i].inputChannels, devices[i].outputChannels,
                     devices[i].defaultRate, marks.c_str());
      }
    } catch (const RtAudioError&) {
    }
  }
  return listed;
}
