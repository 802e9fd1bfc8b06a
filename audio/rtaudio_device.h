// The stream through RtAudio: PulseAudio (or PipeWire's Pulse) under --api=pulse, or what
// RtAudio finds when neither JACK nor vokari's ALSA client takes the stream. One
// full-duplex stream; the library's own warnings never reach the terminal.
//
// Threads: as AudioBackend says; RtAudio's thread calls audioCallback; its error callback
// runs on the library's thread.
#pragma once

#include <memory>

#include "audio/audio_backend.h"

class RtAudio;

class RtAudioDevice final : public AudioBackend {
 public:
  // A backend on `api`: Pulse asks for PulseAudio, anything else lets RtAudio choose.
  explicit RtAudioDevice(AudioApi api);
  ~RtAudioDevice() override;
  RtAudioDevice(const RtAudioDevice&) = delete;
  RtAudioDevice& operator=(const RtAudioDevice&) = delete;

  // True when RtAudio, left to choose, takes ALSA (no Pulse server answers) and ALSA has a
  // device: the stream is then vokari's own ALSA client's. The library object made to ask
  // is the one open uses. False when the library cannot be asked.
  bool choosesAlsa();

  // Opens options.outputChannels and options.inputChannels float channels at
  // options.sampleRate on the devices options.outputDevice / options.inputDevice name (the
  // defaults when empty), asking for blocks of `block`; the stream is named
  // options.clientName. On failure `error` holds the library's text or vokari's line.
  bool open(const AudioOptions& options, unsigned block, AudioGrant& grant, std::string& error) override;
  bool start(std::string& error) override;
  // Aborts (nothing needs draining at the end) and closes the stream.
  void stop() override;
  // True once the library's error callback said the server's connection is gone.
  bool lost() override;
  // With a fresh library object: the one that lost its server may still hold its device
  // list. Standard error is muted meanwhile (RtAudio's Pulse backend writes some of its
  // complaints straight to std::cerr).
  bool reopen(unsigned block, AudioGrant& grant) override;
  bool restart() override;
  // The stream's own rate (it never changes), 0 before open.
  unsigned deviceRate(unsigned& changes) override;
  // "PulseAudio", "ALSA" or "JACK" as the library took it ("audio" for another).
  const char* name() const override;
  // One block: RtAudio's Pulse and ALSA backends call back before they read the period's
  // capture (the Pulse server is asked to buffer one block of output, no more).
  unsigned interfaceDelay(unsigned granted, bool) const override { return granted; }

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};
