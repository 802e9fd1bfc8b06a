// A sound file played into the frame cycle (--play) where no audio device opens: the
// pacer delivers its blocks at real-time pace, the frame cycle analyses them in order
// (the frames hold the file's samples), and stopping ends the deliveries.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/block_exchange.h"
#include "audio/file_input.h"
#include "audio/file_playback.h"
#include "cycle/frame_cycle.h"
#include "state/app_state.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

namespace {

TEST(FilePace, BlocksComeAtRealTimePace) {
  resetAppState();
  resetBlockExchange();
  // A ramp, so a frame tells where in the file it lies.
  std::vector<float> ramp(22050 * 3);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 22050) / 22050.0f;
  const std::string path = scratchPath(".wav");
  writeWav(path, ramp, 22050);
  std::string error;
  ASSERT_TRUE(playInput.load(path, 22050, error)) << error;
  std::remove(path.c_str());
  unsigned granted = 0;
  ASSERT_TRUE(openFilePlayback(granted));
  ASSERT_TRUE(playingWithoutDevice()) << "this test needs a machine without an audio device";
  ASSERT_TRUE(initFrameCycle(granted));
  ASSERT_TRUE(startFilePlayback());
  const auto begin = std::chrono::steady_clock::now();
  int frames = 0;
  float lastStart = -1.0f;
  bool ordered = true;
  while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(2)) {
    if (processFrame() == kNoFrame) continue;
    publishOutputBlock();
    ++frames;
    // The newest half of the frame is the block just delivered: ramp values rising by one
    // block each frame (modulo the ramp's second).
    const float first = app.frameBuffer[app.frameSize / 2];
    const float expected = std::fmod(lastStart + static_cast<float>(granted) / 22050.0f, 1.0f);
    if (lastStart >= 0.0f && std::fabs(first - expected) > 1e-3f && std::fabs(first - expected) < 0.999f) ordered = false;
    lastStart = first;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  stopFilePlayback();
  const double expectedFrames = seconds * 22050.0 / granted;
  std::fprintf(stderr, "%d frames in %.2f s, %.1f expected at real-time pace\n", frames, seconds, expectedFrames);
  EXPECT_NEAR(frames, expectedFrames, 0.1 * expectedFrames + 2);
  EXPECT_TRUE(ordered);
  releaseFrameCycle();
}

}  // namespace
