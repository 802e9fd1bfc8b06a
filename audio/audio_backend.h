// One sound-server interface behind the stream: vokari's JACK client (audio/jack_device.h),
// its ALSA client (audio/alsa_device.h), RtAudio for PulseAudio (audio/rtaudio_device.h),
// and the file player of --play (audio/file_playback.h). Each calls the stream callback
// (audio/stream_callback.h) once per period on a thread of its own. audio/audio_device.h
// chooses one by the device options; the stream supervisor (app/stream_supervisor.h)
// keeps it going.
//
// Messages: nothing here prints. A failure comes back as false with its lines in `error`
// (each ending in '\n', possibly none), for the caller to print; what the user should
// hear about a stream that did open comes back in AudioGrant::notice.
//
// Threads: every member on the set-up thread (the GUI's), except stop(), which may also
// run on the stop thread of stopAudio (audio/audio_device.h).
#pragma once

#include <string>

#include "audio/audio_options.h"

// What an open granted.
struct AudioGrant {
  unsigned block = 0;  // the period, in samples, the stream calls back with
  unsigned rate = 0;   // the rate it runs at (a JACK server's own, without --srate)
  std::string notice;  // lines to print although the stream opened ("" for none)
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;

  // Opens the stream with `options`, asking for blocks of `block` samples. True with the
  // grant; false with the reason in `error` (no stream left open). Allocates (set-up).
  virtual bool open(const AudioOptions& options, unsigned block, AudioGrant& grant, std::string& error) = 0;

  // Starts the opened stream: from here on the stream callback runs. False with the
  // reason in `error`.
  virtual bool start(std::string& error) = 0;

  // Stops and closes the stream, if open, so no callback runs afterwards. Idempotent;
  // safe after the server has gone. May block while a server that stopped answering holds
  // the library (stopAudio bounds the wait).
  virtual void stop() = 0;

  // True once the server has gone away under the open stream (killed, restarted, or it
  // dropped vokari): no callback comes any more, and only reopen brings it back.
  virtual bool lost() = 0;

  // Closes what is left of a lost stream and opens it again on the same interface with the
  // options of open, asking for blocks of `block`: true with the new grant (its notice is
  // not for the user), false while the server is still gone. Returns quickly when no
  // server answers; prints nothing, and keeps the libraries quiet meanwhile.
  virtual bool reopen(unsigned block, AudioGrant& grant) = 0;

  // Starts a stream reopened by reopen. True when it runs.
  virtual bool restart() = 0;

  // The rate the device runs at now, and in `changes` how often it has changed since the
  // stream opened: under JACK the server's latest (PipeWire's graph may change it while
  // vokari runs); elsewhere the stream's own, which never changes. 0 before open.
  virtual unsigned deviceRate(unsigned& changes) = 0;

  // The rate vokari's blocks are made for now (after following a change). Under JACK,
  // while the server runs at another, every period plays silence and reaches no stream
  // callback; nothing to do elsewhere. Any thread.
  virtual void runAt(unsigned rate) { (void)rate; }

  // The interface's name as the stream line says it: "JACK", "PulseAudio", "ALSA".
  virtual const char* name() const = 0;

  // The samples a captured sample waits in the interface itself, beyond vokari's own
  // blocks, for a grant of `granted` samples (`overlapAdd`: the mode the engine runs in).
  virtual unsigned interfaceDelay(unsigned granted, bool overlapAdd) const = 0;
};
