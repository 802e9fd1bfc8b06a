#include "audio/jack_device.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/stream_callback.h"
#include "state/app_state.h"

namespace {

// Most ports a side may have, and the longest period the scratch buffer takes (JACK's
// largest period); a longer one plays silence.
constexpr int kMaxPorts = 8;
constexpr jack_nframes_t kMaxPeriod = 8192;

jack_client_t* client = nullptr;
jack_port_t* inPorts[kMaxPorts] = {};
jack_port_t* outPorts[kMaxPorts] = {};
int inCount = 0;
int outCount = 0;
// Interleaved frames, as the stream callback takes them: the capture on entry, the samples
// to play on return. Sized at open for the longest period and the wider side.
std::vector<float> scratch;
std::atomic<bool> lost{false};

// The server's sample rate as its sample-rate callback last announced it, how often it has
// changed since the open, and the rate vokari's blocks are made for: a cycle while the two
// differ plays silence (the frame cycle adopts the new rate, or --srate keeps vokari
// silent until the old one is back).
std::atomic<unsigned> serverRate{0};
std::atomic<unsigned> rateChanges{0};
std::atomic<unsigned> runningRate{0};

// Not every JACK server tells a client that it has gone (PipeWire's JACK, killed, says
// nothing): the time of the last process cycle, and a probe client opened on a thread of
// its own when the cycles have stopped. A probe that gets through while still no cycle
// comes means the server lives on without vokari's client: the client is lost. A probe
// that hangs (a stopped server) only holds its own thread.
using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kSilentClient{2};
std::atomic<Clock::rep> lastCycle{0};
std::atomic<bool> probing{false};
std::atomic<Clock::rep> probeStarted{0};
std::atomic<Clock::rep> probeAnswered{0};

Clock::rep ticks() { return Clock::now().time_since_epoch().count(); }

int process(jack_nframes_t frames, void*) {
  lastCycle.store(ticks(), std::memory_order_relaxed);
  float* outs[kMaxPorts];
  for (int c = 0; c < outCount; ++c)
    outs[c] = static_cast<float*>(jack_port_get_buffer(outPorts[c], frames));
  if (frames > kMaxPeriod || lost.load(std::memory_order_relaxed) ||
      serverRate.load(std::memory_order_relaxed) != runningRate.load(std::memory_order_relaxed)) {
    for (int c = 0; c < outCount; ++c) std::memset(outs[c], 0, frames * sizeof(float));
    return 0;
  }
  float* buffer = scratch.data();
  const int width = std::max(inCount, outCount);
  if (inCount == 1 && width == 1) {
    std::memcpy(buffer, jack_port_get_buffer(inPorts[0], frames), frames * sizeof(float));
  } else if (inCount >= 2 && outCount == 1 && frames <= static_cast<jack_nframes_t>(kMaxFrameSize)) {
    // The voice on the first port, the carrier (--carrier) on the second.
    std::memcpy(buffer, jack_port_get_buffer(inPorts[0], frames), frames * sizeof(float));
    std::memcpy(carrierCapture(), jack_port_get_buffer(inPorts[1], frames), frames * sizeof(float));
  } else {
    std::memset(buffer, 0, static_cast<std::size_t>(frames) * width * sizeof(float));
    for (int c = 0; c < inCount; ++c) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(inPorts[c], frames));
      for (jack_nframes_t i = 0; i < frames; ++i) buffer[i * inCount + c] = in[i];
    }
  }
  audioCallback(buffer, frames, nullptr);
  if (outCount == 1) {
    std::memcpy(outs[0], buffer, frames * sizeof(float));
  } else {
    for (int c = 0; c < outCount; ++c)
      for (jack_nframes_t i = 0; i < frames; ++i) outs[c][i] = buffer[i * outCount + c];
  }
  return 0;
}

// A change of period needs nothing here: the next cycle brings the new frame count to
// audioCallback, which plays silence until the frame cycle has adopted it.
int bufferSizeChanged(jack_nframes_t, void*) { return 0; }

