#include "audio/audio_device.h"

#include <RtAudio.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/alsa_device.h"
#include "audio/stream_callback.h"
#include "audio/device_choice.h"
#include "audio/jack_device.h"
#include "state/app_state.h"

namespace {

enum class Backend { None, Jack, RtAudio, Alsa };
Backend backend = Backend::None;

// The RtAudio stream (PulseAudio or ALSA), kept for the life of the process.
RtAudio* audio = nullptr;
RtAudio::Api rtApi = RtAudio::UNSPECIFIED;

// Set by the library's error callback when the stream's connection is gone; the stream
// callback then asks the library to abort, so its thread sleeps instead of retrying
// (RtAudio's Pulse and ALSA threads otherwise retry the failed read and write at once,
// forever).
std::atomic<bool> rtLost{false};

// How long stopAudio waits for the library to stop the stream.
constexpr std::chrono::milliseconds kStopLimit{500};

// The library's warnings and errors, which RtAudio hands here instead of printing them
// (setShowWarnings(false) and this callback). A failed read or write other than an under-
// or overrun means the server is gone. Library thread; one atomic store, nothing printed.
void rtError(RtAudioError::Type type, const std::string& text) {
  const bool ioError = text.find("read error") != std::string::npos ||
                       text.find("write error") != std::string::npos;
  const bool xrun = text.find("underrun") != std::string::npos ||
                    text.find("overrun") != std::string::npos;
  if (type != RtAudioError::WARNING || (ioError && !xrun)) rtLost.store(true, std::memory_order_release);
}

// The library hands over separate buffers; the program's callback works on one buffer
// that holds the capture on entry and the samples to play on return.
int streamCallback(void* outputBuffer, void* inputBuffer, unsigned int frames, double,
                   RtAudioStreamStatus, void* userData) {
  auto* out = static_cast<float*>(outputBuffer);
  if (rtLost.load(std::memory_order_acquire)) {
    std::memset(out, 0, frames * sizeof(float) * static_cast<unsigned>(app.outputChannels));
    return 2;  // abort: the library's thread waits until the stream is started again
  }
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

const char* rtApiLabel(RtAudio::Api api) {
  switch (api) {
    case RtAudio::LINUX_PULSE:
      return "PulseAudio";
    case RtAudio::LINUX_ALSA:
      return "ALSA";
    case RtAudio::UNIX_JACK:
      return "JACK";
    default:
      return "audio";
  }
}

// Short names as --api and --list-devices spell them.
const char* rtApiOption(RtAudio::Api api) {
  switch (api) {
    case RtAudio::LINUX_PULSE:
      return "pulse";
    case RtAudio::LINUX_ALSA:
      return "alsa";
    case RtAudio::UNIX_JACK:
      return "jack";
    default:
      return "other";
  }
}

std::vector<DeviceEntry> rtDevices(RtAudio& rt) {
  std::vector<DeviceEntry> devices;
  const unsigned count = rt.getDeviceCount();
  for (unsigned i = 0; i < count; ++i) {
    RtAudio::DeviceInfo info = rt.getDeviceInfo(i);
    devices.push_back({info.name, info.probed ? static_cast<int>(info.inputChannels) : 0,
                       info.probed ? static_cast<int>(info.outputChannels) : 0,
                       info.preferredSampleRate});
  }
  return devices;
}

// The device for one side: the default, or the one `wanted` names. False after its line
// unless quiet.
bool rtDevice(RtAudio& rt, const char* wanted, bool capture, bool quiet, unsigned& id) {
  if (wanted == nullptr) {
    id = capture ? rt.getDefaultInputDevice() : rt.getDefaultOutputDevice();
    return true;
  }
  std::string why;
  const int index = chooseDevice(rtDevices(rt), wanted, capture, why);
  if (index < 0) {
    if (!quiet) std::fprintf(stderr, "vokari: %s has %s\n", rtApiLabel(rt.getCurrentApi()), why.c_str());
    return false;
  }
  id = static_cast<unsigned>(index);
  return true;
}

RtAudio::Api rtApiFor(AudioApi api) {
  switch (api) {
    case AudioApi::Pulse:
      return RtAudio::LINUX_PULSE;
    case AudioApi::Alsa:
      return RtAudio::LINUX_ALSA;
    case AudioApi::Jack:
      return RtAudio::UNIX_JACK;
    default:
      return RtAudio::UNSPECIFIED;
  }
}

// Standard error sent to /dev/null while it lives: RtAudio's Pulse backend writes some of
// its complaints straight to std::cerr ("RtApiPulse::DeviceInfo pa_context_connect()
// failed: Connection refused" at every attempt while the server is gone), past
// showWarnings and the error callback. Only for the quiet reopen, on the GUI thread, while
// no stream runs (so no other vokari thread has anything to say meanwhile).
class MutedStderr {
 public:
  MutedStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~MutedStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  MutedStderr(const MutedStderr&) = delete;
  MutedStderr& operator=(const MutedStderr&) = delete;

 private:
  int saved_ = -1;
};

bool openRtAudio(unsigned& granted, bool quiet) {
  unsigned frames = requestedBlockSize();
  rtLost.store(false, std::memory_order_release);
  try {
    if (audio == nullptr) {
      audio = new RtAudio(rtApi);
      audio->showWarnings(false);
      rtApi = audio->getCurrentApi();
    }
    RtAudio::StreamParameters output;
    RtAudio::StreamParameters input;
    if (!rtDevice(*audio, app.outputDevice, false, quiet, output.deviceId) ||
        !rtDevice(*audio, app.inputDevice, true, quiet, input.deviceId))
      return false;
    output.nChannels = static_cast<unsigned>(app.outputChannels);
    input.nChannels = static_cast<unsigned>(app.inputChannels);
    if (app.inputChannels > 1 && audio->getDeviceInfo(input.deviceId).inputChannels < input.nChannels) {
      std::fprintf(stderr, "vokari: --carrier needs a second input channel; the capture device has %u\n",
                   audio->getDeviceInfo(input.deviceId).inputChannels);
      return false;
    }
    RtAudio::StreamOptions options;
    options.numberOfBuffers = rtApi == RtAudio::LINUX_PULSE ? 1 : 2;
    options.streamName = app.clientName;
    audio->openStream(&output, &input, RTAUDIO_FLOAT32, app.sampleRate, &frames, streamCallback,
                      nullptr, &options, rtError);
  } catch (const RtAudioError& error) {
    if (!quiet) std::fprintf(stderr, "%s\n", error.what());
    return false;
  }
  granted = frames;
  return true;
}

// Under JACK: a server at another rate is adopted unless --srate asked for one.
bool adoptJackRate(unsigned rate, bool quiet) {
  if (rate == app.sampleRate) return true;
  if (app.sampleRateGiven) {
    if (!quiet)
      std::fprintf(stderr, "vokari: the JACK server runs at %u Hz, not at the %u Hz that --srate asks for\n",
                   rate, app.sampleRate);
    return false;
  }
  if (!quiet) std::fprintf(stderr, "vokari: the JACK server runs at %u Hz; vokari runs at %u Hz\n", rate, rate);
  app.sampleRate = rate;
  return true;
}

// The ALSA PCM for one side: ALSA's "default" (what the user's configuration routes, a
// sound server's plugin included), or the device `wanted` names in RtAudio's numbering of
// ALSA devices, as --list-devices prints them. False after its line unless quiet.
bool alsaPcm(const char* wanted, bool capture, bool quiet, std::string& pcm) {
  if (wanted == nullptr) {
    pcm = "default";
    return true;
  }
  unsigned index = 0;
  try {
    RtAudio rt(RtAudio::LINUX_ALSA);
    rt.showWarnings(false);
    if (!rtDevice(rt, wanted, capture, quiet, index)) return false;
  } catch (const RtAudioError& error) {
    if (!quiet) std::fprintf(stderr, "%s\n", error.what());
    return false;
  }
  pcm = alsaPcmName(index);
  if (pcm.empty() && !quiet) std::fprintf(stderr, "vokari: ALSA has no device number %u\n", index);
  return !pcm.empty();
}

// The stream on vokari's own ALSA client.
bool openAlsaClient(unsigned& granted, bool quiet) {
  backend = Backend::Alsa;
  std::string capturePcm, playbackPcm;
  return alsaPcm(app.inputDevice, true, quiet, capturePcm) && alsaPcm(app.outputDevice, false, quiet, playbackPcm) &&
         openAlsa(capturePcm, playbackPcm, granted, quiet);
}

// True when RtAudio, left to choose, would take ALSA (no Pulse server answers) and ALSA has
// a device (without any, RtAudio's own open says so, as before).
bool rtAudioChoosesAlsa() {
  try {
    if (audio == nullptr) {
      audio = new RtAudio(RtAudio::UNSPECIFIED);
      audio->showWarnings(false);
      rtApi = audio->getCurrentApi();
    }
    return audio->getCurrentApi() == RtAudio::LINUX_ALSA && audio->getDeviceCount() > 0;
  } catch (const RtAudioError&) {
    return false;
  }
}

// Opens the stream on the chosen interface; messages unless quiet.
bool openAny(unsigned& granted, bool quiet) {
  if (backend == Backend::Alsa || app.audioApi == AudioApi::Alsa) return openAlsaClient(granted, quiet);
  if (backend == Backend::Jack || (backend == Backend::None && app.audioApi != AudioApi::Pulse &&
                                   app.audioApi != AudioApi::Alsa)) {
    unsigned rate = 0;
    const JackOpen opened = openJack(granted, rate, quiet);
    if (opened == JackOpen::Opened) {
      backend = Backend::Jack;
      if (adoptJackRate(rate, quiet)) return true;
      closeJack();
      return false;
    }
    // A server that answers but refuses vokari is the answer: no other interface then.
    if (backend == Backend::Jack || app.audioApi == AudioApi::Jack || opened == JackOpen::Failed) {
      if (!quiet && opened == JackOpen::NoServer) std::fputs("vokari: no JACK server answers\n", stderr);
      return false;
    }
  }
  // Only at the first open: a lost RtAudio stream is reopened on RtAudio, as before (while
  // a Pulse server is gone RtAudio would fall back to ALSA).
  if (backend == Backend::None && app.audioApi == AudioApi::Any && rtAudioChoosesAlsa())
    return openAlsaClient(granted, quiet);
  backend = Backend::RtAudio;
  rtApi = audio != nullptr ? audio->getCurrentApi() : rtApiFor(app.audioApi);
  return openRtAudio(granted, quiet);
}

void closeRtAudio() {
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

bool startAny(bool quiet) {
  if (backend == Backend::Jack) return startJack(quiet);
  if (backend == Backend::Alsa) return startAlsa(quiet);
  try {
    audio->startStream();
  } catch (const RtAudioError& error) {
    if (!quiet) std::fprintf(stderr, "%s\n", error.what());
    return false;
  }
  return !rtLost.load(std::memory_order_acquire);
}

}  // namespace

bool openAudio(unsigned& granted) {
  if (!openAny(granted, false)) {
    std::fputs("error: cannot open audio device for capture/playback...\n", stderr);
    return false;
  }
  return true;
}

bool startAudio() {
  if (!startAny(false)) {
    std::fputs("error: cannot start the audio stream...\n", stderr);
    return false;
  }
  // Registered after app was constructed, so it runs before their
  // destructors: whatever calls exit(), no callback runs into released memory.
  static bool stopRegistered = false;
  if (!stopRegistered) stopRegistered = std::atexit(stopAudio) == 0;
  return true;
}

bool audioStreamLost() {
  switch (backend) {
    case Backend::Jack:
      return jackStreamLost();
    case Backend::RtAudio:
      return rtLost.load(std::memory_order_acquire);
    case Backend::Alsa:
      return alsaStreamLost();
    default:
      return false;
  }
}

bool reopenAudio(unsigned& granted) {
  if (backend == Backend::Jack) {
    closeJack();
  } else if (backend == Backend::Alsa) {
    closeAlsa();
  } else if (backend == Backend::RtAudio) {
    closeRtAudio();
    // A fresh library object: the one that lost its server may still hold its device list.
    MutedStderr muted;
    delete audio;
    audio = nullptr;
    return openAny(granted, true);
  } else {
    return false;
  }
  return openAny(granted, true);
}

bool restartAudio() {
  if (backend == Backend::RtAudio) {
    MutedStderr muted;
    return startAny(true);
  }
  return startAny(true);
}

const char* audioInterfaceName() {
  switch (backend) {
    case Backend::Jack:
      return "JACK";
    case Backend::RtAudio:
      return rtApiLabel(rtApi);
    case Backend::Alsa:
      return "ALSA";
    default:
      return "";
  }
}

unsigned audioDeviceRate(unsigned& changes) {
  changes = 0;
  if (backend == Backend::Jack) return jackServerRate(changes);
  return backend == Backend::RtAudio || backend == Backend::Alsa ? app.sampleRate : 0u;
}

void runAudioAt(unsigned rate) {
  if (backend == Backend::Jack) setJackRunningRate(rate);
}

unsigned interfaceDelaySamples(unsigned granted) {
  if (backend == Backend::Alsa) return alsaInterfaceDelaySamples(granted);
  return backend == Backend::RtAudio ? granted : 0;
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
      const std::vector<DeviceEntry> devices = rtDevices(rt);
      const unsigned defaultIn = devices.empty() ? 0 : rt.getDefaultInputDevice();
      const unsigned defaultOut = devices.empty() ? 0 : rt.getDefaultOutputDevice();
      for (std::size_t i = 0; i < devices.size(); ++i, ++listed) {
        std::string marks;
        if (i == defaultIn && devices[i].inputChannels > 0) marks += ", default input";
        if (i == defaultOut && devices[i].outputChannels > 0) marks += ", default output";
        std::fprintf(out, "%s %zu: '%s' (%d in, %d out, %u Hz%s)\n", rtApiOption(api), i, devices[i].name.c_str(),
                     devices[i].inputChannels, devices[i].outputChannels, devices[i].defaultRate, marks.c_str());
      }
    } catch (const RtAudioError&) {
    }
  }
  return listed;
}

void stopAudio() {
  if (backend == Backend::None) return;
  // From here on a callback plays silence and touches nothing else: the engine and the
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
    if (backend == Backend::Jack)
      closeJack();
    else if (backend == Backend::Alsa)
      closeAlsa();
    else
      closeRtAudio();
    stopped.store(true, std::memory_order_release);
  }).detach();
  const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
  while (!stopped.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
