// vokari's own JACK client: the stream under a JACK server (jackd, or PipeWire's JACK),
// talking to libjack directly. Each process cycle hands the cycle's own capture to the
// stream callback and plays what it returns in the same cycle, so the delay is the
// program's alone; a period change of the server reaches audioCallback as a new frame
// count (the engine answers silence until it is prepared for it), a rate change as silence
// until the program has followed it (deviceRate, runAt); the server's death is reported,
// and the client can be opened again.
//
// Threads: as AudioBackend says; the process callback on JACK's thread; the shutdown
// notice on a thread of libjack's; the probe of a silent server on a thread of its own.
#pragma once

#include <memory>
#include <vector>

#include "audio/audio_backend.h"
#include "audio/device_choice.h"

class JackDevice final : public AudioBackend {
 public:
  JackDevice();
  ~JackDevice() override;
  JackDevice(const JackDevice&) = delete;
  JackDevice& operator=(const JackDevice&) = delete;

  // Opens the client options.clientName (no server is started: JackNoStartServer),
  // registers options.inputChannels ports "inport N" and options.outputChannels ports
  // "outport N", and with options.autoConnect finds the devices options.inputDevice /
  // options.outputDevice name (an unknown one: its line listing the devices). The grant is
  // the server's period (`block` is not asked of it) and rate; a server at a rate other
  // than options.sampleRate is refused under --srate (options.sampleRateGiven) and adopted
  // otherwise, with a notice line. When no server answers: false with "vokari: no JACK
  // server answers" and noServer() true. Allocates the cycle's scratch buffer.
  bool open(const AudioOptions& options, unsigned block, AudioGrant& grant, std::string& error) override;

  // After an open: true when no JACK server answered at all (not one that refused).
  bool noServer() const;

  // Activates the client; with options.autoConnect, connects physical capture ports (of
  // the device chosen at open, else the first that are not monitors) to the input ports
  // and the output ports to physical playback ports (likewise): never one of vokari's
  // outputs to anything but a physical playback port.
  bool start(std::string& error) override;

  // Deactivates and closes the client, if any.
  void stop() override;

  // True once the server has shut the client down (killed, stopped, or it threw vokari
  // out) since the last open; or, for a server that does not say so (PipeWire's JACK),
  // once no process cycle has come for 2 s and a probe client (opened on a thread of its
  // own, which is all a stopped server can hold) got through after the last cycle.
  bool lost() override;

  bool reopen(unsigned block, AudioGrant& grant) override;
  bool restart() override;

  // The rate the server announced last (its sample-rate callback), 0 without a client.
  unsigned deviceRate(unsigned& changes) override;

  // While the server runs at a rate other than `rate`, every process cycle plays silence
  // and calls no audioCallback. Any thread; one atomic store.
  void runAt(unsigned rate) override;

  const char* name() const override { return "JACK"; }

  // 0: the cycle's capture is answered in the same cycle.
  unsigned interfaceDelay(unsigned, bool) const override { return 0; }

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

// The devices of the server that answers: the clients that own physical ports (for
// example "system"), with their counts of capture ports (physical outputs) and playback
// ports (physical inputs), and the server's rate in `rate`. Empty without a server. Opens
// and closes a client of its own. GUI thread.
std::vector<DeviceEntry> listJackDevices(unsigned& rate);