// A new rate of the server (PipeWire's graph can change it while vokari runs): kept for the
// frame cycle, which follows it on the GUI thread. Two atomic stores, nothing else.
int sampleRateChanged(jack_nframes_t rate, void*) {
  if (rate == 0) return 0;
  if (serverRate.exchange(rate, std::memory_order_relaxed) != rate)
    rateChanges.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

void shutDown(jack_status_t, const char*, void*) { lost.store(true, std::memory_order_release); }

// The client part of a port name ("system:capture_1" -> "system").
std::string clientOf(const char* port) {
  const char* colon = std::strchr(port, ':');
  return colon ? std::string(port, colon) : std::string(port);
}

bool isMonitor(const char* port) { return std::strstr(port, "monitor") != nullptr; }

std::vector<DeviceEntry> devicesOf(jack_client_t* c) {
  std::vector<DeviceEntry> devices;
  for (bool capture : {true, false}) {
    const char** ports = jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsPhysical | (capture ? JackPortIsOutput : JackPortIsInput));
    for (const char** p = ports; p && *p; ++p) {
      if (capture && isMonitor(*p)) continue;
      const std::string name = clientOf(*p);
      auto it = std::find_if(devices.begin(), devices.end(), [&](const DeviceEntry& d) { return d.name == name; });
      if (it == devices.end()) {
        devices.push_back({name, 0, 0, jack_get_sample_rate(c)});
        it = devices.end() - 1;
      }
      ++(capture ? it->inputChannels : it->outputChannels);
    }
    jack_free(ports);
  }
  return devices;
}

// The device whose ports a side connects to ("" for the first physical ports), as
// app.inputDevice / app.outputDevice chose it at open.
std::string captureDevice, playbackDevice;

// Resolves the device `wanted` names for one side into `device`. False (after its line
// unless quiet) when there is no such device.
bool chooseJackDevice(bool capture, const char* wanted, bool quiet, std::string& device) {
  device.clear();
  if (wanted == nullptr) return true;
  const std::vector<DeviceEntry> devices = devicesOf(client);
  std::string why;
  const int index = chooseDevice(devices, wanted, capture, why);
  if (index < 0) {
    if (!quiet) std::fprintf(stderr, "vokari: JACK has %s\n", why.c_str());
    return false;
  }
  device = devices[static_cast<std::size_t>(index)].name;
  return true;
}

// The physical ports to connect one side to: those of `device`, else every one (capture:
// no monitors), in the server's order.
std::vector<std::string> physicalPorts(bool capture, const std::string& device) {
  std::vector<std::string> out;
  const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                      JackPortIsPhysical | (capture ? JackPortIsOutput : JackPortIsInput));
  for (const char** p = ports; p && *p; ++p) {
    if (capture && isMonitor(*p)) continue;
    if (!device.empty() && clientOf(*p) != device) continue;
    out.emplace_back(*p);
  }
  jack_free(ports);
  return out;
}

}  // namespace

JackOpen openJack(unsigned& granted, unsigned& rate, bool quiet) {
  closeJack();
  lost.store(false, std::memory_order_release);
  jack_status_t status{};
  client = jack_client_open(app.clientName, JackNoStartServer, &status);
  if (client == nullptr) {
    if (status & JackServerFailed) return JackOpen::NoServer;
    if (!quiet) std::fprintf(stderr, "vokari: JACK refuses the client '%s' (status 0x%x)\n", app.clientName,
                             static_cast<unsigned>(status));
    return JackOpen::Failed;
  }
  inCount = std::clamp(app.inputChannels, 0, kMaxPorts);
  outCount = std::clamp(app.outputChannels, 0, kMaxPorts);
  bool registered = true;
  // Output first, as vokari's clients have always found them.
  for (int c = 0; c < outCount; ++c) {
    const std::string name = "outport " + std::to_string(c);
    outPorts[c] = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    registered = registered && outPorts[c] != nullptr;
  }
  for (int c = 0; c < inCount; ++c) {
    const std::string name = "inport " + std::to_string(c);
    inPorts[c] = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    registered = registered && inPorts[c] != nullptr;
  }
  if (!registered || jack_set_process_callback(client, process, nullptr) != 0 ||
      jack_set_buffer_size_callback(client, bufferSizeChanged, nullptr) != 0 ||
      jack_set_sample_rate_callback(client, sampleRateChanged, nullptr) != 0) {
    if (!quiet) std::fputs("vokari: JACK refuses vokari's ports\n", stderr);
    closeJack();
    return JackOpen::Failed;
  }
  if (app.autoConnect && (!chooseJackDevice(true, app.inputDevice, quiet, captureDevice) ||
                          !chooseJackDevice(false, app.outputDevice, quiet, playbackDevice))) {
    closeJack();
    return JackOpen::Failed;
  }
  if (app.autoConnect && inCount > 1) {
    // The carrier's port (inport 1) is meant for the device's second channel; with
    // --no-connect any client may feed it.
    const std::size_t physical = physicalPorts(true, captureDevice).size();
    if (physical < static_cast<std::size_t>(inCount)) {
      if (!quiet)
        std::fprintf(stderr, "vokari: --carrier needs a second input channel; the capture device has %zu\n",
                     physical);
      closeJack();
      return JackOpen::Failed;
    }
  }
  jack_on_info_shutdown(client, shutDown, nullptr);
  lastCycle.store(ticks(), std::memory_order_relaxed);
  scratch.assign(static_cast<std::size_t>(kMaxPeriod) * static_cast<std::size_t>(std::max({inCount, outCount, 1})), 0.0f);
  granted = jack_get_buffer_size(client);
  rate = jack_get_sample_rate(client);
  serverRate.store(rate, std::memory_order_relaxed);
  runningRate.store(rate, std::memory_order_relaxed);
  rateChanges.store(0, std::memory_order_relaxed);
  return JackOpen::Opened;
}

