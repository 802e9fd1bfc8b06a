// The live program's sound side: the frame engine, the stream callback's processor over
// it, and the stream supervisor above both. One per process (the devices are), but it
// holds no global state of its own.
#pragma once

#include <memory>

#include "app/stream_supervisor.h"
#include "audio/stream_callback.h"
#include "engine/frame_engine.h"

class LiveApp : public BlockProcessor {
 public:
  // An engine for app's settings (mode, --pitch-tracker, --voicing), not yet prepared.
  LiveApp();
  ~LiveApp() override;

  FrameEngine& engine() { return *engine_; }
  StreamSupervisor& supervisor() { return *supervisor_; }

  // Prepares the engine for the device's grant (printing why not: false), hands it the
  // settings app holds, and installs it as the stream callback's processor. GUI thread,
  // before the stream starts.
  bool start(unsigned granted);

  void processBlock(const float* input, const float* carrier, float* output,
                    unsigned frames) override;

 private:
  std::unique_ptr<FrameEngine> engine_;
  std::unique_ptr<StreamSupervisor> supervisor_;
};
