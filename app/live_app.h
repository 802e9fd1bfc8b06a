// The live program's sound side: the frame engine, the stream (the audio backend the
// device options choose, or the file player of --play), the stream callback's processor
// over the engine, and the stream supervisor above both. One per process (the devices
// are), but it holds no global state of its own.
#pragma once

#include <memory>
#include <string>

#include "app/stream_supervisor.h"
#include "audio/audio_backend.h"
#include "audio/audio_options.h"
#include "audio/stream_callback.h"
#include "engine/frame_engine.h"

class LiveApp : public BlockProcessor {
 public:
  // An engine for app's settings (mode, --pitch-tracker, --voicing), not yet prepared; the
  // stream will be opened with `audio`.
  explicit LiveApp(const AudioOptions& audio);
  ~LiveApp() override;
  LiveApp(const LiveApp&) = delete;
  LiveApp& operator=(const LiveApp&) = delete;

  FrameEngine& engine() { return *engine_; }
  // After open.
  StreamSupervisor& supervisor() { return *supervisor_; }
  AudioBackend& stream() { return *stream_; }

  // Opens the stream, asking for the block app's frame gives: the file player (`playing`:
  // --play) or the device's backend. True with the grant (print its notice; app.sampleRate
  // is the caller's to set to grant.rate); false with the reason in `error`. The stream is
  // the one stopAudio stops from now on. GUI thread, once.
  bool open(bool playing, AudioGrant& grant, std::string& error);

  // Prepares the engine for the stream's grant of `granted` samples at app.sampleRate
  // (printing why not: false), hands it the settings app holds, and installs it as the
  // stream callback's processor. GUI thread, after open, before startStream.
  bool start(unsigned granted);

  // Starts the opened stream. False with the reason in `error`.
  bool startStream(std::string& error);

  void processBlock(const float* input, const float* carrier, float* output,
                    unsigned frames) override;

 private:
  AudioOptions audio_;
  FrameMode mode_;
  std::unique_ptr<FrameEngine> engine_;
  std::unique_ptr<AudioBackend> stream_;
  std::unique_ptr<StreamSupervisor> supervisor_;
};
