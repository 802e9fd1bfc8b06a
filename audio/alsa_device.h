// vokari's own ALSA client: the stream under --api=alsa (and where RtAudio, left to
// choose, would take ALSA), talking to libasound directly (RtAudio stays for PulseAudio).
// One thread of its own reads the capture, whatever it has, into a small store and calls
// the stream callback once per block on the playback's clock (audio/alsa_pacer.h), with
// the block that is there; so a plugin that delivers the capture in bursts (ALSA's pulse
// plugin) does not bring callbacks in back-to-back pairs. The playback starts with a
// cushion of silence; under- and overruns are recovered silently; a device that fails for
// good (a sound server that went away) is reported as lost, and the stream can be opened
// again.
//
// Threads: as AudioBackend says; the stream's own thread calls audioCallback.
#pragma once

#include <memory>

#include "audio/audio_backend.h"

class AlsaDevice final : public AudioBackend {
 public:
  AlsaDevice();
  ~AlsaDevice() override;
  AlsaDevice(const AlsaDevice&) = delete;
  AlsaDevice& operator=(const AlsaDevice&) = delete;

  // Opens the capture (options.inputDevice) for options.inputChannels and the playback
  // (options.outputDevice) for options.outputChannels float channels at
  // options.sampleRate exactly, in blocks of `block` (1 ... kMaxFrameSize). A device is
  // ALSA's "default" (what the user's configuration routes, a sound server's plugin
  // included), or the one the option names in RtAudio's numbering of ALSA devices, as
  // --list-devices prints them. On failure `error` holds the PCM's name and the library's
  // reason (a capture device with fewer channels than --carrier needs has its own line).
  // Allocates the capture store and the scratch buffers.
  bool open(const AudioOptions& options, unsigned block, AudioGrant& grant, std::string& error) override;

  // Starts the capture and the stream's thread; the playback starts once the first block
  // has been captured.
  bool start(std::string& error) override;

  // Stops the thread and closes both PCMs, if open.
  void stop() override;

  // True once the device has failed in a way no recovery mends (the sound server behind
  // the plugin went away): the thread has ended. One atomic load.
  bool lost() override;

  bool reopen(unsigned block, AudioGrant& grant) override;
  bool restart() override;

  // The stream's own rate (it never changes), 0 before open.
  unsigned deviceRate(unsigned& changes) override;

  const char* name() const override { return "ALSA"; }

  // What the pacing keeps beyond vokari's own blocks: the capture's fragment and the
  // playback's cushion.
  unsigned interfaceDelay(unsigned granted, bool overlapAdd) const override;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};
