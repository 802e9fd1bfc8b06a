// The live picture without a device or a window: a FrameEngine prepared as the live program
// prepares it (app's rate, frame size and mode, the ten seconds of snapshots), frameFeed
// reading its ring, the keys steering its parameters. This thread plays the stream's
// callback (block) and the picture timer (picture: a block, then onDisplay on the canvas the
// test set). The readouts and the tracker measure with view.speech (its voicing threshold
// app's, as the command line gives it). Before each block app's engine settings are stored, as the keys would have
// pushed them, so a test may set app's fields directly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/stream_callback.h"
#include "display/controls.h"
#include "display/frame_feed.h"
#include "display/freeze.h"
#include "display/readouts.h"
#include "display/scene.h"
#include "display/shown_frame.h"
#include "display/view_state.h"
#include "engine/frame_engine.h"
#include "state/app_state.h"

class PictureRig {
 public:
  PictureRig() = default;
  PictureRig(const PictureRig&) = delete;
  PictureRig& operator=(const PictureRig&) = delete;
  ~PictureRig() { stop(); }

  // Prepares the engine for the block app's frame asks for at app.sampleRate in app's mode,
  // hands its ring to frameFeed and its parameters to the keys; the picture's frame starts empty,
  // the freeze and the readouts are readied. `attachFeed` false: an engine nobody watches.
  void start(bool attachFeed = true) {
    std::string error;
    EngineConfig config;
    config.trackerDrivesSynthesis = app.trackerDrivesSynthesis;
    config.voicingThreshold = app.voicingThreshold;
    config.snapshotSeconds = kHistorySeconds;
    ASSERT_TRUE(engine_.prepare(app.sampleRate, requestedBlockSize(app.frameSize, app.olaEnabled),
                                app.olaEnabled ? FrameMode::OverlapAdd : FrameMode::Direct, config, error))
        << error;
    played_.assign(static_cast<std::size_t>(engine_.blockSize()), 0.0f);
    engine_.parameters().store(engineSettingsOf(app));
    if (attachFeed) {
      shownFrame = ShownFrame{};
      view.speech.voicingThreshold = app.voicingThreshold;
      frameFeed.attach(&engine_.snapshots(), view.speech, app.trackerDrivesSynthesis);
      attachEngineParameters(&engine_.parameters());
      initFreeze();
      initReadouts();
      attached_ = true;
    }
  }
  // Lets go of frameFeed and the keys (the engine stays).
  void stop() {
    if (!attached_) return;
    attachEngineParameters(nullptr);
    frameFeed.attach(nullptr, view.speech, false);
    releaseFreeze();
    attached_ = false;
  }

  // One block of blockSize() samples through the engine, app's settings stored first.
  void block(const float* samples) {
    engine_.parameters().store(engineSettingsOf(app));
    engine_.process(samples, nullptr, played_.data(), engine_.blockSize());
  }
  // One block, then the picture.
  void picture(const float* samples) {
    block(samples);
    onDisplay();
  }
  // Pictures of `signal` block after block from block `first` on, `count` of them (the
  // signal wraps round).
  void play(const std::vector<float>& signal, std::size_t first, std::size_t count) {
    const std::size_t n = static_cast<std::size_t>(blockSize());
    for (std::size_t b = first; b < first + count; ++b) picture(signal.data() + (b * n) % (signal.size() - n));
  }

  FrameEngine& engine() { return engine_; }
  int blockSize() const { return engine_.blockSize(); }
  // What the last block played.
  const std::vector<float>& played() const { return played_; }

 private:
  FrameEngine engine_;
  std::vector<float> played_;
  bool attached_ = false;
};

// Whether two copies hold the same frame, every field and value.
inline bool sameFrame(const FrameSnapshot& a, const FrameSnapshot& b) {
  if (a.number != b.number || a.start != b.start || a.frameSize != b.frameSize || a.order != b.order ||
      a.sampleRate != b.sampleRate || a.overlapAdd != b.overlapAdd || a.pitch != b.pitch ||
      a.analysedPitch != b.analysedPitch || a.gain != b.gain || a.trackedF0 != b.trackedF0)
    return false;
  return std::equal(a.samples, a.samples + a.frameSize, b.samples) &&
         std::equal(a.residue, a.residue + a.frameSize, b.residue) &&
         std::equal(a.coefficients, a.coefficients + a.order, b.coefficients);
}

// Every frame the ring holds, copied out (for comparing the ring before and after).
inline std::vector<FrameSnapshot> heldFrames(const FrameSnapshots& ring) {
  std::vector<FrameSnapshot> out;
  for (std::int64_t k = ring.oldest(); k <= ring.newest(); ++k) {
    out.emplace_back();
    if (!ring.read(k, out.back())) out.pop_back();
  }
  return out;
}
