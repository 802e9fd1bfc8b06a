#include "audio/jack_device.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/stream_callback.h"
#include "state/limits.h"

namespace {

// Most ports a side may have, and the longest period the scratch buffer takes (JACK's
// largest period); a longer one plays silence.
constexpr int kMaxPorts = 8;
constexpr jack_nframes_t kMaxPeriod = 8192;

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kSilentClient{2};

Clock::rep ticks() { return Clock::now().time_since_epoch().count(); }

// A probe of a server that has stopped calling: shared with the probe's thread, which may
// outlive the backend (a stopped server holds it).
struct Probe {
  std::atomic<bool> probing{false};
  std::atomic<Clock::rep> started{0};
  std::atomic<Clock::rep> answered{0};
};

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

}  // namespace

// The client and everything its callbacks share with the set-up thread.
struct JackDevice::Client {
  AudioOptions options;
  jack_client_t* client = nullptr;
  jack_port_t* inPorts[kMaxPorts] = {};
  jack_port_t* outPorts[kMaxPorts] = {};
  int inCount = 0;
  int outCount = 0;
  bool noServer = false;
  // Interleaved frames, as the stream callback takes them: the capture on entry, the
  // samples to play on return. Sized at open for the longest period and the wider side.
  std::vector<float> scratch;
  std::atomic<bool> lost{false};
  // The server's sample rate as its sample-rate callback last announced it, how often it
  // has changed since the open, and the rate vokari's blocks are made for: a cycle while
  // the two differ plays silence (the program adopts the new rate, or --srate keeps vokari
  // silent until the old one is back).
  std::atomic<unsigned> serverRate{0};
  std::atomic<unsigned> rateChanges{0};
  std::atomic<unsigned> runningRate{0};
  // Not every JACK server tells a client that it has gone (PipeWire's JACK, killed, says
  // nothing): the time of the last process cycle, and a probe client when the cycles have
  // stopped. A probe that gets through while still no cycle comes means the server lives
  // on without vokari's client: the client is lost.
  std::atomic<Clock::rep> lastCycle{0};
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  // The device whose ports a side connects to ("" for the first physical ports), as
  // options.inputDevice / options.outputDevice chose it at open.
  std::string captureDevice, playbackDevice;

  static int process(jack_nframes_t frames, void* arg);
  // A change of period needs nothing here: the next cycle brings the new frame count to
  // audioCallback, which plays silence until the engine is prepared for it.
  static int bufferSizeChanged(jack_nframes_t, void*) { return 0; }
  static int sampleRateChanged(jack_nframes_t rate, void* arg);
  static void shutDown(jack_status_t, const char*, void* arg) {
    static_cast<Client*>(arg)->lost.store(true, std::memory_order_release);
  }

  bool open(unsigned& granted, unsigned& rate, std::string& error);
  bool start(std::string& error);
  void close();
  bool chooseDevice(bool capture, const std::string& wanted, std::string& device, std::string& error);
  std::vector<std::string> physicalPorts(bool capture, const std::string& device) const;
};

