#include "app/live_app.h"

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
  return config;
}

}  // namespace

LiveApp::LiveApp()
    : engine_(std::make_unique<FrameEngine>()),
      supervisor_(std::make_unique<StreamSupervisor>(
          *engine_, app.olaEnabled ? FrameMode::OverlapAdd : FrameMode::Direct, configOf(app))) {}

LiveApp::~LiveApp() { setBlockProcessor(nullptr); }

bool LiveApp::start(unsigned granted) {
  if (!supervisor_->prepare(granted)) return false;
  engine_->parameters().store(engineSettingsOf(app));
  setCarrierChannel(app.inputChannels >= 2);
  setBlockProcessor(this);
  return true;
}

void LiveApp::processBlock(const float* input, const float* carrier, float* output, unsigned frames) {
  engine_->process(input, carrier, output, static_cast<int>(frames));
}
