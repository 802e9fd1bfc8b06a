/*
 * Connects the frame engine to a stream, either the file player or an audio device, and passes
 * each block from the stream callback through the engine. The order is open, start, startStream:
 * open creates the stream and the supervisor, and start needs that supervisor to prepare the
 * engine. The constructor fixes the frame mode from `app`, so the command line must be read first.
 */
#include "app/live_app.h"

#include "audio/audio_device.h"
#include "audio/file_input.h"
#include "audio/file_playback.h"
#include "display/controls.h"
#include "display/freeze.h"
#include "state/app_state.h"

namespace {

EngineConfig configOf(const AppState& state) {
  EngineConfig config;
  config.trackerDrivesSynthesis = state.trackerDrivesSynthesis;
  config.voicingThreshold = state.voicingThreshold;
  config.pitchFloorHz = state.pitchFloorHz;
  config.pitchCeilingHz = state.pitchCeilingHz;
  config.snapshotSeconds = kHistorySeconds;
  config.windowSamples = state.window.samples;
  config.windowSeconds = state.window.seconds;
  config.limit = state.limitOutput;
  return config;
}

}  // namespace

LiveApp::LiveApp(const AudioOptions& audio)
    : audio_(audio),
      mode_(app.olaEnabled ? FrameMode::OverlapAdd : FrameMode::Direct),
      engine_(std::make_unique<FrameEngine>()) {}

// Uninstalls this object before its members are destroyed, so the callback is not left with a
// dangling processor.
LiveApp::~LiveApp() { setBlockProcessor(nullptr); }

bool LiveApp::open(bool playing, AudioGrant& grant, std::string& error) {
  const unsigned block = requestedBlockOf(app, audio_.api == AudioApi::Alsa);
  if (playing) {
    auto file = std::make_unique<FilePlayback>(playInput);
    if (!file->open(audio_, block, grant, error)) return false;
    // Stored only after a successful open, so a failed one leaves stream_ null.
    stream_ = std::move(file);
  } else {
    stream_ = openAudio(audio_, block, grant, error);
    if (stream_ == nullptr) return false;
  }
  stopAudioOnExit(*stream_);
  supervisor_ = std::make_unique<StreamSupervisor>(*engine_, mode_, configOf(app), stream_.get(),
                                                   audio_.sampleRateGiven);
  return true;
}

bool LiveApp::start(unsigned granted) {
  if (supervisor_ == nullptr || !supervisor_->prepare(granted)) return false;
  // The settings go in before the processor is installed, so the first block already uses them.
  engine_->parameters().store(engineSettingsOf(app));
  setCarrierChannel(audio_.inputChannels >= 2);
  setBlockProcessor(this);
  return true;
}

bool LiveApp::startStream(std::string& error) { return stream_ != nullptr && stream_->start(error); }

void LiveApp::processBlock(const float* input, const float* carrier, float* output, unsigned frames) {
  engine_->process(input, carrier, output, static_cast<int>(frames));
}
