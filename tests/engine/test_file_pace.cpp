// A sound file played into the frame engine (--play) where no audio device opens: the
// pacer hands its blocks to the stream callback at real-time pace, the callback to the
// engine's processor, and the engine analyses them in order (its snapshots, read on this
// thread meanwhile, hold the file's samples); stopping ends the deliveries.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <string>
#include <thread>

#include "audio/file_input.h"
#include "audio/file_playback.h"
#include "audio/stream_callback.h"
#include "engine/frame_engine.h"
#include "state/app_state.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

namespace {

// The engine as the live program installs it behind the stream callback.
class EngineProcessor : public BlockProcessor {
 public:
  explicit EngineProcessor(FrameEngine& engine) : engine_(engine) {}
  void processBlock(const float* input, const float* carrier, float* output, unsigned frames) override {
    engine_.process(input, carrier, output, static_cast<int>(frames));
  }

 private:
  FrameEngine& engine_;
};

TEST(FilePace, BlocksComeAtRealTimePace) {
  resetAppState();
  // A ramp, so a frame tells where in the file it lies.
  std::vector<float> ramp(22050 * 3);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 22050) / 22050.0f;
  const std::string path = scratchPath(".wav");
  writeWav(path, ramp, 22050);
  std::string error;
  ASSERT_TRUE(playInput.load(path, 22050, error)) << error;
  std::remove(path.c_str());
  AudioOptions options;  // 22050 Hz, one output channel
  AudioGrant grant;
  FilePlayback playback(playInput);
  ASSERT_TRUE(playback.open(options, 1024, grant, error));
  ASSERT_TRUE(playback.withoutDevice()) << "this test needs a machine without an audio device";
  EXPECT_EQ(grant.notice, "vokari: no audio output device; playing the file silently at real-time pace\n");
  ASSERT_EQ(grant.block, 1024u);
  ASSERT_EQ(grant.rate, 22050u);
  const unsigned granted = grant.block;
  FrameEngine engine;
  ASSERT_TRUE(engine.prepare(22050, granted, FrameMode::OverlapAdd, EngineConfig{}, error)) << error;
  EngineProcessor processor(engine);
  setBlockProcessor(&processor);
  ASSERT_TRUE(playback.start(error)) << error;
  const auto begin = std::chrono::steady_clock::now();
  std::int64_t seen = -1;
  int read = 0;
  float lastStart = -1.0f;
  bool ordered = true;
  FrameSnapshot snap;
  while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(2)) {
    const std::int64_t newest = engine.snapshots().newest();
    if (newest == seen) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    // Every frame since the last look, in order.
    for (std::int64_t k = seen + 1; k <= newest; ++k) {
      if (!engine.snapshots().read(k, snap)) {
        ordered = false;  // a ring of ten seconds is never lapped here
        continue;
      }
      ++read;
      // The newest half of the frame is the block just delivered: ramp values rising by
      // one block each frame (modulo the ramp's second).
      const float first = snap.samples[snap.frameSize / 2];
      const float expected = std::fmod(lastStart + static_cast<float>(granted) / 22050.0f, 1.0f);
      if (lastStart >= 0.0f && std::fabs(first - expected) > 1e-3f && std::fabs(first - expected) < 0.999f)
        ordered = false;
      if (k == 0 && first != 0.0f) ordered = false;  // the file's first sample
      lastStart = first;
    }
    seen = newest;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  playback.stop();
  setBlockProcessor(nullptr);
  const std::int64_t frames = engine.framesDone();
  const double expectedFrames = seconds * 22050.0 / granted;
  std::fprintf(stderr, "%lld frames in %.2f s, %.1f expected at real-time pace\n",
               static_cast<long long>(frames), seconds, expectedFrames);
  EXPECT_NEAR(static_cast<double>(frames), expectedFrames, 0.1 * expectedFrames + 2);
  EXPECT_GE(read, frames - 2);
  EXPECT_TRUE(ordered);
  // Stopped: no block reaches the engine any more.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(engine.framesDone(), frames);
}

}  // namespace