bool startJack(bool quiet) {
  if (client == nullptr) return false;
  if (jack_activate(client) != 0) {
    if (!quiet) std::fputs("vokari: JACK does not start vokari's client\n", stderr);
    return false;
  }
  if (!app.autoConnect) return true;
  const std::vector<std::string> capture = physicalPorts(true, captureDevice);
  const std::vector<std::string> playback = physicalPorts(false, playbackDevice);
  for (int c = 0; c < inCount && static_cast<std::size_t>(c) < capture.size(); ++c)
    jack_connect(client, capture[static_cast<std::size_t>(c)].c_str(), jack_port_name(inPorts[c]));
  for (int c = 0; c < outCount && static_cast<std::size_t>(c) < playback.size(); ++c)
    jack_connect(client, jack_port_name(outPorts[c]), playback[static_cast<std::size_t>(c)].c_str());
  return true;
}

void closeJack() {
  if (client == nullptr) return;
  jack_client_t* c = client;
  client = nullptr;
  if (!lost.load(std::memory_order_acquire)) jack_deactivate(c);
  jack_client_close(c);
  std::fill(std::begin(inPorts), std::end(inPorts), nullptr);
  std::fill(std::begin(outPorts), std::end(outPorts), nullptr);
  inCount = outCount = 0;
}

bool jackStreamLost() {
  if (lost.load(std::memory_order_acquire)) return true;
  if (client == nullptr) return false;
  const Clock::rep now = ticks(), last = lastCycle.load(std::memory_order_relaxed);
  const Clock::rep silent = std::chrono::duration_cast<Clock::duration>(kSilentClient).count();
  if (now - last < silent) return false;
  // The server answered a probe that started after the last cycle, and a second has
  // passed since without a cycle (a server that was only stopped calls again at once): it
  // runs without us.
  const Clock::rep answered = probeAnswered.load(std::memory_order_acquire);
  const Clock::rep second = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count();
  if (answered != 0 && probeStarted.load(std::memory_order_relaxed) > last && now - answered > second) {
    lost.store(true, std::memory_order_release);
    return true;
  }
  // A probe at a time, and none while an answer after the last cycle waits its second.
  if ((answered == 0 || answered < last) && !probing.exchange(true)) {
    probeAnswered.store(0, std::memory_order_relaxed);
    probeStarted.store(now, std::memory_order_relaxed);
    std::thread([] {
      jack_status_t status{};
      jack_client_t* probe = jack_client_open("vokari-probe", JackNoStartServer, &status);
      if (probe != nullptr) {
        jack_client_close(probe);
        probeAnswered.store(ticks(), std::memory_order_release);
      }
      probing.store(false, std::memory_order_release);
    }).detach();
  }
  return false;
}

unsigned jackServerRate(unsigned& changes) {
  changes = rateChanges.load(std::memory_order_relaxed);
  return client != nullptr ? serverRate.load(std::memory_order_relaxed) : 0u;
}

void setJackRunningRate(unsigned rate) { runningRate.store(rate, std::memory_order_relaxed); }

std::vector<DeviceEntry> listJackDevices(unsigned& rate) {
  rate = 0;
  if (client != nullptr) {
    rate = jack_get_sample_rate(client);
    return devicesOf(client);
  }
  jack_status_t status{};
  jack_client_t* c = jack_client_open("vokari-list", JackNoStartServer, &status);
  if (c == nullptr) return {};
  rate = jack_get_sample_rate(c);
  std::vector<DeviceEntry> devices = devicesOf(c);
  jack_client_close(c);
  return devices;
}