int JackDevice::Client::process(jack_nframes_t frames, void* arg) {
  Client& self = *static_cast<Client*>(arg);
  self.lastCycle.store(ticks(), std::memory_order_relaxed);
  float* outs[kMaxPorts];
  const int inCount = self.inCount, outCount = self.outCount;
  for (int c = 0; c < outCount; ++c)
    outs[c] = static_cast<float*>(jack_port_get_buffer(self.outPorts[c], frames));
  if (frames > kMaxPeriod || self.lost.load(std::memory_order_relaxed) ||
      self.serverRate.load(std::memory_order_relaxed) != self.runningRate.load(std::memory_order_relaxed)) {
    for (int c = 0; c < outCount; ++c) std::memset(outs[c], 0, frames * sizeof(float));
    return 0;
  }
  float* buffer = self.scratch.data();
  const int width = std::max(inCount, outCount);
  if (inCount == 1 && width == 1) {
    std::memcpy(buffer, jack_port_get_buffer(self.inPorts[0], frames), frames * sizeof(float));
  } else if (inCount >= 2 && outCount == 1 && frames <= static_cast<jack_nframes_t>(kMaxFrameSize)) {
    // The voice on the first port, the carrier (--carrier) on the second.
    std::memcpy(buffer, jack_port_get_buffer(self.inPorts[0], frames), frames * sizeof(float));
    std::memcpy(carrierCapture(), jack_port_get_buffer(self.inPorts[1], frames), frames * sizeof(float));
  } else {
    std::memset(buffer, 0, static_cast<std::size_t>(frames) * width * sizeof(float));
    for (int c = 0; c < inCount; ++c) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(self.inPorts[c], frames));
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

// A new rate of the server (PipeWire's graph can change it while vokari runs): kept for
// the program, which follows it on the GUI thread. Two atomic stores, nothing else.
int JackDevice::Client::sampleRateChanged(jack_nframes_t rate, void* arg) {
  Client& self = *static_cast<Client*>(arg);
  if (rate == 0) return 0;
  if (self.serverRate.exchange(rate, std::memory_order_relaxed) != rate)
    self.rateChanges.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// Resolves the device `wanted` names for one side into `device`. False (with its line)
// when there is no such device.
bool JackDevice::Client::chooseDevice(bool capture, const std::string& wanted, std::string& device,
                                       std::string& error) {
  device.clear();
  if (wanted.empty()) return true;
  const std::vector<DeviceEntry> devices = devicesOf(client);
  std::string why;
  const int index = ::chooseDevice(devices, wanted, capture, why);
  if (index < 0) {
    error += "vokari: JACK has " + why + "\n";
    return false;
  }
  device = devices[static_cast<std::size_t>(index)].name;
  return true;
}

// The physical ports to connect one side to: those of `device`, else every one (capture:
// no monitors), in the server's order.
std::vector<std::string> JackDevice::Client::physicalPorts(bool capture, const std::string& device) const {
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

bool JackDevice::Client::open(unsigned& granted, unsigned& rate, std::string& error) {
  close();
  lost.store(false, std::memory_order_release);
  noServer = false;
  jack_status_t status{};
  client = jack_client_open(options.clientName.c_str(), JackNoStartServer, &status);
  if (client == nullptr) {
    if (status & JackServerFailed) {
      noServer = true;
      error += "vokari: no JACK server answers\n";
      return false;
    }
    char line[256];
    std::snprintf(line, sizeof line, "vokari: JACK refuses the client '%s' (status 0x%x)\n",
                  options.clientName.c_str(), static_cast<unsigned>(status));
    error += line;
    return false;
  }
  inCount = std::clamp(options.inputChannels, 0, kMaxPorts);
  outCount = std::clamp(options.outputChannels, 0, kMaxPorts);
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
  if (!registered || jack_set_process_callback(client, process, this) != 0 ||
      jack_set_buffer_size_callback(client, bufferSizeChanged, this) != 0 ||
      jack_set_sample_rate_callback(client, sampleRateChanged, this) != 0) {
    error += "vokari: JACK refuses vokari's ports\n";
    close();
    return false;
  }
  if (options.autoConnect && (!chooseDevice(true, options.inputDevice, captureDevice, error) ||
                              !chooseDevice(false, options.outputDevice, playbackDevice, error))) {
    close();
    return false;
  }
  if (options.autoConnect && inCount > 1) {
    // The carrier's port (inport 1) is meant for the device's second channel; with
    // --no-connect any client may feed it.
    const std::size_t physical = physicalPorts(true, captureDevice).size();
    if (physical < static_cast<std::size_t>(inCount)) {
      error += "vokari: --carrier needs a second input channel; the capture device has " + std::to_string(physical) +
               "\n";
      close();
      return false;
    }
  }
  jack_on_info_shutdown(client, shutDown, this);
  lastCycle.store(ticks(), std::memory_order_relaxed);
  scratch.assign(static_cast<std::size_t>(kMaxPeriod) * static_cast<std::size_t>(std::max({inCount, outCount, 1})),
                 0.0f);
  granted = jack_get_buffer_size(client);
  rate = jack_get_sample_rate(client);
  serverRate.store(rate, std::memory_order_relaxed);
  runningRate.store(rate, std::memory_order_relaxed);
  rateChanges.store(0, std::memory_order_relaxed);
  return true;
}

bool JackDevice::Client::start(std::string& error) {
  if (client == nullptr) return false;
  if (jack_activate(client) != 0) {
    error += "vokari: JACK does not start vokari's client\n";
    return false;
  }
  if (!options.autoConnect) return true;
  const std::vector<std::string> capture = physicalPorts(true, captureDevice);
  const std::vector<std::string> playback = physicalPorts(false, playbackDevice);
  for (int c = 0; c < inCount && static_cast<std::size_t>(c) < capture.size(); ++c)
    jack_connect(client, capture[static_cast<std::size_t>(c)].c_str(), jack_port_name(inPorts[c]));
  for (int c = 0; c < outCount && static_cast<std::size_t>(c) < playback.size(); ++c)
    jack_connect(client, jack_port_name(outPorts[c]), playback[static_cast<std::size_t>(c)].c_str());
  return true;
}

void JackDevice::Client::close() {
  if (client == nullptr) return;
  jack_client_t* c = client;
  client = nullptr;
  if (!lost.load(std::memory_order_acquire)) jack_deactivate(c);
  jack_client_close(c);
  std::fill(std::begin(inPorts), std::end(inPorts), nullptr);
  std::fill(std::begin(outPorts), std::end(outPorts), nullptr);
  inCount = outCount = 0;
}

JackDevice::JackDevice() : client_(std::make_unique<Client>()) {}

JackDevice::~JackDevice() { client_->close(); }

bool JackDevice::open(const AudioOptions& options, unsigned, AudioGrant& grant, std::string& error) {
  client_->options = options;
  unsigned granted = 0, rate = 0;
  if (!client_->open(granted, rate, error)) return false;
  // A server at another rate is adopted unless --srate asked for one.
  if (rate != options.sampleRate) {
    if (options.sampleRateGiven) {
      error += "vokari: the JACK server runs at " + std::to_string(rate) + " Hz, not at the " +
               std::to_string(options.sampleRate) + " Hz that --srate asks for\n";
      client_->close();
      return false;
    }
    grant.notice = "vokari: the JACK server runs at " + std::to_string(rate) + " Hz; vokari runs at " +
                   std::to_string(rate) + " Hz\n";
  } else {
    grant.notice.clear();
  }
  grant.block = granted;
  grant.rate = rate;
  return true;
}

bool JackDevice::noServer() const { return client_->noServer; }

bool JackDevice::start(std::string& error) { return client_->start(error); }

void JackDevice::stop() { client_->close(); }

bool JackDevice::lost() {
  Client& c = *client_;
  if (c.lost.load(std::memory_order_acquire)) return true;
  if (c.client == nullptr) return false;
  const Clock::rep now = ticks(), last = c.lastCycle.load(std::memory_order_relaxed);
  const Clock::rep silent = std::chrono::duration_cast<Clock::duration>(kSilentClient).count();
  if (now - last < silent) return false;
  // The server answered a probe that started after the last cycle, and a second has
  // passed since without a cycle (a server that was only stopped calls again at once): it
  // runs without us.
  Probe& probe = *c.probe;
  const Clock::rep answered = probe.answered.load(std::memory_order_acquire);
  const Clock::rep second = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count();
  if (answered != 0 && probe.started.load(std::memory_order_relaxed) > last && now - answered > second) {
    c.lost.store(true, std::memory_order_release);
    return true;
  }
  // A probe at a time, and none while an answer after the last cycle waits its second. A
  // probe that hangs (a stopped server) only holds its own thread.
  if ((answered == 0 || answered < last) && !probe.probing.exchange(true)) {
    probe.answered.store(0, std::memory_order_relaxed);
    probe.started.store(now, std::memory_order_relaxed);
    std::thread([shared = c.probe] {
      jack_status_t status{};
      jack_client_t* client = jack_client_open("vokari-probe", JackNoStartServer, &status);
      if (client != nullptr) {
        jack_client_close(client);
        shared->answered.store(ticks(), std::memory_order_release);
      }
      shared->probing.store(false, std::memory_order_release);
    }).detach();
  }
  return false;
}

bool JackDevice::reopen(unsigned block, AudioGrant& grant) {
  client_->close();
  std::string ignored;
  return open(client_->options, block, grant, ignored);
}

bool JackDevice::restart() {
  std::string ignored;
  return client_->start(ignored);
}

unsigned JackDevice::deviceRate(unsigned& changes) {
  changes = client_->rateChanges.load(std::memory_order_relaxed);
  return client_->client != nullptr ? client_->serverRate.load(std::memory_order_relaxed) : 0u;
}

void JackDevice::runAt(unsigned rate) { client_->runningRate.store(rate, std::memory_order_relaxed); }

std::vector<DeviceEntry> listJackDevices(unsigned& rate) {
  rate = 0;
  jack_status_t status{};
  jack_client_t* c = jack_client_open("vokari-list", JackNoStartServer, &status);
  if (c == nullptr) return {};
  rate = jack_get_sample_rate(c);
  std::vector<DeviceEntry> devices = devicesOf(c);
  jack_client_close(c);
  return devices;
}
